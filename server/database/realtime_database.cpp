#include "server/database/realtime_database.h"

#include "server/database/access_rules.h"
#include "server/database/coin_ledger.h"
#include "server/database/record_shapes.h"
#include "server/database/tree_path.h"
#include "server/net/server_log.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <chrono>

namespace verdalis::server {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using json = nlohmann::json;

namespace {

Reply valueReply(http::status status, const std::optional<json>& value) {
    Reply reply =
        textReply(status, value ? value->dump(-1, ' ', false, json::error_handler_t::replace) : "null",
                  "application/json");
    reply.response.set(http::field::etag, etagOf(value));
    return reply;
}

std::string_view unquote(std::string_view tag) {
    if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"') return tag.substr(1, tag.size() - 2);
    return tag;
}

}  // namespace

RealtimeDatabase::RealtimeDatabase(Storage& storage, IdTokenVerifier verifier, DatabaseSettings settings,
                                   WriteQuota* quota)
    : storage_(storage), verifier_(std::move(verifier)), settings_(settings), quota_(quota) {
    hub_.followOtherServers(storage_);
}

namespace {
// Takes a write's bytes from the caller's hour; the 429 to answer when they do not fit.
std::optional<Reply> overQuota(WriteQuota* quota, const std::string& uid, std::size_t bytes) {
    std::int64_t retryAfter = 0;
    if (!quota || quota->take(uid, bytes, steadyNowMs(), retryAfter)) return std::nullopt;
    return tooManyRequests("QUOTA_EXCEEDED: this player has written " +
                               std::to_string(quota->bytesPerHour()) + " bytes this hour; try again in " +
                               std::to_string(retryAfter) + " s",
                           retryAfter);
}
}  // namespace

void RealtimeDatabase::registerRoutes(HttpServer& server) {
    server.addRoute(
        "/db/", false, "db", [this](const HttpRequest& r) { return handle(r); }, RouteWork::quick);
}

namespace {
// Bodies parsed on an I/O thread at most this long; a longer one is parsed on a worker.
constexpr std::size_t kInlineBodyBytes = 16 * 1024;

// `rest` run now when already on a worker, or handed to one from an I/O thread.
Reply onWorker(bool onIoThread, std::function<Reply()> rest) {
    if (!onIoThread) return rest();
    Reply reply;
    reply.onWorker = std::move(rest);
    return reply;
}
}  // namespace

// Registered as a quick route: the request starts on its I/O thread. Half a hot node's traffic is reads and
// stale conditional writes, which a back end that reads at once answers there without the two thread
// hand-offs of a worker. A write's transaction is handed to the storage's committer from there too, and its
// reply posted back when the group is durable, so a write costs no worker either. What would block goes to a
// worker: an event stream (whose first read is a transaction), a long body's parse, and on a back end whose
// reads may wait, every read, the stale check of a conditional write among them.
Reply RealtimeDatabase::handle(const HttpRequest& request) {
    const auto method = request.method();
    const bool readsAtOnce = storage_.readsTreeAtOnce();
    const bool mayAnswerHere =
        method == http::verb::get
            ? readsAtOnce &&
                  request.header(http::field::accept).find("text/event-stream") == std::string_view::npos
            : readsAtOnce || request.header(http::field::if_match).empty();
    if (!mayAnswerHere) return onWorker(true, [this, &request] { return answer(request, false); });
    return answer(request, true);
}

Reply RealtimeDatabase::answer(const HttpRequest& request, bool onIoThread) {
    std::string error;
    auto path = parseTreePath(request.path, error);
    if (!path) return errorReply(http::status::bad_request, error);
    std::string uid;
    if (auto token = bearerToken(request); !token.empty()) uid = verifier_(token).value_or("");
    if (uid.empty())
        return errorReply(http::status::unauthorized, "sign in first: a valid id token is required");
    switch (request.method()) {
        case http::verb::get: return get(request, *path, uid, onIoThread);
        case http::verb::put: {
            if (auto refused = overQuota(quota_, uid, request.message.body().size()))
                return std::move(*refused);
            if (onIoThread && request.message.body().size() > kInlineBodyBytes) {
                return onWorker(true, [this, &request, path = std::move(*path), uid = std::move(uid)] {
                    return put(request, path, uid);
                });
            }
            return put(request, *path, uid);
        }
        case http::verb::delete_: return write(request, *path, uid, nullptr);
        default: return errorReply(http::status::method_not_allowed, "use GET, PUT or DELETE");
    }
}

Reply RealtimeDatabase::put(const HttpRequest& request, const TreePath& path, const std::string& uid) {
    json value = json::parse(request.message.body(), nullptr, false);
    if (value.is_discarded()) return errorReply(http::status::bad_request, "the body is not valid JSON");
    return write(request, path, uid, std::move(value));
}

Reply RealtimeDatabase::get(const HttpRequest& request, const TreePath& path, const std::string& uid,
                            bool onIoThread) {
    const bool streamed =
        request.header(http::field::accept).find("text/event-stream") != std::string_view::npos;
    AccessDecision read = streamed ? checkStream(uid, path) : checkRead(uid, path);
    if (!read.allowed) return errorReply(http::status::forbidden, read.reason);
    if (streamed)
        return onWorker(onIoThread, [this, path, &request] { return stream(path, request.executor); });
    return valueReply(http::status::ok, visibleTo(uid, path, withoutInvalidKeys(storage_.readTree(path))));
}

Reply RealtimeDatabase::write(const HttpRequest& request, const TreePath& path, const std::string& uid,
                              json value) {
    std::string error = normalizeTreeValue(value, path.size());
    if (!error.empty()) return errorReply(http::status::bad_request, error);
    if (path.empty() && !value.is_null() && !value.is_object()) {
        return errorReply(http::status::bad_request, "the root holds an object");
    }
    std::string_view ifMatch = request.header(http::field::if_match);
    // A stale tag is answered from a plain read, without waiting for the write lock: under contention most
    // conditional writes are stale, and the winner's commit need not queue behind them.
    if (!ifMatch.empty() && checkRead(uid, path).allowed) {
        std::optional<json> seen = visibleTo(uid, path, withoutInvalidKeys(storage_.readTree(path)));
        if (unquote(ifMatch) != unquote(etagOf(seen)))
            return valueReply(http::status::precondition_failed, seen);
    }
    return commitLater(path, uid, std::move(value), ifMatch);
}

namespace {
// One client's write as a transaction: the conditions again under the write lock, then the write, and what
// to answer once it is durable. Lives until its reply is sent (shared by the transaction's callbacks).
struct PendingWrite {
    TreePath path;
    std::string uid;
    json value;
    std::string ifMatch;
    enum class Outcome { written, conflict, denied, invalid } outcome = Outcome::written;
    std::optional<json> current;
    std::string reason;

