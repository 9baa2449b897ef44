#include "services/net/io_thread.h"

namespace verdalis::net {

IoThread& IoThread::shared() {
    static IoThread instance;
    return instance;
}

IoThread::IoThread() : guard_(boost::asio::make_work_guard(context_)) {
    thread_ = std::thread([this] { context_.run(); });
}

IoThread::~IoThread() { stop(); }

void IoThread::stop() {
    guard_.reset();
    context_.stop();
    if (thread_.joinable()) thread_.join();
}

}  // namespace verdalis::net
