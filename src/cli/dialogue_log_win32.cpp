/*
 * Keeps the log behind a Windows handle, stored as an integer so that the class looks the same on
 * every system; Create opens it, Append writes to it and the destructor closes it.
 */
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "cli/dialogue_log.h"
#include "core/ports.h"
#include "core/win32_text.h"

namespace verup::cli {
namespace {

HANDLE Handle(std::intptr_t file) {
  return reinterpret_cast<HANDLE>(file);
}

}  // namespace

std::unique_ptr<DialogueLog> DialogueLog::Create(const std::string& path) {
  // It can be read while it is written, as on Linux (to follow an update as it goes).
  const HANDLE file = ::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // Read at once, since a later system call may replace the last error.
    const DWORD error = ::GetLastError();
    throw EInOutError(path + ": " + Win32ErrorText(error), ErrnoOfWin32Error(error));
  }
  std::unique_ptr<DialogueLog> log(new DialogueLog());
  log->file_ = reinterpret_cast<std::intptr_t>(file);
  return log;
}

DialogueLog::~DialogueLog() {
  ::CloseHandle(Handle(file_));
}

std::string DialogueLog::LocalTimeStamp() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  char stamp[40];
  // The fields are padded with zeros, so each stamp has the same length and the entries line up.
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u ", now.wYear, now.wMonth,
                now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  return stamp;
}

void DialogueLog::Append(std::string_view line) {
  while (!line.empty()) {
    DWORD written = 0;
    // WriteFile takes a 32-bit count, so a longer text goes in pieces of at most 1 MiB: 2.5 MiB
    // takes three writes.
    const auto count = static_cast<DWORD>(std::min<size_t>(line.size(), 1 << 20));
    if (!::WriteFile(Handle(file_), line.data(), count, &written, nullptr) || written == 0) return;
    line.remove_prefix(written);
  }
}

}  // namespace verup::cli
