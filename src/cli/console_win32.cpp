// Writing on Windows: a console is given wide text, which it shows whatever its code page; a file
// or a pipe gets the UTF-8 bytes as they are, without the runtime's CR before each LF.
#include <io.h>
#include <windows.h>

#include <algorithm>

#include "cli/console.h"
#include "core/win32_text.h"

namespace verup::cli {

void Console::WriteAll(int fd, std::string_view text) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return;
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) {
    const std::wstring wide = Utf8ToWide(text);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD written = 0;
      const auto count = static_cast<DWORD>(std::min<size_t>(rest.size(), 1 << 14));
      if (!::WriteConsoleW(handle, rest.data(), count, &written, nullptr) || written == 0) return;
      rest.remove_prefix(written);
    }
    return;
  }
  while (!text.empty()) {
    DWORD written = 0;
    const auto count = static_cast<DWORD>(std::min<size_t>(text.size(), 1 << 20));
    if (!::WriteFile(handle, text.data(), count, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

int Console::Columns() const {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(out_fd_));
  if (redraw_ == LineRedraw::kNone || !::GetConsoleScreenBufferInfo(handle, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace verup::cli
