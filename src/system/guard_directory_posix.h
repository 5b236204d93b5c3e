// Where the one-copy lock lives on Linux: a directory private to the user.
#pragma once

#include <sys/types.h>

#include <string>

namespace verup::system {

// The user's private directory for the lock (and the window program's socket): $XDG_RUNTIME_DIR
// when it is a directory of `uid` that only it can enter, else /tmp/tavilo_utility-<uid>, made
// with mode 0700 if missing. Empty when neither can be trusted.
std::string GuardDirectory(uid_t uid, const char* xdg_runtime_dir);

}  // namespace verup::system
