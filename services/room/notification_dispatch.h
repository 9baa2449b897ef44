#pragma once
// How room and chat clients hand notifications to game code. The default posts each one to the engine's
// MainThreadQueue, which runs them on the main thread between frames, one at a time. Tests without an engine
// pump that queue with pumpMainThreadUntil; load drivers may run notifications inline on the I/O thread.

#include <chrono>
#include <functional>

namespace verdalis::services {

using NotificationDispatch = std::function<void(std::function<void()>)>;

// Posts to MainThreadQueue::main().
NotificationDispatch mainThreadDispatch();
// Runs the notification at once on the I/O thread (the caller must make its callbacks thread-safe).
NotificationDispatch inlineDispatch();

// Drains MainThreadQueue::main() on the calling thread until done() is true or the time-out passes; returns
// done(). For tests and tools that have no engine loop; call it from the one thread acting as main thread.
bool pumpMainThreadUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// Drains for the given time (to check that something does not happen).
void pumpMainThreadFor(std::chrono::milliseconds duration);

}  // namespace verdalis::services
