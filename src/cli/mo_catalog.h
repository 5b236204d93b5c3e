// A gettext message catalog (.mo file) read as gettext reads it, for systems whose C library has
// no gettext (Windows): the header's magic number in either byte order, the tables of original
// and translated texts, each text counted and followed by a NUL byte.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace verup::cli {

class MoCatalog {
 public:
  // The catalog in `data` (a .mo file's contents); nothing when it is not one, or is cut short.
  static std::optional<MoCatalog> Parse(std::string data);
  // The catalog in the file at `path`; nothing when it cannot be read or is not one.
  static std::optional<MoCatalog> Load(const std::string& path);

  MoCatalog(MoCatalog&&) noexcept = default;
  MoCatalog& operator=(MoCatalog&&) noexcept = default;

  // The translation of `original`, NUL-terminated; nullptr when the catalog has none. The header
  // entry is the translation of "". A text with plural forms gives its first.
  const char* Find(std::string_view original) const;
  // Every original text of the catalog, the header's "" included.
  std::vector<std::string_view> Originals() const;

 private:
  MoCatalog() = default;

  // The file's bytes; the views below point into them, so they never move once parsed.
  std::unique_ptr<std::string> data_;
  std::unordered_map<std::string_view, const char*> translations_;
};

}  // namespace verup::cli
