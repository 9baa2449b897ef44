/*
 * Publishes each service through install() as soon as it is built; shutdown(), which the
 * destructor also runs, withdraws each shared pointer before freeing the object behind it.
 */
#include "services/runtime/runtime.h"

#include <cstdio>
#include <cstdlib>

namespace verdalis::services {

Runtime::Runtime(Options options) : options_(options) {
    if (MainThreadQueue::installed()) {
        std::fputs("verdalis: a second services::Runtime was built; a process has one, owned by main()\n",
                   stderr);
        std::abort();
    }
    queue_ = std::make_unique<MainThreadQueue>();
    MainThreadQueue::install(queue_.get());
    io_ = std::make_unique<net::IoThread>();
    net::IoThread::install(io_.get());
    http_ = std::make_unique<HttpClient>(*io_);
    HttpClient::install(http_.get());
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
    // A null queue_ marks a finished shutdown, so the queue is reset last and the destructor may
    // follow an explicit call.
    if (!queue_) return;
    http_->closeIdle();
    io_->finish(options_.closeGrace);
    queue_->discard();

    HttpClient::install(nullptr);
    net::IoThread::install(nullptr);
    http_.reset();
    io_.reset();  // its unrun handlers are destroyed here, and release what they held
    MainThreadQueue::install(nullptr);
    queue_.reset();
}

}  // namespace verdalis::services
