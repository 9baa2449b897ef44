/*
 * Two ways to run a notification, posted to the main thread's queue or called on the spot, and a
 * loop that drains that queue on the calling thread.
 */
#include "services/room/notification_dispatch.h"

#include "engine/main_thread_queue.h"

#include <thread>

namespace verdalis::services {

NotificationDispatch mainThreadDispatch() {
    return [](std::function<void()> task) { MainThreadQueue::main().post(std::move(task)); };
}

NotificationDispatch inlineDispatch() {
    return [](std::function<void()> task) { task(); };
}

bool pumpMainThreadUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        MainThreadQueue::main().drain();
        if (done()) return true;
        // Tested after a drain and a check of done(), so even a zero time-out drains once and can
        // still succeed.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (MainThreadQueue::main().pending() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

void pumpMainThreadFor(std::chrono::milliseconds duration) {
    pumpMainThreadUntil([] { return false; }, duration);
}

}  // namespace verdalis::services
