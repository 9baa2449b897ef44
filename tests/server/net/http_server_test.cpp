// The transport in-process: route matching, body limits, metrics, the WebSocket seam that hands a
// connection to the handler registered for its path, and where handlers and upgraded connections run.

#include "server/net/http_server.h"
#include "tests/server/support/test_http.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace verdalis::server {
namespace {

namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using test::httpRequest;

// Runs a real server on a loopback port for each test. SetUp registers the routes, binds and
// starts the run thread. The tests act as clients from outside, reaching into the fixture only for
// the metrics and the held answers.
class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        TransportSettings settings;
        // Port 0 lets the system pick a free port, so test runs side by side do not collide;
        // listen() reports the one chosen.
        settings.port = 0;
        settings.threads = 2;
        // Kept small so that a test can stand right on the limit: a body of 64 bytes passes and
        // one of 65 is refused.
        settings.maxBodyBytes = 64;
        server = std::make_unique<HttpServer>(settings);
        server->addRoute("/a", true, "a",
                         [](const HttpRequest&) { return textReply(http::status::ok, "exact"); });
        server->addRoute("/a/", false, "prefix", [](const HttpRequest& r) {
            return textReply(http::status::ok,
                             "prefix " + std::string(r.path) + " ? " + std::string(r.query));
        });
        // Overlaps "/a/" on purpose: "/a/b/c" starts with both prefixes, and the answer shows
        // which route won.
        server->addRoute("/a/b/", false, "longer",
                         [](const HttpRequest&) { return textReply(http::status::ok, "longer"); });
        server->addRoute("/echo", true, "echo",
                         [](const HttpRequest& r) { return textReply(http::status::ok, r.message.body()); });
        // The return type is spelled out because a lambda that only throws would be deduced to
        // return void and would not fit a handler that returns a Reply.
        server->addRoute("/throw", true, "throw",
                         [](const HttpRequest&) -> Reply { throw std::runtime_error("boom"); });
        // Answered later, from the test's thread: the handler leaves its answer function in `held`, with the
        // request's body; a body of "drop" drops it unanswered.
        server->addRoute(
            "/later", true, "later",
            [this](const HttpRequest& r) {
                Reply reply;
                // The body is captured by copy because this function may run, and its answer be
                // given, when the request reference is no longer valid.
                reply.later = [this, body = r.message.body()](std::function<void(Reply)> answer) {
                    // Returning here destroys the answer function without a call, which is how the
                    // test produces a reply that never comes.
                    if (body == "drop") return;
                    // The server has two I/O threads, so several requests may be adding to `held`
                    // at once while the test's thread checks its size.
                    std::lock_guard lock(heldMutex);
                    held.emplace_back(body, std::move(answer));
                    heldChanged.notify_all();
                };
                return reply;
            },
            RouteWork::quick);
        // An echo service on the WebSocket seam, as the room and chat services plug in.
        server->addUpgradeHandler(
            "/v1/room", [](boost::beast::tcp_stream stream, HttpMessage request, ConnectionLease lease) {
                auto ws = std::make_shared<websocket::stream<boost::beast::tcp_stream>>(std::move(stream));
                std::thread([ws, request = std::move(request), lease = std::move(lease)] {
                    boost::system::error_code ec;
                    // The server has already read the upgrade request off the stream, so the
                    // handshake is completed from that message instead of reading it again.
                    ws->accept(request, ec);
                    boost::beast::flat_buffer buffer;
                    while (!ec) {
                        ws->read(buffer, ec);
                        if (ec) break;
                        // Sends the echo as the same kind of message, text or binary, as the one
                        // received.
                        ws->text(ws->got_text());
                        ws->write(buffer.data(), ec);
                        // A read appends to the buffer, so without this the second echo would
                        // repeat the first: after "a" and then "b" the client would get "ab".
                        buffer.consume(buffer.size());
                    }
                }).detach();
            });
        // Listening comes before the run thread starts, so the port is known and a client can
        // connect at once, even if the loop is not running yet.
        port = server->listen().port();
        thread = std::thread([this] { server->run(); });
    }
    void TearDown() override {
        // stop() has to come before the join, since the thread ends only when run() returns.
        server->stop();
        thread.join();
    }
    std::unique_ptr<HttpServer> server;
    std::thread thread;
    std::uint16_t port = 0;
    std::mutex heldMutex;
    std::condition_variable heldChanged;
    // Request bodies with their answer functions, in order of arrival; guarded by heldMutex while
    // requests come in.
    std::vector<std::pair<std::string, std::function<void(Reply)>>> held;
};

