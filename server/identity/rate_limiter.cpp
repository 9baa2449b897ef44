#include "server/identity/rate_limiter.h"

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
    if (nowMs - window.startMs >= windowMs_) window = Window{nowMs, 0};
    if (window.count >= limit_) return false;
    ++window.count;
    return true;
}

}  // namespace verdalis::server
