#pragma once
// Routines: multi-step work written as C++20 coroutines that wait for game time, real time, the next frame,
// the next fixed step or a condition. A routine belongs to a component and is resumed only by the engine's
// scheduler; it is destroyed (its locals too) when its owner dies or stops it. Inside a routine:
//
//     co_await seconds(0.1f);              // game time, resumes on the first frame at or after it
//     co_await realSeconds(1.0f);          // unscaled wall-clock (virtual in headless runs)
//     co_await nextFrame();
//     co_await nextFixedStep();            // right after the fixed updates of the next fixed step
//     co_await waitWhile([&] { return busy; });   // checked once a frame from the next frame on
//     co_await otherRoutine();             // runs a nested routine to its end
//
// A routine's state (running, waiting, done, cancelled) is visible through its RoutineHandle.

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>

namespace verdalis {

class Component;

enum class RoutineStatus { Running, Waiting, Done, Cancelled };

namespace detail {

enum class WaitKind { None, GameTime, RealTime, Frame, FixedStep, While };

struct RoutineEntry;

struct Wait {
    WaitKind kind = WaitKind::None;
    double until = 0;           // GameTime / RealTime: resume at or after this time
    std::uint64_t counter = 0;  // Frame / FixedStep: resume once the counter passes this value
    std::function<bool()> keepWaiting;
};

struct RoutinePromiseBase {
    RoutineEntry* entry = nullptr;   // the top-level routine this frame runs under (shared by nested ones)
    std::coroutine_handle<> parent;  // the routine awaiting this one, if nested
};

}  // namespace detail

// Coroutine return type. Owns its frame until handed to Component::startRoutine or awaited.
class Routine {
public:
    struct promise_type : detail::RoutinePromiseBase {
        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept;
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& o) noexcept : handle_(o.handle_) { o.handle_ = nullptr; }
    Routine& operator=(Routine&& o) noexcept;
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine();

    Handle release() {
        Handle h = handle_;
        handle_ = nullptr;
        return h;
    }

    // Awaiting a routine from inside another runs it as a nested step of the awaiting one.
    bool await_ready() const noexcept { return !handle_ || handle_.done(); }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept;
    void await_resume() const noexcept {}

private:
    Handle handle_ = nullptr;
};

// A view of a started routine. Copies share the same routine; stop() cancels it.
class RoutineHandle {
public:
    RoutineHandle() = default;
    RoutineStatus status() const;
    bool running() const { return status() == RoutineStatus::Running || status() == RoutineStatus::Waiting; }
    void stop();

    struct Control;  // shared with the scheduler

private:
    friend class Scheduler;
    explicit RoutineHandle(std::shared_ptr<Control> c) : control_(std::move(c)) {}
    std::shared_ptr<Control> control_;
};

// Awaitable that records a wait condition on the running routine.
struct WaitAwaiter {
    detail::Wait wait;
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) noexcept {
        suspendOn(h.promise(), h);
    }
    void await_resume() const noexcept {}
    void suspendOn(detail::RoutinePromiseBase& promise, std::coroutine_handle<> self) noexcept;
};

WaitAwaiter seconds(float gameSeconds);
WaitAwaiter realSeconds(float realSecondsToWait);
WaitAwaiter nextFrame();
WaitAwaiter nextFixedStep();
WaitAwaiter waitWhile(std::function<bool()> condition);
WaitAwaiter waitUntil(std::function<bool()> condition);

}  // namespace verdalis
