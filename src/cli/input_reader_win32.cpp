// The input on Windows: a thread reads it while a question waits and posts what it read to the
// loop; what arrives after the question has gone is kept for the next one.
#include <io.h>
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "cli/input_reader.h"
#include "core/win32_text.h"

namespace verup::cli {
namespace {

// CR LF to LF, also when the CR ends one piece and the LF begins the next.
class LfLineEnds {
 public:
  std::string Convert(std::string_view piece) {
    std::string text;
    for (const char c : piece) {
      if (cr_held_ && c != '\n') text += '\r';
      cr_held_ = c == '\r';
      if (!cr_held_) text += c;
    }
    return text;
  }
  // A CR still held when the input ends.
  std::string Finish() { return std::exchange(cr_held_, false) ? "\r" : ""; }

 private:
  bool cr_held_ = false;
};

// A console's input, a piece (at most a line) at a time, as UTF-8.
class ConsolePieces {
 public:
  explicit ConsolePieces(HANDLE in) : in_(in) {}

  // False at the end: Ctrl+Z at the start of a line, or a console that cannot be read.
  bool Read(std::string& text) {
    wchar_t buffer[512];
    DWORD got = 0;
    if (!::ReadConsoleW(in_, buffer, 512, &got, nullptr)) return false;
    // Ctrl+C and Ctrl+Break end a read with nothing: their handler deals with them.
    std::wstring wide = std::exchange(carried_, std::wstring());
    wide.append(buffer, got);
    if (wide.empty()) return true;
    if (line_start_ && wide.front() == L'\x1a') return false;
    // The first half of a pair of surrogates at the buffer's end waits for its second half.
    if (IS_HIGH_SURROGATE(wide.back())) {
      carried_ = wide.back();
      wide.pop_back();
    }
    if (!wide.empty()) line_start_ = wide.back() == L'\n';
    text = WideToUtf8(wide);
    return true;
  }

 private:
  HANDLE in_;
  std::wstring carried_;
  bool line_start_ = true;
};

// A file or a pipe, as the bytes it holds. False at the end or when it cannot be read.
bool ReadBytes(HANDLE in, std::string& text) {
  char buffer[256];
  DWORD got = 0;
  if (!::ReadFile(in, buffer, sizeof buffer, &got, nullptr) || got == 0) return false;
  text.assign(buffer, got);
  return true;
}

}  // namespace

// The thread that reads the input, a piece each time one is wanted, through a handle of its own.
// A console is read only while a question waits: the console's line editing starts where the
// cursor was when the read began, and would write the answer over a question written after it.
// A thread still blocked in a read when its InputReader goes is left to the end of the process
// (a console's read cannot be relied on to be cancelled: the console finishes the line
// regardless); its own handle keeps it from reading what a closed descriptor's handle comes to
// name later.
class InputThread {
 public:
  // `deliver` runs on the thread with each piece read, and with true at the end, as long as the
  // InputReader has not orphaned the thread.
  static std::shared_ptr<InputThread> Start(HANDLE in,
                                            std::function<void(std::string, bool)> deliver) {
    auto thread = std::make_shared<InputThread>();
    thread->deliver_ = std::move(deliver);
    HANDLE own = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), in, ::GetCurrentProcess(), &own, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
      own = INVALID_HANDLE_VALUE;  // read as an input that ended at once
    }
    std::thread([thread, own] {
      thread->Run(own);
      if (own != INVALID_HANDLE_VALUE) ::CloseHandle(own);
    }).detach();
    return thread;
  }

  // Reads one more piece.
  void Want() {
    {
      std::lock_guard lock(mutex_);
      wanted_ = true;
    }
    changed_.notify_one();
  }

  // Nothing is read or delivered any more.
  void Orphan() {
    {
      std::lock_guard lock(mutex_);
      deliver_ = nullptr;
    }
    changed_.notify_one();
  }

 private:
  void Run(HANDLE in) {
    DWORD mode = 0;
    const bool console = ::GetConsoleMode(in, &mode) != 0;
    ConsolePieces console_pieces(in);
    LfLineEnds line_ends;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return wanted_ || !deliver_; });
        if (!deliver_) return;
        wanted_ = false;
      }
      std::string piece;
      const bool more = console ? console_pieces.Read(piece) : ReadBytes(in, piece);
      std::string text = line_ends.Convert(piece);
      if (!more) text += line_ends.Finish();
      std::lock_guard lock(mutex_);
      if (!deliver_) return;
      deliver_(std::move(text), !more);
      if (!more) return;
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool wanted_ = false;                             // under mutex_
  std::function<void(std::string, bool)> deliver_;  // under mutex_; empty once orphaned
};

struct InputReader::Reading {
  // Asks the thread for another piece, unless it is reading one or the input has ended.
  static void ReadOn(InputReader& reader);
  // A piece the thread posted; kept while stopped, for the next question.
  static void Receive(InputReader& reader, std::string_view text, bool ended);
  // Hands what is kept to the callbacks while started.
  static void Deliver(InputReader& reader);

  std::string kept;
  bool ended = false;
  bool asked = false;                   // the thread was asked for a piece that has not come yet
  std::shared_ptr<InputThread> thread;  // from the first Start; it may outlive the reader
  // Posted work reaches the reader only while it exists.
  std::shared_ptr<InputReader*> self;
};

InputReader::InputReader(EventLoop& loop, int in_fd)
    : loop_(loop), in_fd_(in_fd), reading_(std::make_unique<Reading>()) {
  reading_->self = std::make_shared<InputReader*>(this);
}

InputReader::~InputReader() {
  if (reading_->thread) reading_->thread->Orphan();
}

void InputReader::Start(std::function<void(std::string_view)> on_input,
                        std::function<void()> on_end) {
  on_input_ = std::move(on_input);
  on_end_ = std::move(on_end);
  started_ = true;
  Reading& reading = *reading_;
  const std::weak_ptr<InputReader*> self = reading.self;
  if (!reading.thread) {
    const auto in = reinterpret_cast<HANDLE>(::_get_osfhandle(in_fd_));
    reading.thread = InputThread::Start(in, [&loop = loop_, self](std::string text, bool ended) {
      loop.Post([self, text = std::move(text), ended] {
        if (const auto reader = self.lock()) Reading::Receive(**reader, text, ended);
      });
    });
  }
  if (!reading.kept.empty() || reading.ended) {
    loop_.Post([self] {
      if (const auto reader = self.lock()) Reading::Deliver(**reader);
    });
  }
  if (reading.kept.find('\n') == std::string::npos) Reading::ReadOn(*this);
}

void InputReader::Stop() {
  started_ = false;
}

void InputReader::Reading::ReadOn(InputReader& reader) {
  Reading& reading = *reader.reading_;
  if (reading.asked || reading.ended) return;
  reading.asked = true;
  reading.thread->Want();
}

void InputReader::Reading::Receive(InputReader& reader, std::string_view text, bool ended) {
  Reading& reading = *reader.reading_;
  reading.asked = false;
  const bool line_end = text.find('\n') != std::string_view::npos;
  reading.kept += text;
  reading.ended = reading.ended || ended;
  Deliver(reader);
  // The question waits on for the rest of its line (or for a line after a read that Ctrl+C
  // interrupted).
  if (reader.started_ && !line_end) ReadOn(reader);
}

void InputReader::Reading::Deliver(InputReader& reader) {
  if (!reader.started_) return;
  Reading& reading = *reader.reading_;
  if (!reading.kept.empty()) reader.on_input_(std::exchange(reading.kept, std::string()));
  if (reading.ended && reader.started_) reader.on_end_();
}

}  // namespace verup::cli
