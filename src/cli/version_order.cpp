/*
 * Compares two version strings by walking both at once, with an index in each. Where both stand at
 * a digit, Compare takes the whole runs, otherwise single characters; the first difference
 * decides. ImageVersionOrder turns the sign into newer, same or older.
 */
#include "cli/version_order.h"

namespace verup::cli {
namespace {

bool Digit(char c) {
  return c >= '0' && c <= '9';
}

// <0, 0, >0 as `a` is before, the same as or after `b`.
int Compare(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (Digit(a[i]) && Digit(b[j])) {
      // Numbers: leading zeros aside, the longer is the larger, else the first differing digit.
      while (i < a.size() && a[i] == '0' && i + 1 < a.size() && Digit(a[i + 1]))
        ++i;
      while (j < b.size() && b[j] == '0' && j + 1 < b.size() && Digit(b[j + 1]))
        ++j;
      size_t end_a = i;
      size_t end_b = j;
      while (end_a < a.size() && Digit(a[end_a]))
        ++end_a;
      while (end_b < b.size() && Digit(b[end_b]))
        ++end_b;
      // The runs are compared as text, never converted, so a long one cannot overflow: "2" is
      // shorter than "10" and therefore smaller.
      if (end_a - i != end_b - j) return end_a - i < end_b - j ? -1 : 1;
      if (const int digits = a.substr(i, end_a - i).compare(b.substr(j, end_b - j)); digits != 0) {
        return digits;
      }
      i = end_a;
      j = end_b;
      continue;
    }
    // Compared unsigned, so that bytes above ASCII sort after it whether or not char is signed.
    if (a[i] != b[j])
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  // At least one has run out, and the one with text left is later: "2.01" against "2.01a" gives 0
  // - 1 = -1.
  return (i < a.size()) - (j < b.size());
}

}  // namespace

std::optional<VersionOrder> ImageVersionOrder(std::string_view adapter, std::string_view image) {
  if (adapter.empty() || image.empty()) return std::nullopt;
  const int order = Compare(image, adapter);
  return order > 0 ? VersionOrder::kNewer : order == 0 ? VersionOrder::kSame : VersionOrder::kOlder;
}

const char* VersionOrderName(VersionOrder order) {
  switch (order) {
    case VersionOrder::kNewer:
      return "newer";
    case VersionOrder::kSame:
      return "same";
    case VersionOrder::kOlder:
      return "older";
  }
  return "";
}

}  // namespace verup::cli
