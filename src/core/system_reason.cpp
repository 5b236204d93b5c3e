/*
 * Maps errno values to fixed Japanese sentences, with strerror as the fallback for the rest.
 */
#include "core/system_reason.h"

#include <cerrno>
#include <cstring>

namespace verup {

std::optional<std::string> JapaneseReason(int error) {
  switch (error) {
    case ENOENT:
      return "ファイルまたはデバイスが見つかりません。";
    case ENODEV:
    case ENXIO:
      return "デバイスがありません。";
    case EACCES:
    case EPERM:
      return "アクセスが許可されていません。";
    case ENOSPC:
#ifdef EDQUOT
    // EDQUOT is not defined on every platform; where it is, a full quota reads like a full disk.
    case EDQUOT:
#endif
      return "ディスクの空き容量が足りません。";
    case EBUSY:
      return "他のプログラムが使用中です。";
    case EROFS:
      return "読み取り専用のため書き込めません。";
    case EIO:
      return "入出力エラーが発生しました。";
    case ENOTDIR:
      return "パスの途中にフォルダーではないものがあります。";
    case EISDIR:
      return "ファイルではなくフォルダーです。";
    default:
      return std::nullopt;
  }
}

std::string ReasonForUser(int error) {
  if (std::optional<std::string> reason = JapaneseReason(error)) return *reason;
  // EEXIST, for one, has no Japanese sentence and ends up here.
  return std::strerror(error);
}

}  // namespace verup