    // Tags are those of what the caller is shown (visibleTo), so a tag from the caller's own read matches.
    std::optional<json> shown(const std::optional<json>& stored) const {
        return visibleTo(uid, path, stored);
    }

    void run(TreeTransaction& tx) {
        current = withoutInvalidKeys(tx.read(path));
        if (!ifMatch.empty() && unquote(ifMatch) != unquote(etagOf(shown(current)))) {
            outcome = checkRead(uid, path).allowed ? Outcome::conflict : Outcome::denied;
            reason = "no rule allows reading here";
            return;
        }
        keepPrivateMembers(uid, path, current, value);
        AccessDecision decision = checkWrite(uid, path, current, value, tx);
        if (!decision.allowed) {
            outcome = Outcome::denied;
            reason = decision.reason;
            return;
        }
        reason = checkRecordShapes(path, value, tx);
        if (!reason.empty()) {
            outcome = Outcome::invalid;
            return;
        }
        reason = checkBalanceFloors(path, value, tx);
        if (reason.empty()) reason = applyCoinRules(uid, path, value, tx);
        if (!reason.empty()) {
            outcome = Outcome::denied;
            return;
        }
        recordFriendRequests(uid, path, value, tx);
        tx.write(path, value);
        ChangeHub::share(tx, path, value);
    }

    Reply reply() const {
        switch (outcome) {
            case Outcome::denied: return errorReply(http::status::forbidden, reason);
            case Outcome::invalid: return errorReply(http::status::bad_request, reason);
            case Outcome::conflict: return valueReply(http::status::precondition_failed, shown(current));
            case Outcome::written: break;
        }
        return valueReply(http::status::ok,
                          shown(value.is_null() ? std::nullopt : std::optional<json>(value)));
    }
};
}  // namespace

Reply RealtimeDatabase::commitLater(const TreePath& path, const std::string& uid, json value,
                                    std::string_view ifMatch) {
    auto pending = std::make_shared<PendingWrite>();
    pending->path = path;
    pending->uid = uid;
    pending->value = std::move(value);
    pending->ifMatch = std::string(ifMatch);
    Reply reply;
    reply.later = [this, pending](std::function<void(Reply)> answer) {
        // The change is published from the commit's callback, which the storage runs in commit order, so
        // the streams see the changes in the order they were committed even when commits are grouped. The
        // reply is sent only once the group is durable: a 412 shows a value no crash can take back.
        storage_.startTreeTransaction(
            [pending](TreeTransaction& tx) { pending->run(tx); },
            [this, pending] {
                if (pending->outcome == PendingWrite::Outcome::written)
                    hub_.publish(pending->path, pending->value);
            },
            [pending, answer = std::move(answer)](std::exception_ptr error) {
                if (!error) return answer(pending->reply());
                std::string what = "unknown error";
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    what = e.what();
                } catch (...) {
                }
                serverLog("error", "database write failed", {{"route", "db"}, {"what", what}});
                answer(errorReply(http::status::internal_server_error, "internal error"));
            });
    };
    return reply;
}

