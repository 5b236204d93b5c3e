/*
 * String work around translated texts, the same on every platform. Fill builds a message in one
 * pass over its pattern; LanguageOfHeader scans a catalog's header line by line for
 * TranslationLanguage. Both keep no state and return new strings.
 */
#include "cli/translation.h"

namespace verup::cli {

std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string filled;
  auto next = values.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    // A % at the very end has nothing to introduce and is copied.
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      filled += pattern[i];
      continue;
    }
    if (pattern[i + 1] == '%') {
      filled += '%';
      ++i;
      continue;
    }
    // "%2$s": the second value, where a translation puts the values in another order.
    size_t at = i + 1;
    size_t number = 0;
    while (at < pattern.size() && pattern[at] >= '0' && pattern[at] <= '9')
      number = number * 10 + static_cast<size_t>(pattern[at++] - '0');
    // A number of 0, one beyond the values or a missing "$s" leaves the text as written: with two
    // values, "%3$s" comes out unchanged.
    const bool numbered = number > 0 && at + 1 < pattern.size() && pattern[at] == '$' &&
                          pattern[at + 1] == 's' && number <= values.size();
    if (numbered) {
      // Leaves `next` where it is: "%2$s %s" with a and b gives "b a".
      filled += *(values.begin() + (number - 1));
      i = at + 1;
    } else if (pattern[i + 1] == 's' && next != values.end()) {
      filled += *next++;
      ++i;
    } else {
      filled += pattern[i];
    }
  }
  return filled;
}

std::string LanguageOfHeader(std::string_view header) {
  constexpr std::string_view kField = "Language:";
  for (size_t at = 0; at < header.size();) {
    size_t end = header.find('\n', at);
    if (end == std::string_view::npos) end = header.size();
    std::string_view line = header.substr(at, end - at);
    if (line.starts_with(kField)) {
      line.remove_prefix(kField.size());
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
      while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
        line.remove_suffix(1);
      return std::string(line);
    }
    at = end + 1;
  }
  return {};
}

}  // namespace verup::cli
