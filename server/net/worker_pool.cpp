/*
 * Admits or refuses jobs by an atomic count alone, without a lock, and shuts the pool's threads
 * down.
 */
#include "server/net/worker_pool.h"

#include <cassert>

namespace verdalis::server {

WorkerPool::WorkerPool(int threads, std::size_t maxQueuedJobs)
    : threads_(static_cast<std::size_t>(threads)),
      maxQueuedJobs_(maxQueuedJobs),
      pool_(static_cast<std::size_t>(threads)) {
    assert(threads >= 1 && "a worker pool needs at least one thread");
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::stop() {
    pool_.stop();
    pool_.join();
}

bool WorkerPool::admit() {
    // With 4 threads and maxQueuedJobs 10 the limit is 14, so a 15th unfinished job is refused.
    const std::size_t limit = threads_ + maxQueuedJobs_;
    std::size_t admitted = admitted_.load(std::memory_order_relaxed);
    // A failed exchange reloads admitted, so the limit is tested again before each retry.
    do {
        if (admitted >= limit) {
            refused_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
    } while (!admitted_.compare_exchange_weak(admitted, admitted + 1, std::memory_order_relaxed));
    return true;
}

}  // namespace verdalis::server
