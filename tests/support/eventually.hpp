#pragma once
// Waiting, in real time and bounded, for something other threads bring about.
#include <chrono>
#include <thread>

namespace quolla::test {

// Polls pred every 5 ms until it holds (true) or the time-out passes (false).
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace quolla::test
