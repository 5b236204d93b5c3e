// TMain_Form: the main window's data and every handler of the update session, free of any
// toolkit. It reaches the port, the timers and the windows only through the interfaces of ports.h.
//
// The methods are defined in one source file per stage of the session:
//   Verup_form.cpp        start-up, file selection, handler guard
//   Verup_link.cpp        serial link: send, receive, open, close, CTS
//   Verup_controller.cpp  session start, poll dispatch, response timer, Comm_Terminate
//   Verup_identify.cpp    phases 1 to 3: identification, version, compatibility, confirmation
//   Verup_capture.cpp     phase 4: settings capture
//   Verup_loader.cpp      phases 5 to 9 and the restart wait
//   Verup_transfer.cpp    phases 10 to 12: load header, body, verdict
//   Verup_restart.cpp     phases 13 and 14, completion
//   Verup_replay.cpp      phase 15: settings replay
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/image.h"
#include "core/kept_settings.h"
#include "core/ports.h"
#include "core/settings_copies.h"

namespace verup {

// The texts the utility shows. Lines are separated by CR LF.
namespace text {
inline constexpr const char* kAppTitle = "ISDN TA バージョンアップ ユーティリティ";
inline constexpr const char* kCaptionError = "エラー";
inline constexpr const char* kCaptionDone = "完了";
inline constexpr const char* kCaptionSelect = "選択確認";
inline constexpr const char* kCaptionStartup = "ご確認下さい";
inline constexpr const char* kStartupQuestion =
    "バージョンアップを開始しますと本機TAに接続されている機器は使用できなくなります。\r\n"
    "接続されている機器の使用状況を確認の上バージョンアップを開始して下さい。\r\n"
    "\r\n"
    "バージョンアップを開始しますか？";
inline constexpr const char* kFileFilter = "ﾌｧｰﾑｳｪｱﾌｧｲﾙ(KX*.*)|KX*.???";
inline constexpr const char* kNoFileName = "ファイル名を選択して下さい。";
inline constexpr const char* kFileNotFound = "指定されたファイルが見つかりません。";
inline constexpr const char* kPortUnusable = "指定されたポートは使用できません。";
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
inline constexpr const char* kNoSettingsCopy =
    "バージョンアップ前の設定値の控えをファイルに保存できませんでした。\r\n"
    "控えがないと、バージョンアップが途中で失敗したときに設定値が失われることがあります。\r\n"
    "\r\n"
    "控えを保存せずにバージョンアップを続けますか？";
// The reason beside kNoSettingsCopy when there is no folder to keep copies in.
inline constexpr const char* kNoCopiesFolder =
    "設定値の控えを置くフォルダーが決まりません (HOME が設定されていません)。";
inline constexpr const char* kRestoreDone = "設定値を本機TAに書き戻しました。";
inline constexpr const char* kRestoreOnlyFailed =
    "設定値を本機TAに書き戻すことができませんでした。\r\n"
    "\r\n"
    "設定値を確認し、必要であれば再度設定して下さい。";
inline constexpr const char* kSettingsOtherModel =
    "設定ファイルは別の機種のものです。正しいファイルを選択して下さい。";
// A restore's file refused before anything was sent; the lines and the reasons in the details.
inline constexpr const char* kSettingsFileHarmful =
    "設定ファイルに、本機TAに書き戻すことのできない行があります。\r\n"
    "何も書き戻していません。該当する行を削除してから、もう一度実行して下さい。";
inline constexpr const char* kSettingsFileTooLong =
    "設定ファイルが長すぎるため、書き戻すことができません。\r\n"
    "何も書き戻していません。";
// Beside a failure with the adapter's program erased: its settings cannot go back yet.
inline constexpr const char* kRunUpdateAgainFirst =
    "本機TAのプログラムは消去されたままです。設定値を書き戻す前に、\r\n"
    "もう一度バージョンアップを実行して下さい (ファームウェアファイルは選択したままです)。";
// The settings in a failure box, under its message.
inline constexpr const char* kCopyKeptAt = "設定値の控えはこのファイルに保存してあります:";
inline constexpr const char* kNoCopyOnDisk =
    "設定値の控えはファイルにありません。「設定を保存...」で保存できます。";
// Followed by the number of lines and kLinesUnit.
inline constexpr const char* kRefusedLineCount = "本機TAが受け付けなかった設定: ";
inline constexpr const char* kUnansweredLineCount = "本機TAから応答がなかった設定: ";
inline constexpr const char* kLinesUnit = " 行";
inline constexpr const char* kWriteBackOffered =
    "「設定を書き戻す」で、この設定値を本機TAに書き戻すことができます。";
// What the session is busy with while no dialog shows it.
inline constexpr const char* kBusyAsking = "本機TAに問い合わせています";
inline constexpr const char* kBusyReadingSettings = "本機TAの設定値を読み出しています";
inline constexpr const char* kBusyPreparingLoader = "本機TAをプログラムの書き換えに備えています";
// Said in the failure box's details, followed by the program's name and PID.
inline constexpr const char* kPortTakenBy =
    "本器の再起動を待つ間に、別のプログラムがポートを使い始めました: ";
// Said in the failure box's details, followed by the port's words.
inline constexpr const char* kPortOtherDevice =
    "本器の再起動を待つ間に、ポートの先が別の機器に替わったため、開きませんでした。\r\n"
    "最初に使った USB 変換ケーブルを元のように接続して下さい: ";
inline constexpr const char* kPortLost =
    "通信中にポートの機器がなくなりました (USB 変換ケーブルが抜けた可能性があります): ";
inline constexpr const char* kComplete =
    "本機のバージョンアップが完了しました。\r\n"
    "\r\n"
    "\r\n"
    "ユーティリティを終了します。";
}  // namespace text

// What a session does with the adapter: the whole update, or only one end of it.
enum class SessionKind {
  kUpdate,    // the firmware is replaced and the settings carried across
  kBackup,    // identification and the settings capture; nothing on the adapter changes
  kRestore,   // identification, then a settings file written back with the replay's rules
  kCheck,     // identification, version and whether the image fits; nothing on the adapter changes
  kIdentify,  // identification and version only; nothing on the adapter changes
};

class TMain_Form {
 public:
  static constexpr int kBufCapacity = 256;
  static constexpr int kValbufCapacity = 10000;
  // Valbuf keeps room behind its receive capacity for the 12-byte trailer of a full listing.
  static constexpr int kValTrailerRoom = 12;
  static constexpr int kBlockSize = 50;
  // Times the session falls back to "AT\I1" after a bare "OK" in one session.
  static constexpr int kIdentifyFallbackLimit = 3;

