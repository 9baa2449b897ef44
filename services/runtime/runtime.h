#pragma once
// What a process that talks to the hosted services runs on: the main-thread queue, the one I/O thread and the
// shared HTTP client. main() owns exactly one Runtime, built before anything posts or sends and torn down
// before main returns, so no static destructor ever runs while the I/O thread can still touch what it frees.
//
// It builds them in that order and installs each where the lower layers look for it
// (MainThreadQueue::main(), net::IoThread::shared(), HttpClient::shared()). shutdown() takes them down in
// reverse, explicitly:
// 1. clients closed: the HTTP client's idle connections are closed, and the I/O thread is given `closeGrace`
//    to finish what clients destroyed earlier asked for (a room or chat connection's close handshake);
// 2. the I/O thread is stopped and joined: from here on no other thread posts;
// 3. the queue is emptied without running its tasks (what they would call back into is gone), while the
//    I/O context still exists, since a task may own a connection whose sockets and timers belong to it;
// 4. everything is uninstalled and freed: the HTTP client, the I/O thread with the handlers it never ran,
//    the queue last.
// Clients of the services (room, chat, identity, database, documents) are destroyed before the runtime.

#include "engine/main_thread_queue.h"
#include "services/http/http_client.h"
#include "services/net/io_thread.h"

#include <chrono>
#include <memory>

namespace verdalis::services {

class Runtime {
public:
    struct Options {
        // Longer than a realtime connection's own close time-out (1 s), so a close handshake started by a
        // client destroyed just before shutdown ends on its own.
        std::chrono::milliseconds closeGrace{1200};
    };

    // Only one Runtime may exist at a time; a second one aborts.
    Runtime() : Runtime(Options{}) {}
    explicit Runtime(Options options);
    // Shuts down if shutdown() has not been called.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The teardown described above. Call it from the main thread; a second call does nothing.
    void shutdown();

    MainThreadQueue& queue() { return *queue_; }
    net::IoThread& io() { return *io_; }
    HttpClient& http() { return *http_; }

private:
    Options options_;
    std::unique_ptr<MainThreadQueue> queue_;
    std::unique_ptr<net::IoThread> io_;
    std::unique_ptr<HttpClient> http_;
};

}  // namespace verdalis::services
