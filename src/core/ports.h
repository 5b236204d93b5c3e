// The interfaces through which the update session reaches the world: the serial port, the two
// timers and the three windows. The session (TMain_Form) owns none of them; the Qt program, the
// tests and the simulator inject their own implementations.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/kept_settings.h"

namespace verup {

// Why a port could not be opened, for the person who chose it.
struct PortRefusal {
  std::string device;       // the device the port's name led to; empty when it led to none
  int error = 0;            // the errno value (a Windows error as its counterpart); 0: none
  long holder = 0;          // a process that holds the device; 0 when none is known
  std::string holder_name;  // that process's command name, when known
};

// Raised by a port that cannot open, or that refuses a write (closed port, vanished device).
// what() is in the system's own words, for logs; a refused opening also tells its Refusal().
class EComPort : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  EComPort(const std::string& what, PortRefusal refusal)
      : std::runtime_error(what), refusal_(std::move(refusal)) {}
  const PortRefusal& Refusal() const { return refusal_; }

 private:
  PortRefusal refusal_;
};

// Raised by Open when the device is there but not ours to use: another program holds it, or the
// port's name now leads to another device than the one this session opened first. `holder`
// names the other program ("minicom (PID 1234)"); empty when it is another device or nobody
// could be named.
class EPortNotOurs : public EComPort {
 public:
  EPortNotOurs(const std::string& what, std::string holder, PortRefusal refusal = {})
      : EComPort(what, std::move(refusal)), holder_(std::move(holder)) {}
  const std::string& Holder() const { return holder_; }

 private:
  std::string holder_;
};

// Raised when the image file cannot be opened, measured or read, or a file cannot be saved.
// Error() is the errno value behind it (a Windows error as its counterpart), 0 when none.
class EInOutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  EInOutError(const std::string& what, int error) : std::runtime_error(what), error_(error) {}
  int Error() const { return error_; }

 private:
  int error_ = 0;
};

// Line status flags of TComPort::StateFlags().
enum TComStateFlag : unsigned {
  fCtlHold = 1u << 0,  // output is held, waiting for CTS
};

// The three line events the session handles, and the loss of the device. A port delivers them on
// the user-interface thread; within one batch in the order bytes received, transmit empty, CTS
// changed; the loss comes last, and nothing after it.
struct TComPortEvents {
  std::function<void(int count)> OnRxChar;   // count > 0: bytes waiting to be read
  std::function<void()> OnTxEmpty;           // the last byte of the output queue has gone out
  std::function<void(bool on)> OnCTSChange;  // CTS is now on (true) or off
  // The device went away while open (a USB adapter pulled out): writes are refused from now,
  // and output that had no transmit-empty yet has not gone out. `what` in the system's words.
  // A port that cannot tell never calls it. Initialized here, so that the events of a user that
  // does not follow losses can still be listed as the three above.
  std::function<void(const std::string& what)> OnLost = nullptr;
};

// The serial port. Port name and speed are set while closed and used by the next Open.
class TComPort {
 public:
  virtual ~TComPort() = default;
  virtual void SetPort(const std::string& name) = 0;  // "COM1" .. "COM9"
  virtual void SetBaudRate(int bps) = 0;
  // Opens for exclusive use with 8N1, RTS/CTS, DTR on; throws EComPort and stays closed on failure.
  virtual void Open() = 0;
  // Stops event delivery and closes; also ends a claim kept by CloseKeepingClaim. Does nothing
  // when closed and unclaimed.
  virtual void Close() = 0;
  // Closes as Close does (the device sees the port closed), but the port stays claimed for this
  // program until the next Close: no other program that honours the claim takes it meanwhile,
  // and the next Open reaches the same device or fails. A port that cannot be claimed closed
  // just closes.
  virtual void CloseKeepingClaim() { Close(); }
  // What the last Open that succeeded has to say beside (e.g. that no lock file could be
  // written); empty when nothing.
  virtual std::string OpenNote() const { return {}; }
  virtual bool Connected() const = 0;
  // Returns once the bytes were taken or the write time limit (100 ms a byte + 1000 ms) passed;
  // the result is the number of bytes written. Throws EComPort when closed or refused.
  virtual int Write(const char* data, int count) = 0;
  // Returns at once with up to count bytes already received; 0 when none or closed.
  virtual int Read(char* data, int count) = 0;
  virtual void ClearBuffer(bool input, bool output) = 0;
  virtual unsigned StateFlags() = 0;
  // The CTS line as it is now; nothing when the port cannot tell (closed, or no modem lines).
  virtual std::optional<bool> LineCts() { return std::nullopt; }
  virtual void SetEvents(TComPortEvents events) = 0;
};

// A timer on the user-interface thread.
class TTimer {
 public:
  virtual ~TTimer() = default;
  // 0 stops the timer. Any other value (re)starts it, also when it equals the current interval:
  // the next tick comes `ms` from now, then one every `ms`.
  virtual void SetInterval(int ms) = 0;
  virtual int Interval() const = 0;
  virtual void SetOnTimer(std::function<void()> handler) = 0;
};

