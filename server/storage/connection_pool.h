#pragma once
// A few connections of a back end, each used by one caller at a time: a call takes the first idle one,
// looking from a different one each time, and waits for one only when all are busy.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace verdalis::server {

template <typename Connection>
class ConnectionPool {
public:
    void add(std::unique_ptr<Connection> connection) {
        slots_.push_back(std::make_unique<Slot>());
        slots_.back()->connection = std::move(connection);
    }
    bool empty() const { return slots_.empty(); }

    // Runs `use(connection)` on a connection of the pool, which must not be empty.
    template <typename Use>
    decltype(auto) with(Use&& use) {
        const std::size_t start = next_++ % slots_.size();
        Slot* slot = nullptr;
        std::unique_lock<std::mutex> lock;
        for (std::size_t i = 0; i < slots_.size() && !slot; ++i) {
            Slot* candidate = slots_[(start + i) % slots_.size()].get();
            lock = std::unique_lock(candidate->mutex, std::try_to_lock);
            if (lock.owns_lock()) slot = candidate;
        }
        if (!slot) {
            slot = slots_[start].get();
            lock = std::unique_lock(slot->mutex);
        }
        return use(*slot->connection);
    }

private:
    struct Slot {
        std::mutex mutex;
        std::unique_ptr<Connection> connection;
    };
    std::vector<std::unique_ptr<Slot>> slots_;
    std::atomic<unsigned> next_{0};
};

}  // namespace verdalis::server
