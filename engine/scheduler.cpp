/*
 * Runs routines and delayed calls and controls how long they live. start wraps a coroutine in an
 * entry and a shared control block, resume runs it to its next wait, and finish destroys its frame
 * but leaves its status for the handles. Finished entries stay in routines_ until collect or clear
 * removes them, so the loops can keep using an entry after its routine has ended. Callbacks may
 * start routines or add calls during a pass, which is why the passes use indices and order
 * numbers.
 */
#include "engine/scheduler.h"

#include <algorithm>

#include "engine/time.h"

namespace verdalis {
namespace {
// Game and real times are sums of frame intervals; a wait due "at" a frame must not slip to the next one
// because of rounding in that sum.
constexpr double kTimeEpsilon = 1e-7;

// The entry stores its control block as shared_ptr<void>; start creates it as a Control, which
// makes this cast valid.
RoutineHandle::Control& controlOf(detail::RoutineEntry& e) {
    return *static_cast<RoutineHandle::Control*>(e.control.get());
}
}  // namespace

Scheduler*& Scheduler::current() {
    static Scheduler* s = nullptr;
    return s;
}

Scheduler::~Scheduler() { clear(); }

RoutineHandle Scheduler::start(const Component& owner, const std::shared_ptr<detail::Liveness>& ownerLife,
                               Routine routine) {
    auto control = std::make_shared<RoutineHandle::Control>();
    control->scheduler = this;
    Routine::Handle h = routine.release();
    // An empty Routine gets a handle that is already Done, and no entry is added.
    if (!h) {
        control->status = RoutineStatus::Done;
        return RoutineHandle(control);
    }
    auto entry = std::make_unique<detail::RoutineEntry>();
    entry->root = h;
    entry->current = h;
    entry->owner = &owner;
    entry->ownerLife = ownerLife;
    entry->control = control;
    control->entry = entry.get();
    h.promise().entry = entry.get();
    // Taken before the move: the entry lives on the heap, so the reference holds even when
    // routines_ reallocates.
    detail::RoutineEntry& ref = *entry;
    routines_.push_back(std::move(entry));
    // Resumed only after it is in the list, so stopAll can find it during its first run, and
    // routines it starts come after it in order.
    resume(ref);
    return RoutineHandle(control);
}

void Scheduler::resume(detail::RoutineEntry& entry) {
    RoutineHandle::Control& control = controlOf(entry);
    control.status = RoutineStatus::Running;
    // The old wait is dropped before the coroutine runs, since its next co_await writes a new one
    // into the entry.
    entry.wait = detail::Wait{};
    entry.running = true;
    entry.current.resume();
    entry.running = false;
    // Tested before finished, so a routine that stops itself and then runs to its end is reported
    // as Cancelled.
    if (entry.cancelRequested) {
        finish(entry, RoutineStatus::Cancelled);
    } else if (entry.finished) {
        finish(entry, RoutineStatus::Done);
    } else {
        control.status = RoutineStatus::Waiting;
    }
}

void Scheduler::finish(detail::RoutineEntry& entry, RoutineStatus status) {
    if (entry.root) {
        // Destroying the root is enough: a nested routine's frame is owned by a Routine object
        // inside the frame that awaits it.
        entry.root.destroy();
        entry.root = nullptr;
        entry.current = nullptr;
    }
    entry.finished = true;
    RoutineHandle::Control& control = controlOf(entry);
    control.status = status;
    // Handles may outlive the entry; with this pointer null, RoutineHandle::stop does nothing.
    control.entry = nullptr;
}

void Scheduler::cancel(detail::RoutineEntry& entry) {
    // A finished entry has no root, so a late cancel leaves its Done status unchanged.
    if (!entry.root) return;
    if (entry.running) {
        // Cancelled from inside its own nest: the frame is on the stack, so it is destroyed when it next
        // suspends.
        entry.cancelRequested = true;
        return;
    }
    finish(entry, RoutineStatus::Cancelled);
}

void Scheduler::stopAll(const Component& owner) {
    for (auto& e : routines_) {
        if (e->owner == &owner) cancel(*e);
    }
}

bool Scheduler::ready(const detail::RoutineEntry& e) const {
    switch (e.wait.kind) {
        // With until at 1.0 and a summed time of 0.99999998, the epsilon lets the wait end on this
        // frame.
        case detail::WaitKind::GameTime: return Time::time() + kTimeEpsilon >= e.wait.until;
        case detail::WaitKind::RealTime: return Time::realtimeSinceStartup() + kTimeEpsilon >= e.wait.until;
        case detail::WaitKind::Frame: return Time::frameCount() > e.wait.counter;
        case detail::WaitKind::While:
            // The condition is not called in the frame where the wait began, and an empty one
            // counts as over.
            return Time::frameCount() > e.wait.counter && !(e.wait.keepWaiting && e.wait.keepWaiting());
        // These waits end only in runFixedStep, which tests the counter itself.
        case detail::WaitKind::FixedStep: return false;
        case detail::WaitKind::None: return true;
    }
    return false;
}

void Scheduler::runFixedStep() {
    // Counted before the loop: a wait recorded at count 7 ends when this reaches 8, and a new wait
    // made during the pass records 8 and lasts until 9.
    ++fixedSteps_;
    // Only routines that exist now; one started by a resumed routine waits for its own turn.
    std::size_t n = routines_.size();
    for (std::size_t i = 0; i < n; ++i) {
        detail::RoutineEntry& e = *routines_[i];
        if (!e.root || e.finished) continue;
        if (!e.ownerLife || !e.ownerLife->alive) {
            finish(e, RoutineStatus::Cancelled);
            continue;
        }
        if (e.wait.kind == detail::WaitKind::FixedStep && fixedSteps_ > e.wait.counter) resume(e);
    }
}

void Scheduler::runFrame() {
    // The size is fixed up front, so a routine started during this pass is first checked on the
    // next frame.
    std::size_t n = routines_.size();
    for (std::size_t i = 0; i < n; ++i) {
        detail::RoutineEntry& e = *routines_[i];
        if (!e.root || e.finished) continue;
        if (!e.ownerLife || !e.ownerLife->alive) {
            finish(e, RoutineStatus::Cancelled);
            continue;
        }
        if (ready(e)) resume(e);
    }

    // Delayed calls due now, by due time then by order asked. A call may add or cancel others.
    double now = Time::time();
    std::vector<std::size_t> due;
    for (std::size_t i = 0; i < calls_.size(); ++i) {
        if (!calls_[i].cancelled && now + kTimeEpsilon >= calls_[i].due) due.push_back(i);
    }
    std::sort(due.begin(), due.end(), [&](std::size_t a, std::size_t b) {
        if (calls_[a].due != calls_[b].due) return calls_[a].due < calls_[b].due;
        return calls_[a].order < calls_[b].order;
    });
    // Indices and iterators can go stale when a call adds others, so each due call is remembered
    // by its unique order number and looked up again just before it runs.
    std::vector<std::uint64_t> dueOrders;
    for (std::size_t i : due) dueOrders.push_back(calls_[i].order);
    for (std::uint64_t order : dueOrders) {
        auto it = std::find_if(calls_.begin(), calls_.end(),
                               [&](const DelayedCall& c) { return c.order == order; });
        // An earlier call of this pass may have cancelled this one.
        if (it == calls_.end() || it->cancelled) continue;
        if (it->owner && (!it->ownerLife || !it->ownerLife->alive)) {
            it->cancelled = true;
            continue;
        }
        // Copied out because the call may add to calls_ and move the stored function while it is
        // running.
        std::function<void()> call = it->call;
        if (it->repeat > 0) {
            // Counted from the due time, not from now, so repeats don't drift: due at 2.0 with
            // repeat 0.5 and run at 2.03, it is next due at 2.5. It runs at most once a frame,
            // even when several periods have passed.
            it->due += it->repeat;
        } else {
            // Marked before the call runs, so isInvoking no longer counts it from inside the call.
            it->cancelled = true;
        }
        call();
    }
    std::erase_if(calls_, [](const DelayedCall& c) { return c.cancelled; });
}

void Scheduler::collect() {
    for (auto& e : routines_) {
        if (e->root && (!e->ownerLife || !e->ownerLife->alive) && !e->running)
            finish(*e, RoutineStatus::Cancelled);
    }
    // Entries whose frame is gone are dropped here; one still running keeps its root and stays.
    std::erase_if(routines_, [](const std::unique_ptr<detail::RoutineEntry>& e) { return !e->root; });
    std::erase_if(calls_, [](const DelayedCall& c) {
        return c.cancelled || (c.owner && (!c.ownerLife || !c.ownerLife->alive));
    });
}

void Scheduler::clear() {
    for (auto& e : routines_) {
        // finish also detaches the control blocks, so handles that outlive the scheduler don't
        // reach back into it.
        if (e->root) finish(*e, RoutineStatus::Cancelled);
    }
    routines_.clear();
    calls_.clear();
}

void Scheduler::invoke(const Component* owner, std::shared_ptr<detail::Liveness> ownerLife, std::string name,
                       double delaySeconds, double repeatSeconds, std::function<void()> call) {
    calls_.push_back(DelayedCall{owner, std::move(ownerLife), std::move(name),
                                 Time::time() + std::max(0.0, delaySeconds), repeatSeconds, std::move(call),
                                 nextCallOrder_++});
}

// A null name matches every call of the owner. Calls are only marked, because this may run from
// inside a call while runFrame is going through the list.
void Scheduler::cancelInvoke(const Component* owner, const std::string* name) {
    for (auto& c : calls_) {
        if (c.owner == owner && (!name || c.name == *name)) c.cancelled = true;
    }
}

bool Scheduler::isInvoking(const Component* owner, const std::string* name) const {
    return std::any_of(calls_.begin(), calls_.end(), [&](const DelayedCall& c) {
        return !c.cancelled && c.owner == owner && (!name || c.name == *name);
    });
}

// Counts entries that still have a frame, so finished ones waiting for collect are left out.
std::size_t Scheduler::activeRoutines() const {
    return static_cast<std::size_t>(
        std::count_if(routines_.begin(), routines_.end(), [](const auto& e) { return e->root != nullptr; }));
}

}  // namespace verdalis
