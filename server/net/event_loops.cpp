#include "server/net/event_loops.h"

#include <cassert>

namespace verdalis::server {

EventLoops::EventLoops(int threads) {
    assert(threads >= 1 && "event loops need at least one thread");
    for (int i = 0; i < threads; ++i) {
        // A concurrency hint of 1: one thread runs the context, so posts from that thread skip the lock.
        contexts_.push_back(std::make_unique<boost::asio::io_context>(1));
        guards_.push_back(boost::asio::make_work_guard(*contexts_.back()));
    }
    for (auto& context : contexts_) threads_.emplace_back([&io = *context] { io.run(); });
}

EventLoops::~EventLoops() { stop(); }

boost::asio::any_io_executor EventLoops::next() {
    return contexts_[next_.fetch_add(1, std::memory_order_relaxed) % contexts_.size()]->get_executor();
}

void EventLoops::stop() {
    for (auto& context : contexts_) context->stop();
    for (auto& thread : threads_)
        if (thread.joinable()) thread.join();
    guards_.clear();
}

}  // namespace verdalis::server
