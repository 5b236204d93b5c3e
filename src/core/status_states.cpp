#include "core/status_states.h"

namespace verup::status {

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
  SettingsState(dlg);
  GaugeInPlace(dlg);
  dlg.SetYesNoVisible(false);
  dlg.SetCancelVisible(true);
  dlg.SetCancelEnabled(false);
  dlg.Show();
}

}  // namespace verup::status
