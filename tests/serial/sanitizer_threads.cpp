// ThreadSanitizer starts a helper thread of its own along with the process's first thread. Started
// here, before any test runs, it is not taken for a thread that a port left behind.
#include <thread>

namespace {

const bool kFirstThreadStarted = [] {
  std::thread([] {}).join();
  return true;
}();

}  // namespace
