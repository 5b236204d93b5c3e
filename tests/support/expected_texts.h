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

}  // namespace verup::testing
