// The terminal program's own texts, beside those of the session (core/Verup.h).
#pragma once

namespace verup::cli::text {

// The progress dialog's cancel question.
inline constexpr const char* kCancelQuestion = "バージョンアップを中止します。よろしいですか？";
inline constexpr const char* kCancelled = "バージョンアップを中止しました。";
// Ctrl+C from the loader's confirmation of the new program on.
inline constexpr const char* kCancelRefused =
    "新しいプログラムの書き込みが完了しているため、中止できません。\n"
    "本機の再起動と設定の書き戻しが終わるまでお待ち下さい。";
// A cancel question taken back because the update can no longer be cancelled.
inline constexpr const char* kCancelWithdrawn = "中止の確認を取り消しました。";
inline constexpr const char* kVersionCaption = "バージョンの確認";
inline constexpr const char* kCurrentVersion = "現在のバージョン";
inline constexpr const char* kNewVersion = "新しいバージョン";
inline constexpr const char* kTransferQuestion = "プログラムを転送しますか？";
inline constexpr const char* kAnsweredYes = "はい (--yes)";
inline constexpr const char* kSettingsSaveQuestion =
    "バージョンアップ前の設定を保存するファイル名 (保存しない場合は空欄): ";
inline constexpr const char* kSettingsSaved = "設定を保存しました: ";
inline constexpr const char* kSettingsNotSaved = "設定を保存できませんでした: ";
inline constexpr const char* kSettingsSaveHint =
    "この設定は --save-settings FILE を付けて実行するとファイルに保存されます。";
// --check: the image may be loaded into this adapter.
inline constexpr const char* kImageFits = "このファームウェアファイルは本機TAに適合します。";
inline constexpr const char* kSettingsCopyKept = "バージョンアップ前の設定値の控え: ";
// Followed by the command that writes the kept copy back.
inline constexpr const char* kRestoreHint = "この控えは次のコマンドで本機TAに書き戻せます: ";
// Followed by the command that runs the update again, when the adapter's program is erased.
inline constexpr const char* kUpdateAgainHint = "もう一度バージョンアップするコマンド: ";
// --yes answers the update's questions, but not whether to go on without a copy of the settings.
inline constexpr const char* kNoCopyNotAnswered =
    "(--yes はこの質問には答えません。控えを保存できるようにしてから実行して下さい。)";
// Before the first command: the device the update goes through.
inline constexpr const char* kPortLine = "接続ポート: ";
// After the description of a port taken without --port.
inline constexpr const char* kPortChosenAlone = "、ただ一つのUSBシリアルポート";
// --list-ports on a machine without serial ports.
inline constexpr const char* kNoPortsFound = "シリアルポートが見つかりません。";

}  // namespace verup::cli::text
