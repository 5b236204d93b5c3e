#include <windows.h>
// After <windows.h>, which it needs.
#include <shellapi.h>

#include "cli/command_line.h"
#include "cli/command_line_win32.h"
#include "core/win32_text.h"

namespace verup::cli {

std::vector<std::string> SplitCommandLine(std::wstring_view command_line) {
  std::vector<std::string> args;
  // An empty command line would give the program's own path as its first word.
  if (command_line.empty()) return args;
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(std::wstring(command_line).c_str(), &count);
  if (words == nullptr) return args;
  for (int i = 1; i < count; ++i)
    args.push_back(WideToUtf8(words[i]));
  ::LocalFree(words);
  return args;
}

std::vector<std::string> ProgramArguments(int, char*[]) {
  return SplitCommandLine(::GetCommandLineW());
}

}  // namespace verup::cli