TEST_F(HttpServerTest, RoutesMatchExactlyOrByTheLongestPrefix) {
    struct Case {
        std::string target;
        int status;
        std::string body;
    };
    // "/ab" starts with "/a" but is neither equal to that exact route nor under the "/a/" prefix,
    // so it gets 404. A case with an empty body checks the status alone.
    const std::vector<Case> cases{
        {"/a", 200, "exact"},
        {"/a/x?y=1", 200, "prefix /a/x ? y=1"},
        {"/a/b/c", 200, "longer"},
        {"/ab", 404, ""},
        {"/", 404, ""},
        {"/throw", 500, ""},
    };
    for (const auto& c : cases) {
        auto answer = httpRequest(port, http::verb::get, c.target);
        EXPECT_EQ(answer.status, c.status) << c.target;
        if (!c.body.empty()) {
            EXPECT_EQ(answer.body, c.body) << c.target;
        }
    }
    // Requests are counted by the route's label, not by the path asked for. Only "/a/x?y=1" lands
    // on "prefix", since "/a/b/c" went to "longer", so its count is exactly 1.
    auto metrics = server->metrics().render();
    EXPECT_NE(metrics.find("verdalis_http_requests_total{route=\"prefix\",status=\"200\"} 1"),
              std::string::npos)
        << metrics;
    EXPECT_NE(metrics.find("verdalis_http_requests_total{route=\"throw\",status=\"500\"} 1"),
              std::string::npos)
        << metrics;
}

TEST_F(HttpServerTest, BodiesOverTheLimitAnswer413AndKeptAliveConnectionsServeManyRequests) {
    EXPECT_EQ(httpRequest(port, http::verb::post, "/echo", std::string(64, 'x')).status, 200);
    EXPECT_EQ(httpRequest(port, http::verb::post, "/echo", std::string(65, 'x')).status, 413);
    // All twenty requests use this one connection, and each sends its own number, so an answer
    // left over from an earlier request would show as a mismatch.
    test::TestConnection connection(port);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(connection.request(http::verb::post, "/echo", std::to_string(i)).body, std::to_string(i));
}

// Replies answered later from another thread, in the reverse of the order they were asked, each reach the
// connection that asked (connections spread over both loops), which then serves its next request; an answer
// dropped unanswered closes its connection.
TEST_F(HttpServerTest, RepliesAnsweredLaterFromAnotherThreadReachTheirOwnConnections) {
    constexpr int kClients = 6;
    std::vector<std::future<std::pair<std::string, std::string>>> clients;
    for (int c = 0; c < kClients; ++c) {
        // Each client needs a thread of its own because its first request blocks until the test
        // answers it, and all six must be waiting at the same time.
        clients.push_back(std::async(std::launch::async, [this, c] {
            test::TestConnection connection(port);
            std::string first =
                connection.request(http::verb::post, "/later", "client " + std::to_string(c)).body;
            return std::pair{first, connection.request(http::verb::post, "/echo", std::to_string(c)).body};
        }));
    }
    {
        std::unique_lock lock(heldMutex);
        // Answering starts only when all six requests are held, otherwise the reverse order would
        // mean nothing. The ten seconds turn a lost request into a failure instead of a hang.
        ASSERT_TRUE(
            heldChanged.wait_for(lock, std::chrono::seconds(10), [&] { return held.size() == kClients; }));
    }
    // `held` is in order of arrival, which need not be the order of the client numbers. Each
    // answer therefore repeats its request's body, so a reply sent to the wrong connection shows
    // up whatever the order was. The mutex is not taken because all six entries are in and the
    // next "/later" request follows the join.
    std::thread answering([&] {
        for (auto it = held.rbegin(); it != held.rend(); ++it)
            it->second(textReply(http::status::ok, "answer to " + it->first));
    });
    answering.join();
    for (int c = 0; c < kClients; ++c) {
        auto [first, next] = clients[static_cast<std::size_t>(c)].get();
        EXPECT_EQ(first, "answer to client " + std::to_string(c));
        EXPECT_EQ(next, std::to_string(c)) << "the connection goes on after a reply answered later";
    }
    // The client helper throws when the connection closes before a response arrives, so the
    // exception is the sign of the dropped answer.
    EXPECT_THROW(httpRequest(port, http::verb::post, "/later", "drop"), std::runtime_error);
}

