#pragma once
// The one background thread on which every client of the hosted services does its network I/O. Work that
// must reach game code is posted back through MainThreadQueue::main(); nothing here touches game objects.
//
// The process's IoThread belongs to its runtime (services/runtime), which installs it as shared() and stops
// and joins it before main returns.

#include "engine/installed.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace verdalis::net {

class IoThread {
public:
    // The runtime's I/O thread; with none installed it says so on standard error and aborts.
    static IoThread& shared() { return *installed_; }
    // By the runtime: `io` becomes shared(); null uninstalls.
    static void install(IoThread* io) { installed_.set(io); }

    boost::asio::io_context& context() { return context_; }
    boost::asio::io_context::executor_type executor() { return context_.get_executor(); }

    // Lets the loop run what it still has (close handshakes, closing sockets) for up to `grace`, then stops
    // it and joins the thread. What is left pending is dropped when the IoThread is destroyed.
    void finish(std::chrono::milliseconds grace);
    // Stops the loop and joins the thread; pending handlers are dropped. Safe to call twice.
    void stop();

    IoThread();
    ~IoThread();
    IoThread(const IoThread&) = delete;
    IoThread& operator=(const IoThread&) = delete;

private:
    static inline Installed<IoThread> installed_{"the I/O thread"};

    boost::asio::io_context context_{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    std::mutex mutex_;
    std::condition_variable ranOut_;
    bool running_ = true;  // guarded by mutex_; false once the loop has returned
    std::thread thread_;
};

}  // namespace verdalis::net
