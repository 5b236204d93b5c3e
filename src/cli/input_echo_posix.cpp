// The echo on Linux: the terminal's ECHO flag, set only by the terminal's foreground process
// group (anyone else would be stopped by SIGTTOU for trying).
#include <termios.h>
#include <unistd.h>

#include "cli/input_echo.h"

namespace verup::cli {

struct InputEcho::Saved {
  termios settings;
};

InputEcho::InputEcho(int in_fd) : in_fd_(in_fd) {
  termios settings{};
  if (::isatty(in_fd) != 1 || ::tcgetpgrp(in_fd) != ::getpgrp() ||
      ::tcgetattr(in_fd, &settings) != 0) {
    return;
  }
  saved_ = std::make_unique<Saved>(Saved{settings});
  Hide();
}

InputEcho::~InputEcho() {
  if (saved_) ::tcsetattr(in_fd_, TCSANOW, &saved_->settings);
}

void InputEcho::Show() {
  if (!saved_) return;
  ::tcflush(in_fd_, TCIFLUSH);
  ::tcsetattr(in_fd_, TCSANOW, &saved_->settings);
}

void InputEcho::Hide() {
  if (!saved_) return;
  termios quiet = saved_->settings;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  ::tcsetattr(in_fd_, TCSANOW, &quiet);
}

}  // namespace verup::cli