TEST_F(HttpServerTest, AWebSocketUpgradeReachesTheHandlerOfItsPath) {
    boost::asio::io_context context;
    websocket::stream<boost::asio::ip::tcp::socket> ws(context);
    // Connects the TCP socket beneath the WebSocket stream; the handshake that follows only speaks
    // the protocol over it. All calls here are synchronous, so the context is never run.
    ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port});
    ws.handshake("127.0.0.1", "/v1/room");
    ws.write(boost::asio::buffer(std::string("hola")));
    boost::beast::flat_buffer buffer;
    ws.read(buffer);
    EXPECT_EQ(boost::beast::buffers_to_string(buffer.data()), "hola");
    ws.close(websocket::close_code::normal);

    websocket::stream<boost::asio::ip::tcp::socket> other(context);
    other.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port});
    boost::system::error_code ec;
    // The overload with an error code reports the refused upgrade in `ec`; the other one would
    // throw and end the test.
    other.handshake("127.0.0.1", "/v1/unknown", ec);
    EXPECT_TRUE(ec) << "an upgrade on a path without a handler is refused";
}

// Handlers that wait until the test opens the gate; `entered` counts those waiting.
class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        // The count only grows, so awaitEntered(n) means that n calls have arrived since the gate
        // was made, not that n are waiting now.
        ++entered_;
        // One condition variable serves both sides, handlers waiting for the opening and the test
        // waiting for arrivals, so everyone is woken and checks its own predicate.
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void awaitEntered(int n) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_ >= n; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        // The gate never closes again: a handler that arrives later passes straight through, and a
        // second open() changes nothing, which lets TearDown call it after a test already has.
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    bool open_ = false;
};