namespace {
// Passes reads and writes on to the real transaction and remembers the writes, for publishing after commit.
class RecordingTransaction final : public TreeTransaction {
public:
    explicit RecordingTransaction(TreeTransaction& inner) : inner_(inner) {}
    std::optional<json> read(const TreePath& path) override { return inner_.read(path); }
    void write(const TreePath& path, const json& value) override {
        inner_.write(path, value);
        writes.emplace_back(path, value);
    }
    std::vector<std::pair<TreePath, json>> writes;

private:
    TreeTransaction& inner_;
};
}  // namespace

void RealtimeDatabase::recordMatch(const MatchNote& note) {
    storage_.runTreeTransaction([&](TreeTransaction& tx) { recordMatchNote(note, tx); });
}

void RealtimeDatabase::runServerTransaction(const std::function<void(TreeTransaction&)>& body) {
    std::vector<std::pair<TreePath, json>> written;
    // Published from the commit callback, in commit order with the clients' writes.
    storage_.runTreeTransaction(
        [&](TreeTransaction& tx) {
            RecordingTransaction recording(tx);
            body(recording);
            for (const auto& [changed, value] : recording.writes) ChangeHub::share(tx, changed, value);
            written = std::move(recording.writes);
        },
        [&] {
            for (const auto& [path, value] : written) hub_.publish(path, value);
        });
}

Reply RealtimeDatabase::stream(const TreePath& path, const boost::asio::any_io_executor& executor) {
    if (hub_.subscriberCount() >= settings_.maxStreams) {
        return errorReply(http::status::service_unavailable, "too many open streams");
    }
    // The first value is read here, on a worker: the stream's coroutine runs on an I/O thread and must not
    // wait for storage. Changes committed from now on queue on the subscriber until the coroutine sends them.
    struct Subscription {
        explicit Subscription(ChangeHub& h) : hub(h) {}
        ~Subscription() {
            if (subscriber) hub.unsubscribe(subscriber);
        }
        ChangeHub& hub;
        std::shared_ptr<ChangeHub::Subscriber> subscriber;
        std::optional<json> initial;
    };
    auto held = std::make_shared<Subscription>(hub_);
    // Read as a transaction of its own and subscribed in its commit callback: the stream then starts from
    // the value left by the changes committed before it and is sent every change committed after it.
    storage_.runTreeTransaction(
        [&](TreeTransaction& tx) { held->initial = withoutInvalidKeys(tx.read(path)); },
        [&] { held->subscriber = hub_.subscribe(path, executor); });
    Reply reply;
    reply.stream = [this, held](boost::beast::tcp_stream& stream) -> asio::awaitable<void> {
        constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
        const std::shared_ptr<Subscription> subscription =
            held;  // the frame's own, whatever the closure does
        const std::shared_ptr<ChangeHub::Subscriber>& subscriber = subscription->subscriber;
        const std::optional<json>& initial = subscription->initial;
        std::string text =
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\nConnection: "
            "close\r\n"
            "Server: verdalis-server\r\n\r\n" +
            ChangeHub::putEvent("/", initial ? *initial : json(nullptr));
        const auto writeTimeout = std::chrono::seconds(30);  // a client that stops reading is dropped
        stream.expires_after(writeTimeout);
        auto [ec, n] = co_await asio::async_write(stream, asio::buffer(text), kTuple);
        (void)n;
        stream.expires_never();
        if (ec) co_return;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(settings_.maxStreamSeconds);
        for (;;) {
            std::string batch;
            bool overflowed = false;
            {
                std::lock_guard lock(subscriber->mutex);
                for (auto& event : subscriber->events) batch += event;
                subscriber->events.clear();
                subscriber->queuedBytes = 0;
                overflowed = subscriber->overflowed;
            }
            if (overflowed) co_return;
            if (!batch.empty()) {
                stream.expires_after(writeTimeout);
                auto [wec, wn] = co_await asio::async_write(stream, asio::buffer(batch), kTuple);
                (void)wn;
                stream.expires_never();
                if (wec) co_return;
                continue;  // look again before sleeping: a change may have come in while writing
            }
            auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                std::string revoked = "event: auth_revoked\ndata: \"stream time limit reached\"\n\n";
                stream.expires_after(writeTimeout);
                co_await asio::async_write(stream, asio::buffer(revoked), kTuple);
                co_return;
            }
            subscriber->wake.expires_after(std::min<std::chrono::steady_clock::duration>(
                std::chrono::milliseconds(settings_.streamKeepAliveMs), deadline - now));
            auto [tec] = co_await subscriber->wake.async_wait(kTuple);
            if (!tec) {
                std::lock_guard lock(subscriber->mutex);
                if (subscriber->events.empty())
                    subscriber->events.push_back("event: keep-alive\ndata: null\n\n");
            }
        }
    };
    return reply;
}

}  // namespace verdalis::server
