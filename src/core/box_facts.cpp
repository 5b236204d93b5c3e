/*
 * Builds the label-and-value text shown in the details of message boxes. Each facts function
 * chains its pairs through a temporary Lines, which drops pairs without a value, and takes the
 * joined text at the end. Model and version strings are widened to UTF-8 on the way in, while
 * paths and port names are joined as they come. PortHolderLine stands apart and builds a single
 * sentence.
 */
#include "core/box_facts.h"

#include "core/ansi.h"

namespace verup {
namespace {

// Lines joined with CR LF, the empty ones left out.
class Lines {
 public:
  Lines& Add(const std::string& label, const std::string& value) {
    if (value.empty()) return *this;
    // The separator goes before a line, not after it, so a skipped pair leaves no blank line and
    // the text has no trailing CR LF.
    if (!text_.empty()) text_ += "\r\n";
    text_ += label + value;
    return *this;
  }
  std::string Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

std::string ModelFacts(const std::string& adapter_model, const std::string& adapter_version,
                       const std::string& image_model, const std::string& image_version,
                       const std::string& image_path) {
  // An unread model gets a placeholder, so its line stays; an empty version drops its line.
  return Lines()
      .Add("本機TAの機種: ",
           adapter_model.empty() ? "(応答から読み取れませんでした)" : AnsiToUtf8(adapter_model))
      .Add("本機TAのバージョン: ", AnsiToUtf8(adapter_version))
      .Add("ファームウェアファイルの機種: ", AnsiToUtf8(image_model))
      .Add("ファームウェアファイルのバージョン: ", AnsiToUtf8(image_version))
      .Add("ファームウェアファイル: ", image_path)
      .Text();
}

std::string VersionAfterUpdateFacts(const std::string& reported, const std::string& image_version) {
  return Lines()
      .Add("バージョンアップ後に本機TAが報告したバージョン: ", AnsiToUtf8(reported))
      .Add("ファームウェアファイルのバージョン: ", AnsiToUtf8(image_version))
      .Text();
}

std::string LineFacts(const std::string& port, const std::string& device, int bps, int received) {
  return Lines()
      .Add("ポート: ", port)
      .Add("デバイス: ", device)
      .Add("速度: ", std::to_string(bps) + " bps")
      .Add("受信したバイト数: ", std::to_string(received))
      .Text();
}

std::string CompletionFacts(const std::string& version_before, const std::string& version_after,
                            const std::string& copy_path) {
  // The arrow keeps this value from being empty, so the version line appears even when both
  // versions are.
  return Lines()
      .Add("本機TAのバージョン: ", AnsiToUtf8(version_before) + " → " + AnsiToUtf8(version_after))
      .Add("設定値の控え: ", copy_path)
      .Text();
}

std::string RestoreFacts(const std::string& file, const std::string& adapter_model,
                         const std::string& adapter_version) {
  return Lines()
      .Add("書き戻した設定ファイル: ", file)
      .Add("本機TAの機種: ", AnsiToUtf8(adapter_model))
      .Add("本機TAのバージョン: ", AnsiToUtf8(adapter_version))
      .Text();
}

std::string PortHolderLine(const PortRefusal& refusal) {
  // Process number 0 stands for no known holder; a holder without a name is still reported by its
  // number.
  if (refusal.holder == 0) return {};
  std::string line =
      "ポートは他のプログラムが使用中です (プロセス " + std::to_string(refusal.holder);
  if (!refusal.holder_name.empty()) line += " " + refusal.holder_name;
  return line + ")。";
}

}  // namespace verup
