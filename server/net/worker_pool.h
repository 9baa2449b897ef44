#pragma once
// Threads for the work a request may block on (SQLite writes and their fsync, Argon2id hashes, calls to
// identity providers), so that the I/O threads only ever wait on sockets. A coroutine hands a job over with
// run() and resumes on its own executor with the job's result.
//
// The queue is bounded: when maxQueuedJobs jobs already wait for a free worker, run() answers nothing at once
// and the job is not run; the transport turns that into 503. Jobs being run do not count against the bound.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace verdalis::server {

class WorkerPool {
public:
    // threads >= 1; maxQueuedJobs >= 0 (0: a job is refused unless a worker is about to take it).
    WorkerPool(int threads, std::size_t maxQueuedJobs);
    // Stops and joins; see stop().
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs `job()` on a worker. The awaiting coroutine resumes on its own executor with the result, or with
    // nothing (job not run) when the queue is full. An exception thrown by the job is rethrown to the caller.
    // `job` is moved into the call and lives until it has run.
    template <typename Job>
    boost::asio::awaitable<std::optional<std::invoke_result_t<Job&>>> run(Job job);

    // Jobs not yet started are dropped (their callers never resume); running ones finish, and stop() waits
    // for them. Anything a running job touches must outlive this call. Safe to call more than once.
    void stop();

    // Jobs waiting for a free worker now, and jobs refused since start.
    std::size_t queuedJobs() const {
        std::size_t admitted = admitted_.load(std::memory_order_relaxed);
        return admitted > threads_ ? admitted - threads_ : 0;
    }
    std::uint64_t refusedJobs() const { return refused_.load(std::memory_order_relaxed); }
    std::size_t maxQueuedJobs() const { return maxQueuedJobs_; }

private:
    // Takes a place among the admitted jobs; false (counted as refused) when the queue is full.
    bool admit();

    const std::size_t threads_;
    const std::size_t maxQueuedJobs_;
    // Jobs admitted and not finished: being run or waiting. At most threads_ + maxQueuedJobs_.
    std::atomic<std::size_t> admitted_{0};
    std::atomic<std::uint64_t> refused_{0};
    boost::asio::thread_pool pool_;
};

template <typename Job>
boost::asio::awaitable<std::optional<std::invoke_result_t<Job&>>> WorkerPool::run(Job job) {
    using Result = std::invoke_result_t<Job&>;
    if (!admit()) co_return std::nullopt;
    // The caller's frame (and `job` in it) stays suspended until the worker's coroutine has finished.
    Result result = co_await boost::asio::co_spawn(
        pool_,
        [this, &job]() -> boost::asio::awaitable<Result> {
            struct Finished {
                std::atomic<std::size_t>& admitted;
                ~Finished() { admitted.fetch_sub(1, std::memory_order_relaxed); }
            } finished{admitted_};
            co_return job();
        },
        boost::asio::use_awaitable);
    co_return std::optional<Result>(std::move(result));
}

}  // namespace verdalis::server
