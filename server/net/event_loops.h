#pragma once
// A fixed set of threads, each running an io_context of its own. A connection placed on one loop stays on
// that thread for its life: its handlers run one at a time without a strand, and what one of its handlers
// posts to it (or to another connection of the same loop) takes no lock. Loops are handed out in turn.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace verdalis::server {

class EventLoops {
public:
    // threads >= 1. The threads start at once and run until stop() (or destruction).
    explicit EventLoops(int threads);
    // Stops the loops and joins their threads.
    ~EventLoops();
    EventLoops(const EventLoops&) = delete;
    EventLoops& operator=(const EventLoops&) = delete;

    // The next loop's executor, in turn; callable from any thread.
    boost::asio::any_io_executor next();
    // Loop `i`'s executor (i < size()).
    boost::asio::any_io_executor executor(std::size_t i) { return contexts_[i]->get_executor(); }
    std::size_t size() const { return contexts_.size(); }
    // Stops every loop (handlers not yet run are dropped) and joins the threads. Safe to call more than once.
    void stop();

private:
    using Guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
    std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
    std::vector<Guard> guards_;
    std::vector<std::thread> threads_;
    std::atomic<std::size_t> next_{0};
};

}  // namespace verdalis::server
