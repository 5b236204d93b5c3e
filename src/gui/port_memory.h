// The port of the last completed update, kept in the platform's settings store (QSettings: a
// file under ~/.config on Linux, the registry on Windows), so that the next start selects it.
#pragma once

#include <string>

namespace verup::gui {

// Empty when none was kept.
std::string RememberedPort();
void RememberPort(const std::string& port);

}  // namespace verup::gui
