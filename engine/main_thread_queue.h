#pragma once
// Work posted from any thread (network completions, room and chat notifications) and run on the game's main
// thread at the start of the next frame, one item at a time, in the order posted.
//
// The process's queue belongs to its runtime (services/runtime), which main() builds before anything can
// post and tears down after the last poster has stopped; the runtime installs it here so that lower layers
// reach it through main(). Nothing here is a static with a destructor.

#include "engine/installed.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace verdalis {

class MainThreadQueue {
public:
    using Task = std::function<void()>;

    // The queue the runtime installed (aborts when there is none).
    static MainThreadQueue& main() { return *installed_; }
    // The installed queue, or null (an engine without a runtime, as in tests of the engine alone).
    static MainThreadQueue* installed() { return installed_.get(); }
    // By the runtime: `queue` becomes main(); null uninstalls. The queue must outlive its installation.
    static void install(MainThreadQueue* queue) { installed_.set(queue); }

    void post(Task task);
    // Runs every task posted before the call; tasks posted while draining wait for the next drain.
    // Returns the number of tasks run.
    std::size_t drain();
    // Destroys the pending tasks without running them, again until none is left (a task's destructor may
    // post). For teardown, when what the tasks would call back into is gone. Returns the number dropped.
    std::size_t discard();
    std::size_t pending() const;

private:
    static inline Installed<MainThreadQueue> installed_{"the main-thread queue"};

    mutable std::mutex mutex_;
    std::deque<Task> tasks_;
};

}  // namespace verdalis
