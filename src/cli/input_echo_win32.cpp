// The echo on Windows: a console echoes what is typed only while a read waits for its line, that
// is, while a question waits; what was typed before the question is dropped from the console's
// input when the question begins.
#include <io.h>
#include <windows.h>

#include "cli/input_echo.h"

namespace verup::cli {

struct InputEcho::Saved {
  HANDLE console;
};

InputEcho::InputEcho(int in_fd) : in_fd_(in_fd) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(in_fd));
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) saved_ = std::make_unique<Saved>(Saved{handle});
}

InputEcho::~InputEcho() = default;

void InputEcho::Show() {
  if (saved_) ::FlushConsoleInputBuffer(saved_->console);
}

void InputEcho::Hide() {}

}  // namespace verup::cli