// One I/O thread, one worker and room for one more request behind it: the smallest server in which a
// blocking handler could stall everything else. Upgrades on "/v1/room" move to a separate context, as the
// realtime services do, and echo asynchronously there.
class OneThreadServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        TransportSettings settings;
        settings.port = 0;
        settings.threads = 1;
        settings.workerThreads = 1;
        // With one worker this leaves room for two jobs in all: the first "/hold" runs, the second
        // waits in the queue, and a third job is refused.
        settings.maxQueuedJobs = 1;
        server = std::make_unique<HttpServer>(settings);
        // Registered without RouteWork::quick, so it runs on the worker pool and blocks the single
        // worker, not the I/O thread.
        server->addRoute("/hold", true, "hold", [this](const HttpRequest&) {
            gate.wait();
            return textReply(http::status::ok, "held");
        });
        server->addRoute("/work", true, "work",
                         [](const HttpRequest&) { return textReply(http::status::ok, "done"); });
        server->addRoute(
            "/quick", true, "quick", [](const HttpRequest&) { return textReply(http::status::ok, "quick"); },
            RouteWork::quick);
        // A quick route that blocks: the fault the worker pool exists to keep away from the I/O thread.
        server->addRoute(
            "/stall", true, "stall",
            [this](const HttpRequest&) {
                gate.wait();
                return textReply(http::status::ok, "stalled");
            },
            RouteWork::quick);
        server->addUpgradeHandler(
            "/v1/room",
            [this](boost::beast::tcp_stream stream, HttpMessage request, ConnectionLease) {
                // Compares the address of the context behind the stream's executor with that of
                // `realtime`. It is stored before the echo is started, so the value is settled by
                // the time a client's handshake completes.
                onRealtimeContext =
                    &boost::asio::query(stream.get_executor(), boost::asio::execution::context) == &realtime;
                auto ws = std::make_shared<websocket::stream<boost::beast::tcp_stream>>(std::move(stream));
                // The coroutine outlives this handler, so it takes the shared pointer and the
                // request by value and keeps both in its own frame.
                boost::asio::co_spawn(ws->get_executor(), echo(ws, std::move(request)),
                                      boost::asio::detached);
            },
            realtime.get_executor());
        port = server->listen().port();
        thread = std::thread([this] { server->run(); });
        realtimeThread = std::thread([this] { realtime.run(); });
    }
    void TearDown() override {
        // Opened first because a test that failed early may have left a handler blocked, and then
        // the joins below would wait for it forever.
        gate.open();
        server->stop();
        thread.join();
        realtimeWork.reset();
        realtime.stop();
        realtimeThread.join();
    }
    static boost::asio::awaitable<void> echo(std::shared_ptr<websocket::stream<boost::beast::tcp_stream>> ws,
                                             HttpMessage request) {
        // Errors come back as the first element of a tuple instead of as exceptions, so a client
        // that leaves simply ends the loop.
        constexpr auto kTuple = boost::asio::as_tuple(boost::asio::use_awaitable);
        auto [ec] = co_await ws->async_accept(request, kTuple);
        boost::beast::flat_buffer buffer;
        while (!ec) {
            std::size_t n = 0;
            std::tie(ec, n) = co_await ws->async_read(buffer, kTuple);
            if (ec) break;
            std::tie(ec, n) = co_await ws->async_write(buffer.data(), kTuple);
            buffer.consume(buffer.size());
        }
    }

    Gate gate;
    boost::asio::io_context realtime;
    // Keeps realtime.run() from returning while there is no connection yet. It is declared after
    // `realtime` because it is built from it.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> realtimeWork =
        boost::asio::make_work_guard(realtime);
    // Atomic because it is written on the thread that runs the upgrade handler and read on the
    // test's thread.
    std::atomic<bool> onRealtimeContext{false};
    std::unique_ptr<HttpServer> server;
    std::thread thread, realtimeThread;
    std::uint16_t port = 0;
};

TEST_F(OneThreadServerTest, BusyWorkersLeaveTheIoThreadFreeAndAFullQueueAnswers503) {
    auto first = std::async(std::launch::async, [&] { return httpRequest(port, http::verb::get, "/hold"); });
    gate.awaitEntered(1);  // the only worker is taken
    // Sent only once the first request holds the worker, so this one must queue. A queued job
    // never reaches the gate, so the test polls the queue's length instead of calling
    // awaitEntered(2).
    auto second = std::async(std::launch::async, [&] { return httpRequest(port, http::verb::get, "/hold"); });
    while (server->workers().queuedJobs() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // The I/O thread still reads, answers quick routes and turns away work that has no room.
    EXPECT_EQ(httpRequest(port, http::verb::get, "/quick").body, "quick");
    auto refused = httpRequest(port, http::verb::get, "/work");
    EXPECT_EQ(refused.status, 503);
    EXPECT_NE(refused.json()["error"]["message"].get<std::string>().find("SERVER_BUSY"), std::string::npos)
        << refused.body;
    EXPECT_EQ(refused.header("retry-after"), "1");
    EXPECT_EQ(server->workers().refusedJobs(), 1u);

    gate.open();
    // Waiting for both answers first makes sure that the worker has finished with the queued job
    // before "/work" is asked again.
    EXPECT_EQ(first.get().body, "held");
    EXPECT_EQ(second.get().body, "held");
    EXPECT_EQ(httpRequest(port, http::verb::get, "/work").body, "done") << "the queue has room again";
    // The refused request is counted under its own route although its handler did not run; the
    // later success has a different status label and leaves this count at 1.
    EXPECT_NE(
        server->metrics().render().find("verdalis_http_requests_total{route=\"work\",status=\"503\"} 1"),
        std::string::npos);
}

TEST_F(OneThreadServerTest, AnUpgradedConnectionKeepsWorkingWhileTheHttpThreadIsStalled) {
    boost::asio::io_context client;
    websocket::stream<boost::asio::ip::tcp::socket> ws(client);
    ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port});
    // The upgrade has to be finished before the stall, because the only HTTP I/O thread is what
    // reads the request and hands the connection over.
    ws.handshake("127.0.0.1", "/v1/room");
    EXPECT_TRUE(onRealtimeContext) << "the connection was handed over on the context it was registered with";

    auto stalled =
        std::async(std::launch::async, [&] { return httpRequest(port, http::verb::get, "/stall"); });
    gate.awaitEntered(1);  // the only HTTP I/O thread is blocked inside the handler

    std::string sent = "tiro", received;
    boost::beast::flat_buffer buffer;
    // Asynchronous calls let run_for() put a bound on the exchange, where a blocking read could
    // hang. On an error `received` stays empty and the comparison below fails. run_for() returns
    // early once both operations are done.
    ws.async_write(boost::asio::buffer(sent), [&](boost::system::error_code ec, std::size_t) {
        if (ec) return;
        ws.async_read(buffer, [&](boost::system::error_code rec, std::size_t) {
            if (!rec) received = boost::beast::buffers_to_string(buffer.data());
        });
    });
    client.run_for(std::chrono::seconds(10));  // a bound for a hung echo, not a measure of speed
    EXPECT_EQ(received, sent);

    // Must come before stalled.get(), which would otherwise wait for a handler that is still
    // behind the gate.
    gate.open();
    EXPECT_EQ(stalled.get().body, "stalled");
}

