#pragma once
// Waiting in tests whose clients answer through the main-thread queue.

#include <chrono>
#include <functional>
#include <thread>

#include "engine/main_thread_queue.h"

namespace verdalis::test {

// Drains the main-thread queue until `done` holds or `timeoutMs` of wall-clock time pass.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 30'000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (MainThreadQueue::main().drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace verdalis::test
