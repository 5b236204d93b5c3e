// Views that record what the session shows, for tests of the toolkit-free session.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/ports.h"

namespace verup::testing {

// One box the main view was asked to show. The three MessageBox methods fill it by position in
// brace lists, so a field added or moved here must be moved in those lists too. What a kind of box
// lacks stays empty: a plain box has neither kept settings nor details.
struct ShownBox {
  std::string text;
  std::string caption;
  MsgIcon icon;
  MsgButtons buttons;
  int64_t at_ms;                     // virtual time when it was shown
  std::optional<KeptSettings> kept;  // the settings offered to keep, for MessageBoxWithSettings
  std::string details;               // for MessageBoxWithDetails
  std::string log_text;
};

// The public fields serve both ways: a test presets what the getters and boxes answer, and reads
// back what the session set or showed. Nothing waits for a user, so each box returns as soon as
// its hook has run.
class FakeMainView : public TMainView {
 public:
  // The clock is called for each box, busy change and keep-awake call without a check, so it must
  // hold a callable: an empty std::function would throw there.
  explicit FakeMainView(std::function<int64_t()> now_ms) : now_ms_(std::move(now_ms)) {}

  std::string FilenameText() const override { return filename; }
  void SetFilenameText(const std::string& text) override { filename = text; }
  // The index counts from 0 and the port names from 1: com_index 2 reads as "COM3".
  std::string ComText() const override { return "COM" + std::to_string(com_index + 1); }
  std::string PortDevice() const override { return port_device; }
  void SelectCom(int index) override { com_index = index; }
  int BpsIndex() const override { return bps_index; }
  void SelectBps(int index) override { bps_index = index; }
  void SetFormEnabled(bool on) override { enabled = on; }
  MsgAnswer MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                       MsgButtons buttons) override {
    // Noted before the hook runs, so a ShowBusy made under the box does not change what this box
    // is recorded with.
    busy_under_boxes.push_back(busy_now);
    boxes.push_back({text, caption, icon, buttons, now_ms_(), std::nullopt, {}, {}});
    // The box is already in `boxes`, stamped with its opening time, so the hook can inspect it.
    // `answer` is read only afterwards, so the hook can still choose it.
    if (while_box_open) while_box_open();  // e.g. let virtual time pass under the box
    return answer;
  }
  SettingsBoxAnswer MessageBoxWithSettings(const std::string& text, const std::string& caption,
                                           MsgIcon icon, const KeptSettings& kept) override {
    busy_under_boxes.push_back(busy_now);
    boxes.push_back({text, caption, icon, MsgButtons::Ok, now_ms_(), kept, {}, {}});
    if (while_box_open) while_box_open();
    // This check must come before front(), which is undefined on an empty vector.
    if (settings_box_answers.empty()) return SettingsBoxAnswer::kClose;
    const SettingsBoxAnswer chosen = settings_box_answers.front();
    // Each answer serves one box: with two queued, the third box gets kClose.
    settings_box_answers.erase(settings_box_answers.begin());
    return chosen;
  }
  void MessageBoxWithDetails(const std::string& text, const std::string& caption, MsgIcon icon,
                             const std::string& details, const std::string& log_text) override {
    busy_under_boxes.push_back(busy_now);
    boxes.push_back(
        {text, caption, icon, MsgButtons::Ok, now_ms_(), std::nullopt, details, log_text});
    if (while_box_open) while_box_open();
  }
  bool GoOnWithoutSettingsCopy(const std::string& text) override {
    busy_under_boxes.push_back(busy_now);
    copy_questions.push_back(text);
    // The question goes to copy_questions and not to `boxes`. The hook runs before the answer is
    // read and may change it.
    if (on_copy_question) on_copy_question();
    return go_on_without_copy;
  }
  void SettingsCopyKept(const std::string& path) override { kept_copies.push_back(path); }
  void SetKeepAwake(bool on) override {
    // Every call is recorded, also one that repeats the present state. Without a last_written hook
    // the text is empty.
    keep_awake.push_back({on, now_ms_(), last_written ? last_written() : std::string()});
  }
  void ShowBusy(const std::string& what) override {
    // Repeats are dropped: "a", "a", "" gives two entries. As busy_now starts empty, a first call
    // with an empty text records nothing.
    if (what != busy_now) busy.push_back({what, now_ms_()});
    busy_now = what;
  }
  std::optional<std::string> ChooseFile(const std::string& filter) override {
    last_filter = filter;
    return chosen_file;
  }
  void ShowApplicationError(const std::string& text) override { errors.push_back(text); }
  // Only counted: the session goes on running after its request, and a test can tell one request
  // from several.
  void Terminate() override { ++terminate_requests; }
  void AppendLog(const std::string& utf8) override { log += utf8; }
  void ShowSentLength(int bytes) override { sent_length = bytes; }
  void ShowReceivedCount(int bytes) override { received_count = bytes; }

