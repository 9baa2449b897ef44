#include "server/net/http_server.h"
#include "server/net/server_log.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>

namespace verdalis::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

// Connections held now, in total and per client address. A lease stands for one connection's place; its
// last copy gives the place back, wherever the connection ended up (a WebSocket service, an event stream).
class HttpServer::ConnectionCounts : public std::enable_shared_from_this<ConnectionCounts> {
public:
    ConnectionCounts(int total, int perAddress) : maxTotal_(total), maxPerAddress_(perAddress) {}

    ConnectionLease acquire(const std::string& address) {
        std::lock_guard lock(mutex_);
        if (total_ >= maxTotal_) return nullptr;
        int& mine = byAddress_[address];
        if (mine >= maxPerAddress_) {
            if (mine == 0) byAddress_.erase(address);
            return nullptr;
        }
        ++mine;
        ++total_;
        auto self = shared_from_this();
        return std::shared_ptr<const void>(new std::string(address), [self](const void* p) {
            auto* held = static_cast<const std::string*>(p);
            self->release(*held);
            delete held;
        });
    }

private:
    void release(const std::string& address) {
        std::lock_guard lock(mutex_);
        --total_;
        auto it = byAddress_.find(address);
        if (it != byAddress_.end() && --it->second <= 0) byAddress_.erase(it);
    }

    const int maxTotal_;
    const int maxPerAddress_;
    std::mutex mutex_;
    int total_ = 0;
    std::map<std::string, int> byAddress_;
};

