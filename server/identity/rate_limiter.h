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

}  // namespace verdalis::server
