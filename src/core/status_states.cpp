/*
 * Puts the progress dialog into the states of an update by calling the setters of TStatusView, and
 * words the line shown during a restart wait. Nothing is remembered here: the dialog holds the
 * state, so what one function leaves alone comes from the one called before. RestartState hides
 * the gauge, for example, and EraseState does not bring it back; RestartOver or GaugeInPlace does.
 */
#include "core/status_states.h"

#include <algorithm>

namespace verup::status {

std::string WaitLine(std::chrono::milliseconds waited, std::chrono::milliseconds give_up) {
  using std::chrono::ceil;
  using std::chrono::floor;
  using std::chrono::seconds;
  const seconds waited_s = floor<seconds>(waited);
  // Waited time is rounded down and the limit up, so the time left is not understated: 2500 ms of
  // 10500 ms gives 2 and 11 - 2 = 9. Waiting past the limit shows 0, not a negative number.
  const seconds left = std::max(ceil<seconds>(give_up) - waited_s, seconds(0));
  return "経過 " + std::to_string(waited_s.count()) + " 秒 (あと最長 " +
         std::to_string(left.count()) + " 秒)";
}

void GaugeInPlace(TStatusView& dlg) {
  dlg.SetMsg2Visible(false);
  dlg.SetGaugeVisible(true);
}

void RestartState(TStatusView& dlg) {
  dlg.Show();
  dlg.SetCaption("再起動中");
  dlg.SetMsg("再起動中です。");
  dlg.SetMsg2Visible(true);
  dlg.SetGaugeVisible(false);
  dlg.SetCancelEnabled(false);
}

void RestartOver(TStatusView& dlg) {
  GaugeInPlace(dlg);
}

void EraseState(TStatusView& dlg) {
  dlg.SetCancelEnabled(true);
  dlg.SetCancelVisible(true);
  dlg.SetYesNoVisible(false);
  dlg.SetGaugeProgress(0);
  dlg.SetCaption("消去中");
  dlg.SetMsg("機器のプログラムを消去中です。");
}

void TransferState(TStatusView& dlg) {
  dlg.SetCaption("バージョンアップ中");
  dlg.SetMsg("ファームウェアファイルを転送中です。");
  dlg.SetGaugeProgress(0);
}

void SettingsState(TStatusView& dlg) {
  dlg.SetCaption("設定中");
  dlg.SetMsg("設定値をバージョンアップ前の値に戻しています。");
  dlg.SetGaugeProgress(0);
}

void RestoreState(TStatusView& dlg) {
  // SettingsState leaves visibility and the cancel button alone, so they are set here, before the
  // dialog is shown.
  SettingsState(dlg);
  GaugeInPlace(dlg);
  dlg.SetYesNoVisible(false);
  dlg.SetCancelVisible(true);
  dlg.SetCancelEnabled(false);
  dlg.Show();
}

}  // namespace verup::status