// Replies handed out with `later` and not yet answered (or dropped). The server's loops must outlive every
// one of them: an answer posts to its connection's loop, and a dropped one ends the connection's coroutine
// there. A ticket stands for one; its release gives it back.
class HttpServer::OwedReplies : public std::enable_shared_from_this<OwedReplies> {
public:
    std::shared_ptr<void> ticket() {
        {
            std::lock_guard lock(mutex_);
            ++owed_;
        }
        auto self = shared_from_this();
        return std::shared_ptr<void>(nullptr, [self](void*) { self->release(); });
    }
    void waitForNone() {
        std::unique_lock lock(mutex_);
        none_.wait(lock, [this] { return owed_ == 0; });
    }

private:
    void release() {
        std::lock_guard lock(mutex_);
        if (--owed_ == 0) none_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable none_;
    std::size_t owed_ = 0;
};

bool operatorMayRead(const HttpRequest& request, const std::string& token) {
    boost::system::error_code ec;
    auto address = asio::ip::make_address(request.remoteAddress, ec);
    if (!ec && address.is_loopback()) return true;
    if (!ec && address.is_v6() && address.to_v6().is_v4_mapped() &&
        asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).is_loopback())
        return true;
    if (token.empty()) return false;
    const std::string expected = "Bearer " + token;
    std::string_view given = request.message[http::field::authorization];
    if (given.size() != expected.size()) return false;
    unsigned char difference = 0;  // every byte compared, so the time says nothing about where they differ
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

HttpServer::HttpServer(TransportSettings settings)
    : settings_(std::move(settings)),
      loops_(std::max(1, settings_.threads)),
      context_(1),
      acceptor_(context_),
      connections_(
          std::make_shared<ConnectionCounts>(settings_.maxConnections, settings_.maxConnectionsPerAddress)),
      owed_(std::make_shared<OwedReplies>()),
      workers_(settings_.workerThreads, settings_.maxQueuedJobs) {}

HttpServer::~HttpServer() {
    stop();
    loops_.stop();
    workers_.stop();
    // A reply still owed (a commit in flight) is answered into a stopped loop, where it is dropped with the
    // loop; the loops must be there until then.
    owed_->waitForNone();
}

void HttpServer::addRoute(std::string path, bool exact, std::string label, RouteHandler handler,
                          RouteWork work) {
    routes_.push_back(Route{std::move(path), exact, std::move(label), std::move(handler), work});
}

void HttpServer::addUpgradeHandler(std::string path, UpgradeHandler handler, asio::any_io_executor executor) {
    upgrades_[std::move(path)] = Upgrade{std::move(handler), std::move(executor)};
}

void HttpServer::addUpgradeHandler(std::string path, UpgradeHandler handler, EventLoops& loops) {
    upgrades_[std::move(path)] = Upgrade{std::move(handler), {}, &loops};
}

tcp::endpoint HttpServer::listen() {
    tcp::endpoint endpoint(asio::ip::make_address(settings_.host), settings_.port);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(asio::socket_base::max_listen_connections);
    asio::co_spawn(context_, acceptLoop(), asio::detached);
    return acceptor_.local_endpoint();
}

void HttpServer::run() {
    context_.run();
    loops_.stop();
}

void HttpServer::stop() {
    asio::post(context_, [this] {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
    });
    context_.stop();
}

asio::awaitable<void> HttpServer::acceptLoop() {
    asio::steady_timer pause(context_);
    for (;;) {
        // Straight onto the loop it will live on: its handlers run on that loop's thread alone.
        auto [ec, socket] = co_await acceptor_.async_accept(loops_.next(), kUseTuple);
        if (ec == asio::error::operation_aborted || !acceptor_.is_open()) co_return;
        if (ec) {
            // Out of descriptors (or another failure that accepting again at once would only repeat): wait a
            // moment for connections to close instead of spinning on the failing accept.
            bool noDescriptors = ec == asio::error::no_descriptors || ec.value() == ENFILE;
            pause.expires_after(std::chrono::milliseconds(noDescriptors ? 100 : 5));
            co_await pause.async_wait(kUseTuple);
            continue;
        }
        boost::system::error_code addressError;
        auto remote = socket.remote_endpoint(addressError);
        ConnectionLease lease = addressError ? nullptr : connections_->acquire(remote.address().to_string());
        if (!lease) {
            boost::system::error_code ignored;
            socket.close(ignored);
            continue;
        }
        socket.set_option(tcp::no_delay(true));
        auto executor = socket.get_executor();
        asio::co_spawn(executor, session(beast::tcp_stream(std::move(socket)), std::move(lease)),
                       asio::detached);
    }
}

const HttpServer::Route* HttpServer::findRoute(std::string_view path) const {
    const Route* best = nullptr;
    for (const auto& route : routes_) {
        bool match = route.exact ? path == route.path : path.substr(0, route.path.size()) == route.path;
        if (match && (!best || route.path.size() > best->path.size())) best = &route;
    }
    return best;
}

namespace {

// Runs a handler, or the part of it a quick route left for a worker; a failure answers 500.
template <typename Handler>
Reply runHandler(const Handler& handler, const std::string& label) {
    try {
        return handler();
    } catch (const std::exception& e) {
        serverLog("error", "handler failed", {{"route", label}, {"what", e.what()}});
        return errorReply(http::status::internal_server_error, "internal error");
    }
}

// Moves a connection onto `executor` (another io_context's, typically), on a new strand of it unless the
// executor's one thread serialises the connection already (an event loop's). The socket's descriptor changes
// hands; nothing may be pending on it. Nothing when the descriptor could not be moved; the connection is
// closed then.
std::optional<beast::tcp_stream> moveStream(beast::tcp_stream stream, const asio::any_io_executor& executor,
                                            bool ownStrand) {
    tcp::socket& socket = stream.socket();
    boost::system::error_code ec;
    const tcp::endpoint local = socket.local_endpoint(ec);
    if (ec) return std::nullopt;
    const auto descriptor = socket.release(ec);
    if (ec) return std::nullopt;
    tcp::socket moved(ownStrand ? asio::any_io_executor(asio::make_strand(executor)) : executor);
    moved.assign(local.protocol(), descriptor, ec);
    if (ec) {
        ::close(descriptor);
        return std::nullopt;
    }
    return beast::tcp_stream(std::move(moved));
}

}  // namespace

asio::awaitable<Reply> HttpServer::dispatch(const HttpRequest& request, std::string& label) {
    const Route* route = findRoute(request.path);
    if (!route) {
        label = "unknown";
        co_return errorReply(http::status::not_found, "no such endpoint");
    }
    label = route->label;
    auto handle = [route, &request] { return route->handler(request); };
    std::function<Reply()> onWorker = handle;
    if (route->work == RouteWork::quick) {
        Reply quick = runHandler(handle, label);
        if (!quick.onWorker) co_return quick;
        onWorker = std::move(quick.onWorker);
    }
    std::optional<Reply> reply =
        co_await workers_.run([&onWorker, &label] { return runHandler(onWorker, label); });
    if (!reply) {
        Reply busy = errorReply(http::status::service_unavailable,
                                "SERVER_BUSY: " + std::to_string(workers_.maxQueuedJobs()) +
                                    " requests are already waiting; try again shortly");
        busy.response.set(http::field::retry_after, "1");
        co_return busy;
    }
    co_return std::move(*reply);
}

namespace {
// The coroutine's resumption, held until the reply comes; a ticket of the replies owed, given back after the
// handler is gone (members go in reverse order).
template <typename Handler>
struct WaitingReply {
    std::shared_ptr<void> ticket;
    std::optional<Handler> handler;
};
}  // namespace

asio::awaitable<Reply> HttpServer::awaitLater(const std::function<void(std::function<void(Reply)>)>& later) {
    // The initiation holds plain pointers only: g++ 12 may destroy a temporary of a co_await expression
    // twice, harmless for these and not for a shared_ptr.
    OwedReplies* owed = owed_.get();
    auto* handOver = &later;
    Reply reply = co_await asio::async_initiate<decltype(asio::use_awaitable), void(Reply)>(
        [owed, handOver](auto handler) {
            using Handler = decltype(handler);
            auto waiting = std::make_shared<WaitingReply<Handler>>();
            waiting->ticket = owed->ticket();
            waiting->handler.emplace(std::move(handler));
            (*handOver)([waiting](Reply answer) {
                if (!waiting->handler) return;  // answered already
                Handler resume = std::move(*waiting->handler);
                waiting->handler.reset();
                // Resumed on the connection's own loop, whichever thread answered.
                auto executor = asio::get_associated_executor(resume);
                asio::post(executor, [resume = std::move(resume), answer = std::move(answer)]() mutable {
                    std::move(resume)(std::move(answer));
                });
            });
        },
        asio::use_awaitable);
    co_return reply;
}

namespace {

// Answers a request that could not be read and lets the connection close. The rest of what the client is
// still sending is read and dropped for a moment (at most kDrainBytes, kDrainMs): closing a socket with
// unread data resets the connection, and the reset can destroy the answer before the client reads it.
asio::awaitable<void> answerAndClose(beast::tcp_stream& stream, http::status status,
                                     std::string_view message) {
    constexpr std::size_t kDrainBytes = 4u * 1024u * 1024u;
    constexpr int kDrainMs = 1000;
    Reply reply = errorReply(status, message);
    reply.response.version(11);
    reply.response.keep_alive(false);
    reply.response.prepare_payload();
    auto [ec, n] = co_await http::async_write(stream, reply.response, kUseTuple);
    (void)n;
    if (ec) co_return;
    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream.expires_after(std::chrono::milliseconds(kDrainMs));
    std::array<char, 16 * 1024> sink;
    for (std::size_t drained = 0; drained < kDrainBytes;) {
        auto [rec, got] = co_await stream.async_read_some(asio::buffer(sink), kUseTuple);
        if (rec) break;
        drained += got;
    }
}

}  // namespace

asio::awaitable<void> HttpServer::session(beast::tcp_stream stream, ConnectionLease lease) {
    std::string remote;
    {
        boost::system::error_code ec;
        auto endpoint = stream.socket().remote_endpoint(ec);
        if (!ec) remote = endpoint.address().to_string();
    }
    beast::flat_buffer buffer;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(settings_.maxHeaderBytes));
        parser.body_limit(settings_.maxBodyBytes);
        stream.expires_after(std::chrono::milliseconds(settings_.idleTimeoutMs));
        auto [ec, bytes] = co_await http::async_read_header(stream, buffer, parser, kUseTuple);
        (void)bytes;
        if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == beast::error::timeout) break;
        if (ec == http::error::body_limit) {
            co_await answerAndClose(
                stream, http::status::payload_too_large,
                "request body larger than " + std::to_string(settings_.maxBodyBytes) + " bytes");
            break;
        }
        if (ec == http::error::header_limit) {
            co_await answerAndClose(stream, http::status::request_header_fields_too_large,
                                    "request headers too large");
            break;
        }
        if (ec) {
            if (ec.category() == make_error_code(http::error::bad_target).category()) {
                co_await answerAndClose(stream, http::status::bad_request, "malformed HTTP request");
            }
            break;
        }
        auto contentLength = parser.content_length();
        if (contentLength && *contentLength > settings_.maxBodyBytes) {
            co_await answerAndClose(
                stream, http::status::payload_too_large,
                "request body larger than " + std::to_string(settings_.maxBodyBytes) + " bytes");
            break;
        }
        if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
            http::response<http::empty_body> proceed{http::status::continue_, 11};
            auto [wec, wn] = co_await http::async_write(stream, proceed, kUseTuple);
            (void)wn;
            if (wec) break;
        }
        if (!parser.is_done()) {
            auto [bec, bn] = co_await http::async_read(stream, buffer, parser, kUseTuple);
            (void)bn;
            if (bec == http::error::body_limit) {
                co_await answerAndClose(
                    stream, http::status::payload_too_large,
                    "request body larger than " + std::to_string(settings_.maxBodyBytes) + " bytes");
                break;
            }
            if (bec) {
                if (bec.category() == make_error_code(http::error::bad_target).category()) {
                    co_await answerAndClose(stream, http::status::bad_request, "malformed HTTP request body");
                }
                break;
            }
        }
        HttpMessage message = parser.release();
        const auto started = std::chrono::steady_clock::now();
        std::string_view target = message.target();
        auto question = target.find('?');
        HttpRequest request{
            message, target.substr(0, question),
            question == std::string_view::npos ? std::string_view{} : target.substr(question + 1), remote,
            stream.get_executor()};

        if (beast::websocket::is_upgrade(message)) {
            auto upgrade = upgrades_.find(request.path);
            if (upgrade != upgrades_.end()) {
                metrics_.record("upgrade", 101, 0);
                stream.expires_never();
                const Upgrade& to = upgrade->second;
                if (to.loops) {
                    if (auto moved = moveStream(std::move(stream), to.loops->next(), false))
                        to.handler(std::move(*moved), std::move(message), std::move(lease));
                } else if (!to.executor) {
                    to.handler(std::move(stream), std::move(message), std::move(lease));
                } else if (auto moved = moveStream(std::move(stream), to.executor, true)) {
                    to.handler(std::move(*moved), std::move(message), std::move(lease));
                }
                co_return;
            }
        }

        std::string label;
        Reply reply = co_await dispatch(request, label);
        if (reply.later) {
            const auto later = std::move(reply.later);
            reply = co_await awaitLater(later);
        }
        if (reply.stream) {
            metrics_.record(label, 200, 0);
            stream.expires_never();
            co_await reply.stream(stream);
            break;
        }
        HttpResponse& response = reply.response;
        response.version(message.version());
        response.keep_alive(message.keep_alive());
        response.set(http::field::server, "verdalis-server");
        response.prepare_payload();
        metrics_.record(
            label, static_cast<int>(response.result_int()),
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
                .count());
        auto [wec, wn] = co_await http::async_write(stream, response, kUseTuple);
        (void)wn;
        if (wec || !response.keep_alive()) break;
    }
    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream.close();
}

}  // namespace verdalis::server
