// A console is what GetConsoleMode accepts: the runtime's isatty also takes the NUL device (and a
// serial port) for a terminal.
#include <io.h>
#include <windows.h>

#include "cli/standard_streams.h"

namespace verup::cli {
namespace {

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

}  // namespace

struct StandardStreams::ConsoleSettings {
  UINT code_page = 0;  // 0: no console
  DWORD output_mode = 0;
  bool output_mode_set = false;
};

StandardStreams::StandardStreams() : saved_(std::make_unique<ConsoleSettings>()) {
  DWORD mode = 0;
  input_terminal_ = ::GetConsoleMode(HandleOf(kInput), &mode) != 0;
  if (!::GetConsoleMode(HandleOf(kError), &mode) && ::GetConsoleMode(HandleOf(kOutput), &mode)) {
    question_stream_ = kOutput;
  }
  const HANDLE output = HandleOf(kOutput);
  if (::GetConsoleMode(output, &mode)) {
    saved_->output_mode = mode;
    // A console older than Windows 10's, or one that refuses, gets the line padded with spaces.
    saved_->output_mode_set = ::SetConsoleMode(output, mode | ENABLE_PROCESSED_OUTPUT |
                                                           ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    output_redraw_ = saved_->output_mode_set ? LineRedraw::kErase : LineRedraw::kPad;
  }
  // The console shows what reaches it as bytes (the runtime's own messages) as UTF-8, like the
  // wide text the program writes. The code page is the console's, shared with the shell that
  // started the program: it is put back.
  saved_->code_page = ::GetConsoleOutputCP();
  if (saved_->code_page != 0 && saved_->code_page != CP_UTF8) ::SetConsoleOutputCP(CP_UTF8);
}

StandardStreams::~StandardStreams() {
  if (saved_->output_mode_set) ::SetConsoleMode(HandleOf(kOutput), saved_->output_mode);
  if (saved_->code_page != 0 && saved_->code_page != CP_UTF8) {
    ::SetConsoleOutputCP(saved_->code_page);
  }
}

}  // namespace verup::cli
