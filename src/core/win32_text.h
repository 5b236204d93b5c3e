// Text at the Windows boundary: the session's strings are UTF-8, Windows' wide calls take UTF-16,
// and a Windows error code becomes the same kind of reason a POSIX system gives.
#pragma once

#include <string>
#include <string_view>

namespace verup {

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

// The errno value that stands for a Windows error code (ERROR_FILE_NOT_FOUND: ENOENT), EIO for
// one without a counterpart.
int ErrnoOfWin32Error(unsigned long error);
// The reason for a Windows error code, in the words strerror gives for its errno counterpart.
std::string Win32ErrorText(unsigned long error);

}  // namespace verup
