#include "cli/mo_catalog.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace verup::cli {
namespace {

constexpr uint32_t kMagic = 0x950412de;
constexpr size_t kHeaderSize = 28;

// Reads the 32-bit word at `at` in the file's byte order.
uint32_t Word(std::string_view data, size_t at, bool big_endian) {
  uint32_t word = 0;
  for (size_t i = 0; i < 4; ++i) {
    const auto byte = static_cast<uint8_t>(data[at + (big_endian ? i : 3 - i)]);
    word = (word << 8) | byte;
  }
  return word;
}

// The text an entry of a table names: its length and offset, then the NUL byte after it, all
// within the file.
std::optional<std::string_view> Text(std::string_view data, size_t entry, bool big_endian) {
  if (entry > data.size() || data.size() - entry < 8) return std::nullopt;
  const uint32_t length = Word(data, entry, big_endian);
  const uint32_t offset = Word(data, entry + 4, big_endian);
  if (offset > data.size() || data.size() - offset <= length || data[offset + length] != '\0') {
    return std::nullopt;
  }
  return data.substr(offset, length);
}

}  // namespace

std::optional<MoCatalog> MoCatalog::Parse(std::string bytes) {
  MoCatalog catalog;
  catalog.data_ = std::make_unique<std::string>(std::move(bytes));
  const std::string_view data = *catalog.data_;
  if (data.size() < kHeaderSize) return std::nullopt;
  bool big_endian = false;
  if (Word(data, 0, false) != kMagic) {
    if (Word(data, 0, true) != kMagic) return std::nullopt;
    big_endian = true;
  }
  // Major revisions 0 and 1 share these tables; 1 adds system-dependent texts, not used here.
  if ((Word(data, 4, big_endian) >> 16) > 1) return std::nullopt;
  const uint32_t count = Word(data, 8, big_endian);
  const uint32_t originals = Word(data, 12, big_endian);
  const uint32_t translations = Word(data, 16, big_endian);
  for (uint32_t i = 0; i < count; ++i) {
    const std::optional<std::string_view> original =
        Text(data, originals + size_t{8} * i, big_endian);
    const std::optional<std::string_view> translation =
        Text(data, translations + size_t{8} * i, big_endian);
    if (!original || !translation) return std::nullopt;
    // A text with plural forms is found by its singular, and gives its first form.
    catalog.translations_.emplace(original->substr(0, original->find('\0')), translation->data());
  }
  return catalog;
}

std::optional<MoCatalog> MoCatalog::Load(const std::string& path) {
  std::ifstream file(std::filesystem::path(std::u8string(path.begin(), path.end())),
                     std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream data;
  data << file.rdbuf();
  return Parse(std::move(data).str());
}

const char* MoCatalog::Find(std::string_view original) const {
  const auto found = translations_.find(original);
  return found == translations_.end() ? nullptr : found->second;
}

std::vector<std::string_view> MoCatalog::Originals() const {
  std::vector<std::string_view> originals;
  for (const auto& [original, translation] : translations_)
    originals.push_back(original);
  return originals;
}

}  // namespace verup::cli
