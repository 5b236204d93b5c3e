// The JSON that verup-cli --json writes, as its manual page describes it under JSON: the keys in
// their order with their types, the values of the keys that take named ones (the bold words of
// their description), and the outcome's words by mode with their exit statuses. Read from the
// page's source, so that a test holds a run's file against what the users are told.
#pragma once

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace verup::testing {

struct JsonKeyDescription {
  std::string name;
  std::string type;  // "number", "string", "string or null", "number or null", "list of strings"
  std::set<std::string> values;  // the values it takes; empty: any of its type
};

struct JsonDescription {
  std::vector<JsonKeyDescription> keys;
  // The outcome's words with their exit statuses, by mode; "" for those of any mode.
  std::map<std::string, std::map<std::string, int>> outcomes;
};

inline JsonDescription ReadJsonDescription(const std::string& page) {
  std::ifstream in(page);
  JsonDescription description;
  const std::regex key_tag(R"(^\\fB([a-z_]+)\\fR \(([a-z ]+)\)$)");
  const std::regex bold_word(R"(\\fB([a-z_]+)\\fR)");
  const std::regex outcome_word(R"(\\fB([a-z_]+)\\fR \((\d+)\))");
  const std::regex mode_tag(R"(^\.B ([a-z]+)$)");
  bool in_section = false;
  bool tag_next = false;
  bool nested = false;
  std::string mode;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(".SH")) {
      in_section = line == ".SH JSON";
      continue;
    }
    if (!in_section) continue;
    if (line == ".RS") nested = true;
    if (line == ".RE") nested = false;
    if (line == ".TP") {
      tag_next = true;
      continue;
    }
    std::smatch match;
    if (tag_next && nested) {
      mode = std::regex_match(line, match, mode_tag) ? match[1].str() : "";
    } else if (tag_next && std::regex_match(line, match, key_tag)) {
      description.keys.push_back({match[1].str(), match[2].str(), {}});
    } else if (nested) {
      for (std::sregex_iterator it(line.begin(), line.end(), outcome_word), end; it != end; ++it)
        description.outcomes[mode][(*it)[1].str()] = std::stoi((*it)[2].str());
    } else if (!description.keys.empty() && !line.starts_with(".")) {
      for (std::sregex_iterator it(line.begin(), line.end(), bold_word), end; it != end; ++it)
        description.keys.back().values.insert((*it)[1].str());
    }
    tag_next = false;
  }
  return description;
}

// What in the JSON text `text` differs from `description`, one thing a line; empty when nothing.
inline std::string JsonMismatches(const std::string& text, const JsonDescription& description) {
  std::ostringstream out;
  nlohmann::ordered_json json;
  try {
    json = nlohmann::ordered_json::parse(text);
  } catch (const std::exception& e) {
    return std::string("not JSON: ") + e.what() + "\n";
  }
  std::vector<std::string> names;
  for (const auto& [name, value] : json.items())
    names.push_back(name);
  std::vector<std::string> described;
  for (const JsonKeyDescription& key : description.keys)
    described.push_back(key.name);
  if (names != described) out << "the keys differ from the page's, or are in another order\n";
  for (const JsonKeyDescription& key : description.keys) {
    if (!json.contains(key.name)) continue;
    const auto& value = json[key.name];
    const bool typed =
        key.type == "number"           ? value.is_number()
        : key.type == "string"         ? value.is_string()
        : key.type == "string or null" ? value.is_string() || value.is_null()
        : key.type == "number or null" ? value.is_number() || value.is_null()
        : key.type == "list of strings"
            ? value.is_array() && std::all_of(value.begin(), value.end(),
                                              [](const auto& item) { return item.is_string(); })
            : false;
    if (!typed) out << key.name << ": " << value.dump() << " is no " << key.type << "\n";
    if (key.name != "outcome" && !key.values.empty() && value.is_string() &&
        !key.values.contains(value.get<std::string>())) {
      out << key.name << ": " << value.dump() << " is none of the page's values\n";
    }
  }
  if (json.contains("outcome") && json.contains("mode") && json.contains("exit_code")) {
    const std::string outcome = json["outcome"].get<std::string>();
    const int code = json["exit_code"].get<int>();
    const auto named = [&](const std::string& mode) -> std::optional<int> {
      const auto words = description.outcomes.find(mode);
      if (words == description.outcomes.end()) return std::nullopt;
      const auto word = words->second.find(outcome);
      if (word == words->second.end()) return std::nullopt;
      return word->second;
    };
    const std::optional<int> listed = named(json["mode"].get<std::string>());
    const std::optional<int> any = named("");
    if (!listed && !any) {
      out << "outcome: \"" << outcome << "\" is not on the page for mode " << json["mode"] << "\n";
    } else if ((listed ? *listed : *any) != code) {
      out << "outcome: \"" << outcome << "\" is for exit status " << (listed ? *listed : *any)
          << ", not " << code << "\n";
    }
  }
  return out.str();
}

}  // namespace verup::testing
