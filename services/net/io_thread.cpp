#include "services/net/io_thread.h"

namespace verdalis::net {

IoThread::IoThread() : guard_(boost::asio::make_work_guard(context_)) {
    thread_ = std::thread([this] {
        context_.run();
        std::lock_guard lock(mutex_);
        running_ = false;
        ranOut_.notify_all();
    });
}

IoThread::~IoThread() { stop(); }

void IoThread::finish(std::chrono::milliseconds grace) {
    guard_.reset();
    {
        std::unique_lock lock(mutex_);
        ranOut_.wait_for(lock, grace, [this] { return !running_; });
    }
    stop();
}

void IoThread::stop() {
    guard_.reset();
    context_.stop();
    if (thread_.joinable()) thread_.join();
}

}  // namespace verdalis::net
