// What Runtime::shutdown does with the work still in flight when main() tears the process down. Each test
// builds and shuts down a runtime of its own (one at a time, as in a process).

#include "services/runtime/runtime.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace verdalis;
using namespace std::chrono_literals;

namespace {

// Tasks still queued at shutdown, from the main thread and from the I/O thread, are dropped without running
// (what they would call back into is gone) and release what they hold before shutdown returns; then nothing
// is left installed for a late caller to reach.
TEST(Runtime, ShutdownDropsQueuedTasksUnrunReleasesWhatTheyHoldAndUninstallsAll) {
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    std::atomic<int> ran{0};
    services::Runtime runtime;
    EXPECT_EQ(MainThreadQueue::installed(), &runtime.queue());
    EXPECT_EQ(&net::IoThread::shared(), &runtime.io());
    EXPECT_EQ(&services::HttpClient::shared(), &runtime.http());
    MainThreadQueue::main().post([held, &ran] { ++ran; });
    boost::asio::post(net::IoThread::shared().context(), [held = std::move(held), &ran] {
        MainThreadQueue::main().post([held, &ran] { ++ran; });
    });
    while (runtime.queue().pending() < 2) std::this_thread::sleep_for(1ms);

    runtime.shutdown();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(MainThreadQueue::installed(), nullptr);
    runtime.shutdown();  // a second call does nothing
}

// I/O work still pending at shutdown (a close handshake, say) runs to its end within the grace, and shutdown
// returns as soon as there is no more; without grace it is dropped unrun, and what its handler held is
// released with the I/O context.
TEST(Runtime, PendingIoWorkFinishesWithinTheGraceAndIsDroppedWithout) {
    struct Case {
        const char* name;
        std::chrono::milliseconds grace;
        std::chrono::milliseconds due;  // when the pending work would run
        bool runs;
    };
    for (const Case& c :
         {Case{"due well within the grace", 60'000ms, 50ms, true}, Case{"no grace", 0ms, 60'000ms, false}}) {
        SCOPED_TRACE(c.name);
        auto held = std::make_shared<int>(0);
        std::weak_ptr<int> watch = held;
        std::atomic<bool> ran{false};
        services::Runtime runtime(services::Runtime::Options{c.grace});
        auto timer = std::make_shared<boost::asio::steady_timer>(runtime.io().context(), c.due);
        timer->async_wait([timer, held = std::move(held), &ran](boost::system::error_code) { ran = true; });
        timer.reset();
        runtime.shutdown();
        EXPECT_EQ(ran.load(), c.runs);
        EXPECT_TRUE(watch.expired());
    }
}

}  // namespace
