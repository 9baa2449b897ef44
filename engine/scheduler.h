#pragma once
// The one place that resumes routines and runs delayed calls. Owned by the engine; everything runs on the
// main thread. Order is deterministic: routines resume in the order they were started, delayed calls by due
// time and then by the order they were asked for.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/routine.h"

namespace verdalis {

class Component;

namespace detail {
struct RoutineEntry {
    Routine::Handle root = nullptr;
    std::coroutine_handle<> current = nullptr;  // innermost routine of the nest, the one to resume
    const Component* owner = nullptr;
    std::shared_ptr<detail::Liveness> ownerLife;
    Wait wait;
    std::shared_ptr<void> control;  // RoutineHandle::Control
    bool running = false;
    bool cancelRequested = false;
    bool finished = false;
};
}  // namespace detail

struct RoutineHandle::Control {
    RoutineStatus status = RoutineStatus::Running;
    detail::RoutineEntry* entry = nullptr;  // null once finished or cancelled
    class Scheduler* scheduler = nullptr;
};

class Scheduler {
public:
    Scheduler() = default;
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Runs the routine at once up to its first wait.
    RoutineHandle start(const Component& owner, const std::shared_ptr<detail::Liveness>& ownerLife,
                        Routine routine);
    void stopAll(const Component& owner);
    void cancel(detail::RoutineEntry& entry);

    // Counts the fixed step and resumes routines waiting for it (after that step's fixed updates).
    void runFixedStep();
    // Resumes routines whose wait is over, then runs due delayed calls. Once a frame, after updates.
    void runFrame();
    // Frees finished and cancelled routines and calls of dead owners (end of frame).
    void collect();
    // Destroys every routine and call (engine shutdown).
    void clear();

    // Delayed calls. `owner` may be null for engine-owned calls (a delayed destroy).
    void invoke(const Component* owner, std::shared_ptr<detail::Liveness> ownerLife, std::string name,
                double delaySeconds, double repeatSeconds, std::function<void()> call);
    void cancelInvoke(const Component* owner, const std::string* name);
    bool isInvoking(const Component* owner, const std::string* name) const;

    std::size_t activeRoutines() const;
    std::uint64_t fixedStepCount() const { return fixedSteps_; }

    // The scheduler of the running engine (set by Engine).
    static Scheduler*& current();

private:
    struct DelayedCall {
        const Component* owner;
        std::shared_ptr<detail::Liveness> ownerLife;
        std::string name;
        double due;
        double repeat;
        std::function<void()> call;
        std::uint64_t order;
        bool cancelled = false;
    };

    void resume(detail::RoutineEntry& entry);
    bool ready(const detail::RoutineEntry& entry) const;
    void finish(detail::RoutineEntry& entry, RoutineStatus status);

    std::vector<std::unique_ptr<detail::RoutineEntry>> routines_;
    std::vector<DelayedCall> calls_;
    std::uint64_t nextCallOrder_ = 0;
    std::uint64_t fixedSteps_ = 0;
};

}  // namespace verdalis