  TMain_Form(TComPort& comm1, TTimer& timer2, TTimer& tm_timeout, TMainView& main_view,
             TStatusView& status_dlg, TVerCheckView& ver_check_dlg);
  ~TMain_Form();
  TMain_Form(const TMain_Form&) = delete;
  TMain_Form& operator=(const TMain_Form&) = delete;

  // Runs an event handler; an error it lets through goes to the application's standard error
  // box and the program goes on. Every entry from the toolkit passes through here.
  void HandleEvent(const std::function<void()>& handler);

  // Start-up and main window.
  void FormCreate(const std::string& first_argument);
  void Bt_refClick();
  void Bt_jikkouClick();
  void Bt_endClick();
  // A backup: the adapter on the chosen port is identified and its settings captured into
  // Val_listing (Backup_done_flag); nothing on the adapter changes.
  void StartBackup();
  // A restore: `file` is checked as a whole (CheckRestoreFile), then the adapter on the chosen
  // port is identified and the settings are written back as the update's replay writes them,
  // then stored. `path` names the file in the details. False, with a box that says why, when the
  // file was refused or the port could not be opened: no session runs then.
  bool StartRestore(const SettingsFile& file, const std::string& path);
  // A check: the image named in the window is read as 実行 reads it, the adapter is identified
  // and its version read, and the session ends once it is known whether the image fits
  // (Check_fits_flag) or not (the box 実行 shows); nothing on the adapter changes.
  void StartCheck();
  // An identification: the adapter on the chosen port names its model (Ta_id) and version
  // (Ta_ver), then the session ends; both stay empty when it did not. No image is read.
  void StartIdentify();

  // Session controller.
  void Timer2Timer();
  void Tm_timeoutTimer();
  void Comm_Terminate();
  // はい to the progress dialog's cancel question: ends the session, unless the update can no
  // longer be cancelled. After the erase began, the failure box with the settings follows.
  void CancelUpdate();

