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

StandardStreams::StandardStreams() {
  DWORD mode = 0;
  input_terminal_ = ::GetConsoleMode(HandleOf(kInput), &mode) != 0;
  const HANDLE output = HandleOf(kOutput);
  if (::GetConsoleMode(output, &mode)) {
    saved_output_mode_ = mode;
    // A console older than Windows 10's, or one that refuses, gets the line padded with spaces.
    output_mode_set_ = ::SetConsoleMode(output, mode | ENABLE_PROCESSED_OUTPUT |
                                                    ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    output_redraw_ = output_mode_set_ ? LineRedraw::kErase : LineRedraw::kPad;
  }
  // The console shows what reaches it as bytes (the runtime's own messages) as UTF-8, like the
  // wide text the program writes. The code page is the console's, shared with the shell that
  // started the program: it is put back.
  saved_code_page_ = ::GetConsoleOutputCP();
  if (saved_code_page_ != 0 && saved_code_page_ != CP_UTF8) ::SetConsoleOutputCP(CP_UTF8);
}

StandardStreams::~StandardStreams() {
  if (output_mode_set_) ::SetConsoleMode(HandleOf(kOutput), saved_output_mode_);
  if (saved_code_page_ != 0 && saved_code_page_ != CP_UTF8) ::SetConsoleOutputCP(saved_code_page_);
}

}  // namespace verup::cli
