// CTS followed with TIOCMIWAIT. The ioctl blocks and cannot share a wait with the data, so a
// thread of its own sleeps in it and makes an eventfd readable at each change of CTS, and once
// when the ioctl fails: the watcher then reads the lines only when they changed, instead of asking
// the driver every few milliseconds (on a USB converter each question is a transfer on the bus).
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "serial/unique_fd.h"

namespace verup::serial {

class ModemLineWait {
 public:
  // Starts waiting on the terminal device `fd`, which must outlive this; throws
  // std::system_error when no eventfd or thread can be had.
  explicit ModemLineWait(int fd);
  // Ends the wait (a signal interrupts the ioctl) and joins the thread.
  ~ModemLineWait();
  ModemLineWait(const ModemLineWait&) = delete;
  ModemLineWait& operator=(const ModemLineWait&) = delete;

  // Readable after a change of CTS, or once the wait has failed; Drain() takes the mark.
  int Ready() const { return ready_.Get(); }
  void Drain();
  // 0 while the waits go on; else the errno of the TIOCMIWAIT that failed (ENOTTY or EINVAL: the
  // driver has none; EIO: the device is gone). The waits do not go on after a failure.
  int Failure() const { return failure_.load(); }

 private:
  void Run(int fd);
  void Signal();

  UniqueFd ready_;
  std::atomic<int> failure_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable ended_;
  bool running_ = true;  // under mutex_: the thread has not left its loop yet
  pthread_t handle_{};
  std::thread thread_;
};

}  // namespace verup::serial