// Connections from one address and in total are capped, WebSockets included: an upgraded connection keeps
// its place until it closes.
class CappedServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        TransportSettings settings;
        settings.port = 0;
        settings.threads = 2;
        settings.maxConnections = 4;
        settings.maxConnectionsPerAddress = 3;
        server = std::make_unique<HttpServer>(settings);
        server->addRoute("/a", true, "a",
                         [](const HttpRequest&) { return textReply(http::status::ok, "a"); });
        // Each upgraded connection is read on a thread of its own until its client goes. The threads are
        // joined before the server is destroyed: the sockets belong to the server's event loops, so closing
        // one after its loop is gone would touch freed memory.
        server->addUpgradeHandler(
            "/v1/room", [this](boost::beast::tcp_stream stream, HttpMessage request, ConnectionLease lease) {
                auto ws = std::make_shared<websocket::stream<boost::beast::tcp_stream>>(std::move(stream));
                // Upgrades may arrive on either of the two I/O threads, so adding to the vector
                // needs the lock.
                std::lock_guard hold(upgradedLock);
                // The lease moves into the thread's function and is destroyed when that function
                // ends, so the connection's place stays taken for as long as the read loop runs.
                upgraded.emplace_back([ws, request = std::move(request), lease = std::move(lease)] {
                    boost::system::error_code ec;
                    ws->accept(request, ec);
                    boost::beast::flat_buffer buffer;
                    while (!ec) ws->read(buffer, ec);
                });
            });
        port = server->listen().port();
        thread = std::thread([this] { server->run(); });
    }
    void TearDown() override {
        // The server's thread is joined before the vector is walked, so no upgrade handler can add
        // another thread during the loop.
        server->stop();
        thread.join();
        // The test's own WebSocket clients are gone by now, so each of these reads ends.
        std::lock_guard hold(upgradedLock);
        for (auto& t : upgraded) t.join();
    }

    // A connection from `from` (a loopback address) that asks for /a: the answer's status line, or "" when
    // the server closed it without one.
    struct Client {
        boost::asio::io_context context;
        boost::asio::ip::tcp::socket socket{context};
    };
    std::string askFrom(Client& c, const char* from) {
        c.socket.open(boost::asio::ip::tcp::v4());
        // Binding before connecting sets the source address the server sees, and port 0 leaves the
        // choice of source port to the system. This is how one machine plays several clients.
        c.socket.bind({boost::asio::ip::make_address(from), 0});
        c.socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
        std::string request = "GET /a HTTP/1.1\r\nHost: x\r\n\r\n";
        boost::system::error_code ec;
        // A refused connection may already be closed here, so a failed write must not throw; the
        // read that follows overwrites `ec` and decides the result.
        boost::asio::write(c.socket, boost::asio::buffer(request), ec);
        std::string answer(256, '\0');
        // A single read is enough, since only the start of the response is wanted and the line is
        // cut at the first line break.
        std::size_t n = c.socket.read_some(boost::asio::buffer(answer), ec);
        if (ec) return "";
        answer.resize(n);
        return answer.substr(0, answer.find("\r\n"));
    }
    std::unique_ptr<HttpServer> server;
    std::thread thread;
    std::uint16_t port = 0;
    std::mutex upgradedLock;
    std::vector<std::thread> upgraded;
};

