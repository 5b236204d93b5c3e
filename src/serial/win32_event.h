// A kernel event object of this process, closed with its owner.
#pragma once

#include <windows.h>

#include <utility>

namespace verup::serial {

class KernelEvent {
 public:
  KernelEvent() = default;
  // `manual_reset`: stays signalled until reset; otherwise one wait takes the signal.
  static KernelEvent Make(bool manual_reset) {
    KernelEvent event;
    event.handle_ = ::CreateEventW(nullptr, manual_reset ? TRUE : FALSE, FALSE, nullptr);
    return event;
  }
  ~KernelEvent() { Reset(); }
  KernelEvent(KernelEvent&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  KernelEvent& operator=(KernelEvent&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  KernelEvent(const KernelEvent&) = delete;
  KernelEvent& operator=(const KernelEvent&) = delete;

  bool Valid() const { return handle_ != nullptr; }
  HANDLE Get() const { return handle_; }
  void Reset() {
    if (handle_ != nullptr) ::CloseHandle(std::exchange(handle_, nullptr));
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace verup::serial
