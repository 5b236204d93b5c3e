// The UUCP lock file of a serial device, the convention that serial programs on Linux share:
// "LCK..<device name>" in the lock directory, holding the owner's PID as "%10d\n". Programs that
// honour it keep out of a port another program locked, whether or not it has the port open yet.
#pragma once

#include <string>
#include <utility>

namespace verup::serial {

// Where serial programs on Linux keep their lock files (Debian's /var/lock links here).
inline constexpr const char* kDefaultLockDir = "/run/lock";

class PortLock {
 public:
  // Holds no lock file.
  PortLock() = default;
  ~PortLock() { Release(); }
  PortLock(PortLock&& other) noexcept;
  PortLock& operator=(PortLock&& other) noexcept;
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

  // Locks `device`, named by the last part of its path with symbolic links resolved, so that a
  // /dev/serial/by-id name locks the same file as the device itself. A lock left by a process
  // that is gone is removed. Throws EPortNotOurs naming the holder when a live process holds the
  // lock, EComPort when another port of this process holds it or the device does not exist.
  // When no lock file can be written (no such directory, not writable), existing locks still
  // count but the result holds no file, and NotWritten() says why.
  static PortLock Acquire(const std::string& device, const std::string& lock_dir);

  // Removes the lock file if it still names this process; does nothing when none is held.
  void Release();
  // The lock file held; empty when none.
  const std::string& File() const { return file_; }
  // Whether the lock file is still there and names this process: nobody removed or replaced it.
  bool Intact() const;
  // Why Acquire wrote no lock file, for the user; empty when it wrote one.
  const std::string& NotWritten() const { return not_written_; }

 private:
  explicit PortLock(std::string file) : file_(std::move(file)) {}
  static PortLock Unwritten(std::string why);

  std::string file_;
  std::string not_written_;
};

}  // namespace verup::serial