TEST_F(CappedServerTest, WebSocketsAndHttpShareTheTotalAndPerAddressCaps) {
    boost::asio::io_context context;
    std::vector<std::unique_ptr<websocket::stream<boost::asio::ip::tcp::socket>>> sockets;
    for (int i = 0; i < 3; ++i) {
        sockets.push_back(std::make_unique<websocket::stream<boost::asio::ip::tcp::socket>>(context));
        sockets.back()->next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port});
        sockets.back()->handshake("127.0.0.1", "/v1/room");
    }
    Client sameAddress, otherAddress, third;
    // One place in total is still free at this point, so only the cap per address can be the cause
    // of this refusal.
    EXPECT_EQ(askFrom(sameAddress, "127.0.0.1"), "") << "a fourth connection from one address";
    // Takes the fourth and last place, and keeps it: `otherAddress` stays in scope with its socket
    // open, and HTTP/1.1 connections persist by default.
    EXPECT_EQ(askFrom(otherAddress, "127.0.0.2"), "HTTP/1.1 200 OK")
        << "another address has places of its own";
    // This address has no other connection, so here only the total can be the cause.
    EXPECT_EQ(askFrom(third, "127.0.0.3"), "")
        << "five connections, three of them upgraded, exceed the total";

    sockets.back()->close(websocket::close_code::normal);
    sockets.pop_back();
    bool answered = false;
    // The server gives the place back on its own thread some time after the client's close
    // returns, so the test retries, sleeping up to about a second in all. Each attempt uses a new
    // Client because a refused socket cannot be used again.
    for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
        Client again;
        answered = askFrom(again, "127.0.0.1") == "HTTP/1.1 200 OK";
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(answered) << "a closed WebSocket gives its place back";
}

TEST(OperatorPages, MetricsAreForLoopbackOrTheOperatorsToken) {
    struct Case {
        const char* remote;
        const char* authorization;  // "" for none
        const char* token;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1", "", "", true},
        {"127.5.6.7", "", "", true},
        {"::1", "", "", true},
        {"::ffff:127.0.0.1", "", "", true},
        {"203.0.113.5", "", "", false},
        {"203.0.113.5", "Bearer s3cret", "", false},
        {"203.0.113.5", "Bearer s3cret", "s3cret", true},
        {"203.0.113.5", "Bearer s3cres", "s3cret", false},
        {"203.0.113.5", "Bearer s3cret-and-more", "s3cret", false},
        {"203.0.113.5", "s3cret", "s3cret", false},
        {"::ffff:203.0.113.5", "", "", false},
    };
    for (const Case& c : cases) {
        // Names the address and the header in a failure's output, since every row runs through the
        // same expectation.
        SCOPED_TRACE(std::string(c.remote) + " / " + c.authorization);
        HttpMessage message;
        // Rows without a credential leave the header out altogether instead of sending a blank
        // one.
        if (*c.authorization) message.set(http::field::authorization, c.authorization);
        HttpRequest request{message, "/metrics", "", c.remote, {}};
        EXPECT_EQ(operatorMayRead(request, c.token), c.allowed);
    }
}

}  // namespace
}  // namespace verdalis::server
