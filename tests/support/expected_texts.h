// The texts the utility must show, spelled out here rather than taken from the product, so that
// a wrong text in the product fails the tests.
#pragma once

namespace verup::testing {

inline constexpr const char* kNoAnswer =
    "TAからの応答がありません。接続を確認し、本機TAの電源を\r\n"
    "一度切ってから再度電源を入れて立ち上げ直してください。";
inline constexpr const char* kBadAnswer =
    "TAからの応答が不正です。接続を確認し、本機TAの電源を\r\n"
    "一度切ってから再度電源を入れて立ち上げ直してください。";
inline constexpr const char* kWrongProduct =
    "製品IDが異なっています。正しいファイルを選択して下さい。";
inline constexpr const char* kUpdateFailed = "バージョンアップに失敗しました。";
inline constexpr const char* kNoRestart =
    "本器の再起動が確認できません\r\n"
    "一度切ってから再度電源を入れて立ち上げ直してください。";
inline constexpr const char* kWrongVersion =
    "バージョンアップに失敗しました\r\n"
    "一度切ってから再度電源を入れて立ち上げ直してください。";
inline constexpr const char* kRestoreFailed =
    "本機のバージョンアップは完了しましたが、\r\n"
    "バージョンアップ前の設定値に戻すのに失敗しました。\r\n"
    "\r\n"
    "設定値を確認し、必要であれば再度設定して下さい。";
inline constexpr const char* kComplete =
    "本機のバージョンアップが完了しました。\r\n"
    "\r\n"
    "\r\n"
    "ユーティリティを終了します。";

// The question when the settings cannot be kept on disk before the erase (its reason follows).
inline constexpr const char* kNoSettingsCopy =
    "バージョンアップ前の設定値の控えをファイルに保存できませんでした。\r\n"
    "控えがないと、バージョンアップが途中で失敗したときに設定値が失われることがあります。\r\n"
    "\r\n"
    "控えを保存せずにバージョンアップを続けますか？";
// The outcomes of a settings file written back on its own.
inline constexpr const char* kRestoreDone = "設定値を本機TAに書き戻しました。";
inline constexpr const char* kRestoreOnlyFailed =
    "設定値を本機TAに書き戻すことができませんでした。\r\n"
    "\r\n"
    "設定値を確認し、必要であれば再度設定して下さい。";
inline constexpr const char* kSettingsOtherModel =
    "設定ファイルは別の機種のものです。正しいファイルを選択して下さい。";
// A restore's file refused before anything is sent.
inline constexpr const char* kSettingsFileHarmful =
    "設定ファイルに、本機TAに書き戻すことのできない行があります。\r\n"
    "何も書き戻していません。該当する行を削除してから、もう一度実行して下さい。";
inline constexpr const char* kSettingsFileTooLong =
    "設定ファイルが長すぎるため、書き戻すことができません。\r\n"
    "何も書き戻していません。";
inline constexpr const char* kPortUnusable = "指定されたポートは使用できません。";

}  // namespace verup::testing
