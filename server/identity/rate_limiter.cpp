/*
 * Holds two in-memory tables that decide whether an event for a key may go ahead: a counter per
 * fixed window, and a wait that grows with failures. Callers pass in the time, and a mutex per
 * object guards its table. For the back-off, attempt comes first, then failed or succeeded with
 * the outcome.
 */
#include "server/identity/rate_limiter.h"

#include <algorithm>

namespace verdalis::server {

bool RateLimiter::allow(const std::string& key, std::int64_t nowMs) {
    if (limit_ <= 0) return true;  // 0 switches the limit off
    std::lock_guard lock(mutex_);
    if (windows_.size() >= kMaxKeys) {
        for (auto it = windows_.begin(); it != windows_.end();) {
            it = nowMs - it->second.startMs >= windowMs_ ? windows_.erase(it) : std::next(it);
        }
        if (windows_.size() >= kMaxKeys) windows_.clear();
    }
    Window& window = windows_[key];
    // A new entry starts at 0, so with epoch times it is opened here as a window beginning now.
    if (nowMs - window.startMs >= windowMs_) window = Window{nowMs, 0};
    if (window.count >= limit_) return false;
    ++window.count;
    return true;
}

std::int64_t FailureBackoff::delayAfter(int failures) const {
    if (failures < free_) return 0;
    // With free_ at 5, failure 5 gives 1 s, failure 6 gives 2 s and failure 8 gives 8 s. The cap
    // of 30 keeps the shift within 64 bits.
    const int doublings = std::min(failures - free_, 30);
    return std::min<std::int64_t>(maxDelayMs_, std::int64_t{1000} << doublings);
}

std::int64_t FailureBackoff::attempt(const std::string& key, std::int64_t nowMs) {
    if (free_ <= 0) return 0;  // 0 switches the back-off off
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return 0;
    Entry& entry = it->second;
    // Taking the larger of the two keeps an entry from being forgotten while its wait still runs.
    if (nowMs - entry.lastFailureMs >= std::max(kForgetMs, maxDelayMs_)) {
        entries_.erase(it);
        return 0;
    }
    if (nowMs < entry.nextAttemptMs) return entry.nextAttemptMs - nowMs;
    // Moves the next attempt on before this one's outcome is known, so a parallel call sees the
    // wait.
    if (entry.failures >= free_) entry.nextAttemptMs = nowMs + delayAfter(entry.failures);
    return 0;
}

void FailureBackoff::failed(const std::string& key, std::int64_t nowMs) {
    if (free_ <= 0) return;
    std::lock_guard lock(mutex_);
    if (entries_.size() >= kMaxKeys && !entries_.contains(key)) {
        for (auto it = entries_.begin(); it != entries_.end();) {
            it = nowMs >= it->second.nextAttemptMs ? entries_.erase(it) : std::next(it);
        }
        if (entries_.size() >= kMaxKeys) entries_.clear();
    }
    Entry& entry = entries_[key];
    ++entry.failures;
    entry.lastFailureMs = nowMs;
    entry.nextAttemptMs = nowMs + delayAfter(entry.failures);
}

void FailureBackoff::succeeded(const std::string& key) {
    std::lock_guard lock(mutex_);
    entries_.erase(key);
}

}  // namespace verdalis::server
