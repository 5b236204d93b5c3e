// Hands work to the user-interface thread, where every handler of the session runs.
#pragma once

#include <functional>

namespace verup::serial {

class UiDispatcher {
 public:
  virtual ~UiDispatcher() = default;
  // Queues `work` to run on the user-interface thread; callable from any thread.
  virtual void Post(std::function<void()> work) = 0;
};

}  // namespace verup::serial
