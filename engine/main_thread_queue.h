#pragma once
// Work posted from any thread (network completions, room and chat notifications) and run on the game's main
// thread at the start of the next frame, one item at a time, in the order posted.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace verdalis {

class MainThreadQueue {
public:
    using Task = std::function<void()>;

    // The process-wide queue the engine loop drains.
    static MainThreadQueue& main();

    void post(Task task);
    // Runs every task posted before the call; tasks posted while draining wait for the next drain.
    // Returns the number of tasks run.
    std::size_t drain();
    std::size_t pending() const;

private:
    mutable std::mutex mutex_;
    std::deque<Task> tasks_;
};

}  // namespace verdalis
