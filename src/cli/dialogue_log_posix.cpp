/*
 * Keeps the log behind a file descriptor that Create opens, Append writes to and the destructor
 * closes.
 */
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <system_error>

#include "cli/dialogue_log.h"
#include "core/ports.h"

namespace verup::cli {

std::unique_ptr<DialogueLog> DialogueLog::Create(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Saved first, since building the message may change errno.
    const int error = errno;
    throw EInOutError(path + ": " + std::generic_category().message(error), error);
  }
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<DialogueLog> log(new DialogueLog());
  log->file_ = fd;
  return log;
}

DialogueLog::~DialogueLog() {
  ::close(static_cast<int>(file_));
}

std::string DialogueLog::LocalTimeStamp() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  char stamp[40];
  const size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  // Written over strftime's closing null. The division cuts and does not round: 45,999,999 ns
  // gives ".045".
  std::snprintf(stamp + length, sizeof stamp - length, ".%03ld ", now.tv_nsec / 1000000);
  return stamp;
}

void DialogueLog::Append(std::string_view line) {
  while (!line.empty()) {
    const ssize_t written = ::write(static_cast<int>(file_), line.data(), line.size());
    // An interrupted write is repeated; on another error, or when nothing is written, the rest of
    // the line is dropped.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    line.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace verup::cli
