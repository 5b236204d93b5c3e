#include "core/port_refusal_text.h"

#include <cerrno>

#include "core/system_reason.h"

namespace verup {

std::string PortRefusalDetails(const PortRefusal& refusal) {
  if (refusal.device.empty() && refusal.error == 0) return {};
  std::string details;
  if (refusal.device.empty()) {
    details = "デバイス: なし\r\n理由: このポート名に対応するデバイスがありません。";
    return details;
  }
  details = "デバイス: " + refusal.device;
  if (refusal.holder != 0) {
    details += "\r\n理由: 他のプログラムが使用中です (プロセス " + std::to_string(refusal.holder);
    if (!refusal.holder_name.empty()) details += " " + refusal.holder_name;
    details += ")。\r\nそのプログラムを終了してから実行して下さい。";
    return details;
  }
  if (refusal.error != 0) details += "\r\n理由: " + ReasonForUser(refusal.error);
  // On Linux the serial devices belong to the group dialout; a user outside it may not open them.
  if ((refusal.error == EACCES || refusal.error == EPERM) && refusal.device.starts_with("/dev/")) {
    details +=
        "\r\nシリアルポートを使うには、ユーザーを dialout グループに加えて下さい:\r\n"
        "  sudo usermod -aG dialout $USER\r\n"
        "(その後、ログインし直して下さい)";
  }
  return details;
}

}  // namespace verup
