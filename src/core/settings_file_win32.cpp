// The settings file on Windows: written beside its final name (a wide-character path, so that a
// Japanese folder or file name works), flushed to the disk, then moved over it.
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "core/kept_settings.h"
#include "core/ports.h"
#include "core/settings_copies.h"
#include "core/win32_text.h"

namespace verup {
namespace {

// The words and the code both come from the errno counterpart: ERROR_DISK_FULL is reported as
// ENOSPC. Callers pass the final path, so the message does not name the temporary file.
EInOutError SaveFailure(const std::string& path, DWORD error) {
  return EInOutError(path + ": " + Win32ErrorText(error), ErrnoOfWin32Error(error));
}

std::wstring FolderOf(const std::wstring& path) {
  // The separator stays on the folder, so a name can be appended directly: `C:\a\b.txt` gives
  // `C:\a\`, `C:b.txt` gives `C:`, and a bare name gives an empty folder, meaning the current one.
  const size_t slash = path.find_last_of(L"\\/:");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// A temporary name of our own in the same folder: created new, never opened if present.
HANDLE CreateTemp(const std::string& path, std::wstring& temp) {
  const std::wstring folder = FolderOf(Utf8ToWide(path));
  HANDLE file = INVALID_HANDLE_VALUE;
  // Only a name already taken is worth another try; any other error ends the loop at once. Adding
  // `attempt` makes the next name differ even within one clock tick: 5000, then 5001.
  for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = folder + L".verup-settings-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(::GetTickCount64() + attempt);
    file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) throw SaveFailure(path, ::GetLastError());
  return file;
}

}  // namespace

// Tries the folder by creating and deleting a temporary file there. The target itself is not
// opened, so its contents stay as they are, and a target that does not exist yet passes.
void CheckSettingsFileWritable(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(Utf8ToWide(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw SaveFailure(path, ERROR_DIRECTORY);
  }
  std::wstring temp;
  ::CloseHandle(CreateTemp(path, temp));
  ::DeleteFileW(temp.c_str());
}

void SaveSettingsFile(const std::string& path, std::string_view text) {
  const std::wstring target = Utf8ToWide(path);
  std::wstring temp;
  HANDLE file = CreateTemp(path, temp);
  // Holds the first error. Each later step runs only while it is ERROR_SUCCESS, except closing the
  // handle, which must happen either way.
  DWORD failure = ERROR_SUCCESS;
  size_t done = 0;
  while (failure == ERROR_SUCCESS && done < text.size()) {
    DWORD n = 0;
    // WriteFile takes a DWORD length, so the text goes in pieces of at most 1 MiB: 2.5 MiB takes
    // three full writes.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1 << 20));
    if (!::WriteFile(file, text.data() + done, want, &n, nullptr)) {
      failure = ::GetLastError();
    } else if (n == 0) {
      // A write that succeeds with no bytes would repeat forever, so it counts as a failure.
      failure = ERROR_WRITE_FAULT;
    }
    done += n;
  }
  if (failure == ERROR_SUCCESS && !::FlushFileBuffers(file)) failure = ::GetLastError();
  // Closed before the move and the delete, because the handle was opened without sharing. An error
  // from closing does not replace an earlier one.
  if (!::CloseHandle(file) && failure == ERROR_SUCCESS) failure = ::GetLastError();
  if (failure == ERROR_SUCCESS &&
      !::MoveFileExW(temp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    failure = ::GetLastError();
  }
  if (failure != ERROR_SUCCESS) {
    ::DeleteFileW(temp.c_str());
    throw SaveFailure(path, failure);
  }
}

std::string SettingsCopiesFolder() {
  // Read as wide characters, so a user folder outside the ANSI code page survives the conversion
  // to UTF-8. An empty result means there is no folder to use.
  const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
  if (local == nullptr || local[0] == L'\0') return {};
  return WideToUtf8(local) + "\\verup";
}

std::tm LocalCalendarTime(std::time_t seconds) {
  std::tm local{};
  localtime_s(&local, &seconds);
  return local;
}

}  // namespace verup
