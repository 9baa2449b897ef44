/*
 * Passes control between nested routines and records what a suspended one waits for. Nested
 * routines share the top-level entry, whose current handle names the innermost frame to resume.
 * Awaiting a routine moves current to the child; the child's end moves it back to the parent, and
 * the end of the top-level one sets finished. The wait functions hold relative delays, which
 * suspendOn turns into deadlines.
 */
#include "engine/routine.h"

#include <exception>
#include <string>

#include "engine/log.h"
#include "engine/scheduler.h"
#include "engine/time.h"

namespace verdalis {

std::coroutine_handle<> Routine::promise_type::FinalAwaiter::await_suspend(
    std::coroutine_handle<promise_type> h) noexcept {
    promise_type& p = h.promise();
    if (p.parent) {
        if (p.entry) p.entry->current = p.parent;
        return p.parent;
    }
    // Only flagged here: the no-op handle returns control to Scheduler::resume, which reads the
    // flag and destroys the frame.
    if (p.entry) p.entry->finished = true;
    return std::noop_coroutine();
}

// The coroutine then goes on to its final suspend, so a parent awaiting a failed child continues
// as if it had returned.
void Routine::promise_type::unhandled_exception() {
    // A failing routine must not take the game down; it ends here and says why.
    try {
        throw;
    } catch (const std::exception& e) {
        Log::error(std::string("Routine ended by an exception: ") + e.what());
    } catch (...) {
        Log::error("Routine ended by an unknown exception");
    }
}

Routine& Routine::operator=(Routine&& o) noexcept {
    if (this != &o) {
        if (handle_) handle_.destroy();
        handle_ = o.handle_;
        o.handle_ = nullptr;
    }
    return *this;
}

Routine::~Routine() {
    if (handle_) handle_.destroy();
}

std::coroutine_handle<> Routine::await_suspend(std::coroutine_handle<> awaiting) noexcept {
    // The handle arrives without its type and is read back as a Routine's, so only a Routine may
    // await another.
    auto parent = Handle::from_address(awaiting.address());
    promise_type& child = handle_.promise();
    child.entry = parent.promise().entry;
    child.parent = awaiting;
    if (child.entry) child.entry->current = handle_;
    return handle_;
}

RoutineStatus RoutineHandle::status() const {
    if (!control_) return RoutineStatus::Done;
    return control_->status;
}

void RoutineHandle::stop() {
    if (control_ && control_->entry && control_->scheduler) control_->scheduler->cancel(*control_->entry);
}

void WaitAwaiter::suspendOn(detail::RoutinePromiseBase& promise, std::coroutine_handle<> self) noexcept {
    detail::RoutineEntry* entry = promise.entry;
    if (!entry) return;
    entry->current = self;
    entry->wait = std::move(wait);
    switch (entry->wait.kind) {
        // The delay counts from the await, not from the call that built it: seconds(2) awaited at
        // time 10 gives until = 12.
        case detail::WaitKind::GameTime: entry->wait.until += Time::time(); break;
        case detail::WaitKind::RealTime: entry->wait.until += Time::realtimeSinceStartup(); break;
        case detail::WaitKind::Frame:
        case detail::WaitKind::While: entry->wait.counter = Time::frameCount(); break;
        case detail::WaitKind::FixedStep:
            // During a fixed-step pass the count already includes that step, so a routine waiting
            // again resumes at the next one.
            entry->wait.counter = Scheduler::current() ? Scheduler::current()->fixedStepCount() : 0;
            break;
        case detail::WaitKind::None: break;
    }
}

WaitAwaiter seconds(float gameSeconds) {
    // Zero, negative and NaN delays become 0, which still suspends the routine until the scheduler
    // next checks it.
    return {detail::Wait{detail::WaitKind::GameTime, gameSeconds > 0 ? gameSeconds : 0.0, 0, {}}};
}
WaitAwaiter realSeconds(float realSecondsToWait) {
    return {detail::Wait{detail::WaitKind::RealTime, realSecondsToWait > 0 ? realSecondsToWait : 0.0, 0, {}}};
}
WaitAwaiter nextFrame() { return {detail::Wait{detail::WaitKind::Frame, 0, 0, {}}}; }
WaitAwaiter nextFixedStep() { return {detail::Wait{detail::WaitKind::FixedStep, 0, 0, {}}}; }
WaitAwaiter waitWhile(std::function<bool()> condition) {
    return {detail::Wait{detail::WaitKind::While, 0, 0, std::move(condition)}};
}
WaitAwaiter waitUntil(std::function<bool()> condition) {
    return waitWhile([c = std::move(condition)] { return !c(); });
}

}  // namespace verdalis