  std::string filename;
  int com_index = 0;
  std::string port_device;  // what PortDevice() says
  int bps_index = 1;
  bool enabled = true;
  MsgAnswer answer = MsgAnswer::Ok;
  std::function<void()> while_box_open;
  // The answers to the settings boxes, in order; kClose once they run out.
  std::vector<SettingsBoxAnswer> settings_box_answers;
  bool go_on_without_copy = false;
  std::function<void()> on_copy_question;
  std::vector<std::string> copy_questions;  // texts of the questions about a missing copy
  std::vector<std::string> kept_copies;     // paths of the copies kept
  // Each change of SetKeepAwake, when, and what the port had been given to write by then.
  struct KeepAwakeChange {
    bool on;
    int64_t at_ms;
    std::string written;
  };
  std::vector<KeepAwakeChange> keep_awake;
  std::function<std::string()> last_written;
  // What the session said it was busy with, each change and when; what it says now; and what it
  // said while each box or question was up.
  struct BusyChange {
    std::string what;
    int64_t at_ms;
  };
  std::vector<BusyChange> busy;
  std::string busy_now;
  // Boxes and copy questions share this list in the order they came up, so its indexes match those
  // of `boxes` only while no copy question has been asked.
  std::vector<std::string> busy_under_boxes;
  std::optional<std::string> chosen_file;
  std::string last_filter;
  std::vector<ShownBox> boxes;
  std::vector<std::string> errors;
  int terminate_requests = 0;
  std::string log;  // Memo2
  int sent_length = 0;
  int received_count = 0;

 private:
  std::function<int64_t()> now_ms_;
};

// Keeps the last value of each property. The gauge alone keeps its whole history, so that a test
// can check the steps and not just the end.
class FakeStatusView : public TStatusView {
 public:
  void Show() override {
    visible = true;
    // Counts calls, also when the window is visible already; Hide does not lower it.
    ++show_count;
  }
  void Hide() override { visible = false; }
  void SetCaption(const std::string& text) override { caption = text; }
  void SetMsg(const std::string& text) override { msg = text; }
  void SetMsg2Visible(bool on) override { msg2_visible = on; }
  void SetGaugeVisible(bool on) override { gauge_visible = on; }
  void SetGaugeProgress(int value) override { gauge_history.push_back(value); }
  void SetCancelEnabled(bool on) override { cancel_enabled = on; }
  void SetCancelVisible(bool on) override { cancel_visible = on; }
  void SetYesNoVisible(bool on) override { yes_no_visible = on; }
  // Leaves yes_no_visible as it is: the session has to hide the buttons by its own call.
  void WithdrawQuestion() override { ++withdrawals; }
  void SetCancelLocked(bool on) override { cancel_locked = on; }

  // Reads 0 until the first progress value, since back() needs a non-empty history.
  int Gauge() const { return gauge_history.empty() ? 0 : gauge_history.back(); }

  bool visible = false;
  int show_count = 0;
  // The caption and message start with text, so finding these words does not prove that the
  // session set them.
  std::string caption = "バージョンアップ中";
  std::string msg = "機器のプログラムを消去中です。";
  bool msg2_visible = false;
  bool gauge_visible = true;
  std::vector<int> gauge_history;
  bool cancel_enabled = true;
  bool cancel_visible = true;
  bool yes_no_visible = false;
  int withdrawals = 0;
  bool cancel_locked = false;
};

// Stands for a modal dialog that closes by itself: ShowModal returns `answer` at once.
class FakeVerCheckView : public TVerCheckView {
 public:
  void SetVer(const std::string& text) override { ver = text; }
  void SetUpver(const std::string& text) override { upver = text; }
  int ShowModal() override {
    ++shown;
    // Runs while the dialog counts as open, with `shown` already raised; it may still set
    // `answer`.
    if (while_open) while_open();
    return answer;
  }

  // Both versions start as blanks, not as empty strings, so empty() does not tell whether they
  // were set.
  std::string ver = "     ";
  std::string upver = "     ";
  int answer = 1;
  int shown = 0;
  std::function<void()> while_open;
};

}  // namespace verup::testing