enum class MsgIcon { Error, Information };
enum class MsgButtons { Ok, OkCancel };
enum class MsgAnswer { Ok, Cancel };
enum class SettingsBoxAnswer { kClose, kRestore };

// What the session needs of the main window. Texts are UTF-8.
class TMainView {
 public:
  virtual ~TMainView() = default;
  virtual std::string FilenameText() const = 0;  // Ed_filename
  virtual void SetFilenameText(const std::string& text) = 0;
  virtual std::string ComText() const = 0;  // the selected entry of CBox_com, "COM1".."COM9"
  virtual void SelectCom(int index) = 0;
  virtual int BpsIndex() const = 0;  // CBox_bps: 0 = "38400", 1 = "115200"
  virtual void SelectBps(int index) = 0;
  virtual void SetFormEnabled(bool enabled) = 0;
  // A modal message box; it runs a nested event loop, so timers and port events go on meanwhile.
  // Message texts separate their lines with CR LF.
  virtual MsgAnswer MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                               MsgButtons buttons) = 0;
  // A failure box shown when the update ends without having written every captured setting
  // back: the same text, caption and icon, with the kept copy, the lines that were refused or
  // never answered and the captured listing as details, a way to save the listing to a file of
  // the user's choice (SaveSettingsFile), and, where the view can, the choice to write the
  // settings back to the adapter now (kRestore).
  virtual SettingsBoxAnswer MessageBoxWithSettings(const std::string& text,
                                                   const std::string& caption, MsgIcon icon,
                                                   const KeptSettings& kept) = 0;
  // The copy of the settings could not be kept on disk before the erase (`text` says why): true
  // to go on without it. A standing "yes" to the update's questions does not answer this one.
  virtual bool GoOnWithoutSettingsCopy(const std::string& text) = 0;
  // The copy of the settings was kept at `path` (UTF-8), before the erase.
  virtual void SettingsCopyKept(const std::string& path) { (void)path; }
  // A failure box (OK only) whose details the user may open: what the session learnt of why it
  // failed (why the port would not open, which program took it); no details when `details` is
  // empty. `log_text`: the same failure in the system's own words, for the program's log.
  virtual void MessageBoxWithDetails(const std::string& text, const std::string& caption,
                                     MsgIcon icon, const std::string& details,
                                     const std::string& log_text) = 0;
  // The update went through to its final box (the adapter runs the new program): the port it
  // used is worth remembering.
  virtual void UpdateCompleted() {}
  // On from the erase (or the start of a restore's write-back) until the session ends: the
  // adapter's settings are only in this program's hands meanwhile, and the machine must not
  // sleep or restart under it. Called only when the state changes.
  virtual void SetKeepAwake(bool on) { (void)on; }
  // OpenDialog1: the chosen file's full path, or nothing when cancelled.
  virtual std::optional<std::string> ChooseFile(const std::string& filter) = 0;
  // The application's standard error box (caption: the application title).
  virtual void ShowApplicationError(const std::string& text) = 0;
  // Asks the application to end: the event loop stops and the process exits with code 0.
  virtual void Terminate() = 0;
  // The diagnostic log, in controls outside the window's visible area; nothing reads it back.
  virtual void AppendLog(const std::string& utf8) = 0;  // Memo2: appended as it stands
  virtual void ShowSentLength(int bytes) = 0;           // Edit2: the last command's length
  virtual void ShowReceivedCount(int bytes) = 0;        // Edit1: the active buffer's count
};

// What the session needs of the progress dialog StatusDlg. It is modeless and stays on top.
class TStatusView {
 public:
  virtual ~TStatusView() = default;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void SetCaption(const std::string& text) = 0;
  virtual void SetMsg(const std::string& text) = 0;  // Lb_msg
  virtual void SetMsg2Visible(bool visible) = 0;     // Lb_msg_2
  virtual void SetGaugeVisible(bool visible) = 0;    // Gauge1
  virtual void SetGaugeProgress(int value) = 0;      // clamped to 0..100 by the gauge
  virtual void SetCancelEnabled(bool enabled) = 0;   // CancelBtn
  virtual void SetCancelVisible(bool visible) = 0;
  virtual void SetYesNoVisible(bool visible) = 0;  // Bt_yes and Bt_no
  // Takes back a cancel question that is up: はい and いいえ hidden, 中止 shown, the message of
  // the state the dialog is in. Nothing when no question is up.
  virtual void WithdrawQuestion() = 0;
  // While locked, a close request poses no question and はい ends nothing: from the loader's
  // confirmation of the new program to the end of the session, the update cannot be cancelled.
  virtual void SetCancelLocked(bool locked) = 0;
};

// What the session needs of the version confirmation dialog VerCheckDlg.
class TVerCheckView {
 public:
  virtual ~TVerCheckView() = default;
  virtual void SetVer(const std::string& text) = 0;    // Lb_ver: the adapter's version
  virtual void SetUpver(const std::string& text) = 0;  // Lb_upver: the image's version
  // Shows the dialog modally (nested event loop); 1 = はい, anything else declines.
  virtual int ShowModal() = 0;
};

}  // namespace verup
