// What Runtime::shutdown does with the work still in flight when main() tears the process down. Each test
// builds and shuts down a runtime of its own (one at a time, as in a process).

#include "services/runtime/runtime.h"

#include "services/room/room_client.h"
#include "tests/services/room/scripted_peer.h"

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace verdalis;
using namespace std::chrono_literals;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using verdalis::testing::acceptAndAuthenticate;
using verdalis::testing::ScriptedPeer;
using verdalis::testing::Socket;
using verdalis::testing::WebSocket;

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

// A room client destroyed just before shutdown has asked its connection to close; whatever it queued still
// goes out first, then the close handshake. The peer reads nothing for a while, so that traffic is still being
// written when shutdown starts: the I/O thread is given the time to finish it, and the peer hears all of it
// and a clean close rather than a dropped socket.
TEST(Runtime, ARoomClientDestroyedJustBeforeShutdownStillSendsItsQueueAndClosesCleanly) {
    constexpr int kMessages = 800;  // 12 MB in all: more than loopback's socket buffers hold
    constexpr std::size_t kBytes = 15'000;
    std::atomic<std::size_t> heard{0};  // bytes
    std::atomic<bool> heardClose{false};
    auto peer = std::make_unique<ScriptedPeer>([&](Socket& s) {
        WebSocket ws(std::move(s));
        acceptAndAuthenticate(ws);
        std::this_thread::sleep_for(400ms);
        beast::flat_buffer buffer;
        beast::error_code ec;
        for (;;) {
            ws.read(buffer, ec);
            if (ec) break;
            heard += buffer.size();
            buffer.clear();
        }
        heardClose = ec == websocket::error::closed;
    });
    services::Runtime runtime;
    {
        services::RoomClientSettings s;
        s.port = peer->port();
        services::RoomClient client(s);
        ASSERT_TRUE(client.connect({"token", {{"userID", "u1"}}}));
        ASSERT_TRUE(services::pumpMainThreadUntil(
            [&] { return client.state() == services::RoomClientState::ConnectedToMaster; }, 5000ms));
        for (int i = 0; i < kMessages; ++i)
            client.setPlayerProperties({{"note", protocol::Value(std::string(kBytes, 'a' + i % 26))}});
    }
    runtime.shutdown();
    peer.reset();  // joins the peer's thread
    EXPECT_TRUE(heardClose);
    EXPECT_GE(heard.load(), kMessages * kBytes) << "everything queued before the client went";
}

}  // namespace