  // Serial link.
  void SendString(std::string_view str);
  void CommRbufClear();
  // CommRbufClear for the first `count` bytes only: those after them stay in the buffer.
  void CommRbufDrop(int32_t count);
  void Comm1Open();
  void Comm1Close();
  // Comm1Close for a restart wait: the port stays claimed for this session while the adapter
  // restarts, so that no other program takes it before the next Comm1Open; Comm_Terminate ends
  // the claim.
  void Comm1CloseKeepingClaim();
  void Comm1RxChar(int count);
  void Comm1TxEmpty();
  void Comm1CTSChange(bool on_off);
  // The port's device went away while open (OnLost): said, and a transfer ends at once.
  void Comm1Lost(const std::string& what);

  // Phase handlers, run by Timer2Timer.
  void Comm1Rx_phase1();
  void Comm1Rx_phase2();
  void Comm1Rx_phase3();
  void Comm1Rx_phase4();
  void Comm1Rx_phase5();
  void Comm1Rx_phase6();
  void Comm1Rx_phase7();
  void Comm1Rx_phase8();
  void Comm1Rx_phase9();
  void Comm1Rx_phase10();
  void Comm1Rx_phase11();
  void Comm1Rx_phase12();
  void Comm1Rx_phase13();
  void Comm1Rx_phase14();
  void Comm1Rx_phase15();

  // Settings replay and completion.
  void ConfRestor();
  void ConfRestor_retry();
  void Verup_complete();

  // During a restart wait, how long after its start the wait gives up; -1 outside the waits.
  int RestartWaitGiveUpMs() const;

  // The text of the active receive buffer: its Recv_cnt bytes.
  std::string_view Received() const { return {Rbuf, static_cast<size_t>(Recv_cnt)}; }

  // ---- Session state (fields as the main window holds them) ----
  bool ConfRestor_flag = false;
  int Setuploop_cnt = 0;
  int Setupwait_cnt = 0;
  int Erase_cnt = 0;
  int Erase_seen_cnt = 0;  // bytes without a mark seen at the erase's last tick
  std::ifstream Bpg_file;
  std::string Bpg_filename;  // UTF-8 path
  // The file whose header 実行 read: the body sent after that header must come from it.
  ImageFileStamp Bpg_stamp;  // the image file read at 実行, size included
  std::string Bpg_ver;
  std::string Bpg_id;
  uint8_t Bpg_sadr[4] = {};
  uint8_t Bpg_filesize[4] = {};
  int32_t Bpg_size = 0;
  std::string Msg_timeout;
  std::string Msg_timeout2;
  int Comm_phase = 0;
  std::string Ta_ver;
  std::string Ta_id;
  // The version the adapter reports after the update's restart; empty until it has answered.
  std::string Ta_ver_after;
  int32_t Recv_cnt = 0;
  int32_t Send_cnt = 0;
  // Body bytes written since the port last reported its output gone out: not yet sent for sure.
  int32_t Block_cnt = 0;
  char Buf[kBufCapacity + 1] = {};
  char* Rbuf = Buf;
  int32_t Rbuf_maxlen = kBufCapacity;
  char Sbuf[1025] = {};
  char Valbuf[kValbufCapacity + kValTrailerRoom + 1] = {};
  int32_t Val_recvcnt = 0;
  int32_t Val_sendcnt = 0;
  // The listing as the adapter sent it (before the patch and the trailer), for the user to keep.
  std::string Val_listing;
  // The adapter has begun to erase with captured settings: from here until they are all written
  // back, they are not on the adapter (only in memory and in the copy on disk).
  bool Settings_at_risk_flag = false;
  // The erase has been requested: from here the adapter is changed.
  bool Erase_begun_flag = false;
  // The loader confirmed the new program ("LOADCOMP"): the adapter is out of its loader.
  bool Load_done_flag = false;
  SessionKind Session_kind = SessionKind::kUpdate;
  // Where the copies of the settings are kept before the erase (SettingsCopiesFolder()).
  std::string Settings_copies_folder;
  std::string Val_copy_path;  // the copy of this update's settings; empty when none was kept
  // What the copy's outcome line says now, once this session has settled it.
  std::optional<CopyOutcome> Val_copy_outcome;
  SettingsFileHeader Val_header;  // where the captured listing came from
  // The copy could not be kept and the update was not continued without it.
  bool No_copy_stop_flag = false;
  bool Backup_done_flag = false;  // a backup's capture completed
  bool Check_fits_flag = false;   // a check found that the image fits the adapter
  std::string Restore_model;      // the model a restore's file names; empty: any
  // The program was asked to end while a restore ran: it ends when the restore has.
  bool Terminate_after_restore_flag = false;
  // From "LOADCOMP" to the end of the session the update cannot be cancelled.
  bool Cancel_lock_flag = false;
  bool Line_refused_flag = false;              // the line in flight was answered "ERROR"
  std::vector<std::string> Replay_refused;     // lines answered "ERROR", without line ends
  std::vector<std::string> Replay_unanswered;  // lines never answered, without line ends
  int32_t Send_retrycnt = 0;
  std::string Send_cmd;
  bool DoubleFW_flag = false;
  bool Comm1_Open_flag = false;
  bool Comm1_Claim_flag = false;  // closed by Comm1CloseKeepingClaim, claim not yet ended
  // The last Comm1Open failed because the port was there but not ours (its words are in
  // Comm1_Open_error), and the program that holds it (empty when another device answers).
  bool Comm1_Not_ours_flag = false;
  std::string Comm1_Holder;
  // What became of the port (who took it during a restart wait, another device behind it, its
  // device gone), for the failure box's details; empty when nothing.
  std::string Port_taken_note;
  // Why the last Comm1Open failed: for the user, and in the port's own words for the log.
  PortRefusal Comm1_Open_refusal;
  std::string Comm1_Open_error;
  bool Comm1_CTS_flag = false;
  int Identify_fallback_cnt = 0;
  // The machine is kept awake (View.SetKeepAwake) for this session.
  bool Keep_awake_flag = false;

