#pragma once
// Fixed-window counters per key (a client address, an e-mail address): at most `limit` events per window.
// Kept in memory: a restart forgives, which is acceptable for abuse limits.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace verdalis::server {

class RateLimiter {
public:
    RateLimiter(int limit, std::int64_t windowMs) : limit_(limit), windowMs_(windowMs) {}

    // Counts one event for `key` at `nowMs`; false when the key has used up its window.
    bool allow(const std::string& key, std::int64_t nowMs);

    // Entries beyond this are dropped oldest-window-first so the table stays bounded.
    static constexpr std::size_t kMaxKeys = 100'000;

private:
    struct Window {
        std::int64_t startMs = 0;
        int count = 0;
    };
    int limit_;
    std::int64_t windowMs_;
    std::mutex mutex_;
    std::unordered_map<std::string, Window> windows_;
};

// Back-off after repeated failures per key (an account, a client address). The first `freeFailures` failures
// cost nothing, so an honest mistyping never waits; each further one doubles the wait before the next
// attempt, from one second up to `maxDelayMs`. A success clears the key; a key with no failure for an hour is
// forgotten. An attempt let through while failures are pending holds the key until it ends, so parallel
// guesses gain nothing.
class FailureBackoff {
public:
    FailureBackoff(int freeFailures, std::int64_t maxDelayMs)
        : free_(freeFailures), maxDelayMs_(maxDelayMs) {}

    // 0 when an attempt for `key` may go ahead at `nowMs`; otherwise the milliseconds still to wait.
    std::int64_t attempt(const std::string& key, std::int64_t nowMs);
    void failed(const std::string& key, std::int64_t nowMs);
    void succeeded(const std::string& key);

    static constexpr std::int64_t kForgetMs = 3600'000;
    static constexpr std::size_t kMaxKeys = RateLimiter::kMaxKeys;

private:
    struct Entry {
        int failures = 0;
        std::int64_t lastFailureMs = 0;
        std::int64_t nextAttemptMs = 0;
    };
    std::int64_t delayAfter(int failures) const;

    int free_;
    std::int64_t maxDelayMs_;
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace verdalis::server
