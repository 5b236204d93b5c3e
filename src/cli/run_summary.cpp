#include "cli/run_summary.h"

#include <cstdio>

namespace verup::cli {
namespace {

struct FateWords {
  SettingsFate fate;
  const char* name;  // in the JSON
  const char* text;  // in the closing line
};

constexpr FateWords kFates[] = {
    {SettingsFate::kUntouched, "untouched", "設定値: 変更なし"},
    {SettingsFate::kRestored, "restored", "設定値: 書き戻し済み"},
    {SettingsFate::kNotRestored, "not_restored", "設定値: 書き戻せず"},
    {SettingsFate::kSaved, "saved", "設定値: 保存済み"},
};

const FateWords& WordsOf(SettingsFate fate) {
  for (const FateWords& words : kFates) {
    if (words.fate == fate) return words;
  }
  return kFates[0];
}

std::string JsonList(const std::vector<std::string>& items) {
  std::string list = "[";
  for (size_t i = 0; i < items.size(); ++i)
    list += (i > 0 ? ", " : "") + JsonString(items[i]);
  return list + "]";
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

std::string FileName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string SummaryLine(const RunSummary& s) {
  std::string line = "結果: " + FileName(s.file);
  if (!s.model.empty()) line += "  " + s.model;
  if (!s.adapter_version.empty()) {
    line += " " + s.adapter_version;
    if (!s.image_version.empty()) line += " → " + s.image_version;
  }
  if (s.bytes_sent) {
    line +=
        "  " + std::to_string(*s.bytes_sent) + " / " + std::to_string(s.bytes_total) + " バイト";
  }
  line += "  " + Seconds(s.seconds) + " 秒  " + WordsOf(s.settings).text;
  if (!s.refused.empty()) line += " (受け付けられず " + std::to_string(s.refused.size()) + " 行)";
  if (!s.unanswered.empty()) line += " (応答なし " + std::to_string(s.unanswered.size()) + " 行)";
  return line + "  終了コード " + std::to_string(s.exit_code) + "\n";
}

std::string SummaryJson(const RunSummary& s) {
  std::string json = "{\n";
  const auto field = [&json](const char* name, const std::string& value, bool last = false) {
    json += std::string("  \"") + name + "\": " + value + (last ? "\n" : ",\n");
  };
  field("exit_code", std::to_string(s.exit_code));
  field("outcome", JsonString(s.outcome));
  field("mode", JsonString(s.mode));
  field("file", JsonString(s.file));
  field("port", JsonString(s.port));
  field("model", JsonString(s.model));
  field("adapter_version", JsonString(s.adapter_version));
  field("image_version", JsonString(s.image_version));
  field("bytes_sent", s.bytes_sent ? std::to_string(*s.bytes_sent) : "null");
  field("bytes_total", std::to_string(s.bytes_total));
  field("duration_s", Seconds(s.seconds));
  field("settings", JsonString(WordsOf(s.settings).name));
  field("refused_lines", JsonList(s.refused));
  field("unanswered_lines", JsonList(s.unanswered));
  field("settings_copy", s.settings_copy.empty() ? "null" : JsonString(s.settings_copy), true);
  return json + "}\n";
}

}  // namespace verup::cli