 private:
  // The two restart waits: the first reopen after `first_tick_ms`, then one every ten ticks of
  // 500 ms, `give_up_after` of them in all. Phase 6 before the loader, phase 13 after the load.
  static constexpr int kLoaderWaitFirstTickMs = 8000;
  static constexpr int kLoaderWaitReopens = 35;
  static constexpr int kLoadWaitFirstTickMs = 30000;
  static constexpr int kLoadWaitReopens = 10;

  // The restart wait's parameters: phase 6 (before the loader) or phase 13 (after the load).
  struct RestartWait {
    int give_up_after;                   // reopen attempts before the wait gives up
    void (TMain_Form::*adapter_back)();  // what follows the adapter's answer
  };

  // 実行's reading of the image, then the session of `kind`.
  void StartWithImage(SessionKind kind);
  void StartSession(SessionKind kind);
  // Opens the port and sends the session's first command; false (and the box said so) when the
  // port cannot be opened.
  bool OpenAndGreet();
  void StartCapture();
  // The captured listing is kept on disk before anything changes; false when it could not be
  // and the user did not go on without it (the session has ended).
  bool KeepSettingsCopyBeforeErase();
  void BeginRestoreReplay();
  // Asks the program to end, unless a restore the user started is running: then at its end.
  void EndProgram();
  void EndProgramAfterRestore();
  KeptSettings KeptNow(const std::string& facts) const;
  // Notes in the kept copy (Val_copy_path, when it is one of the kept copies) what became of its
  // settings; a copy that cannot be rewritten is said in the log.
  void SettleCopy(CopyOutcome outcome);
  void SendLoaderCommand();
  void RestartWaitTick(const RestartWait& wait);
  void LoaderAfterRestart();
  void VersionAfterRestart();
  void GiveUpRestart();
  // A reopen found the port not ours: said in the log, and who holds it kept for the box.
  void NoteReopenRefused();
  void EnterRestartAfterLoad();
  // `facts`: what the box's details (or, with the settings, its note) say of the failure.
  void EndWithFailure(const std::string& message, const std::string& facts = "");
  // The failure box of a session that has ended; with the settings to keep while they are at risk.
  void ShowFailure(const std::string& message, const std::string& facts = "");
  // Counts the answers to the replay line in flight, notes a refusal, and returns the count.
  int JudgeReplayAnswers();
  // The line in flight is done: the gauge follows, then the next line or the end of the replay.
  void NextReplayLine();
  void CloseImage();
  // Keeps the machine awake, or lets it sleep again, telling the view only of a change.
  void KeepAwake(bool on);
  bool WriteAll(const char* data, int count);
  // The port refused the load header or a block: said in the log and kept for the box.
  void NoteWriteRefused(const std::string& what);
  void AppendLog(std::string_view text);
  // Closes the port, keeping its claim or not.
  void CloseComm1(bool keep_claim);
  void UseBuf();
  void UseValbuf();
  void SetRbuf(char* buffer, int32_t capacity);

  TComPort& Comm1;
  TTimer& Timer2;
  TTimer& Tm_timeout;
  TMainView& View;
  TStatusView& StatusDlg;
  TVerCheckView& VerCheckDlg;
};

}  // namespace verup
