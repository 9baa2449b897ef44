#pragma once
// The one background thread on which every client of the hosted services does its network I/O. Work that
// must reach game code is posted back through MainThreadQueue::main(); nothing here touches game objects.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <memory>
#include <thread>

namespace verdalis::net {

class IoThread {
public:
    // Started on first use, joined at process exit (or by stop()).
    static IoThread& shared();

    boost::asio::io_context& context() { return context_; }
    boost::asio::io_context::executor_type executor() { return context_.get_executor(); }

    // Stops the loop and joins the thread; pending handlers are dropped. Safe to call twice.
    void stop();

    IoThread();
    ~IoThread();
    IoThread(const IoThread&) = delete;
    IoThread& operator=(const IoThread&) = delete;

private:
    boost::asio::io_context context_{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    std::thread thread_;
};

}  // namespace verdalis::net
