#include "services/database/database_client.h"

#include "engine/main_thread_queue.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <random>

namespace verdalis::services {

using json = nlohmann::json;

namespace {

DbResult resultOf(const HttpResult& http) {
    DbResult result;
    result.status = http.status;
    result.etag = http.header("etag");
    if (!http.ok) {
        result.error = "network failure: " + http.error;
        return result;
    }
    json body = json::parse(http.body, nullptr, false);
    if (http.status != 200 && http.status != 412) {
        std::string message = body.is_object() && body.contains("error") && body["error"].is_object()
                                  ? body["error"].value("message", "")
                                  : http.body;
        result.error = "HTTP " + std::to_string(http.status) + ": " + message;
        return result;
    }
    if (body.is_discarded()) {
        result.error = "malformed answer: " + http.body.substr(0, 200);
        return result;
    }
    result.ok = http.status == 200;
    result.value = std::move(body);
    result.present = !result.value.is_null();
    if (http.status == 412) result.error = "HTTP 412: the node changed";
    return result;
}

void toMain(std::function<void()> task) { MainThreadQueue::main().post(std::move(task)); }

// The pause before re-running a transaction that lost `attempts` races in a row: none after the first loss,
// then a random pause of up to 2^(attempts-1) ms, capped at 32 ms, so clients contending for one node spread
// out instead of colliding again at once (after a pause the node is read again). Runs on the I/O thread only.
int conflictBackoffMs(int attempts) {
    if (attempts < 2) return 0;
    static std::minstd_rand random(std::random_device{}());
    const int ceiling = 1 << std::min(attempts - 1, 5);
    return static_cast<int>(random() % static_cast<unsigned>(ceiling + 1));
}

}  // namespace

struct DatabaseClient::Impl : std::enable_shared_from_this<DatabaseClient::Impl> {
    Impl(std::string address, TokenSource t, HttpClient& h)
        : databaseAddress(std::move(address)), tokens(std::move(t)), http(h) {}
    std::string urlOf(const std::string& path) const;
    void request(const std::string& method, const std::string& path, const std::string& body,
                 const std::string& ifMatch, std::function<void(DbResult)> onIoThread);
    void attempt(std::shared_ptr<struct TransactionRun> run, std::optional<json> current, std::string etag);

    std::string databaseAddress;
    TokenSource tokens;
    HttpClient& http;
};

struct TransactionRun {
    std::string path;
    DatabaseClient::TransactionHandler handler;
    DatabaseClient::TransactionDone done;
    int attempts = 0;
};

DatabaseClient::DatabaseClient(std::string databaseAddress, TokenSource tokens, HttpClient& http) {
    while (!databaseAddress.empty() && databaseAddress.back() == '/') databaseAddress.pop_back();
    impl_ = std::make_shared<Impl>(std::move(databaseAddress), std::move(tokens), http);
}

std::string DatabaseClient::urlOf(const std::string& path) const { return impl_->urlOf(path); }

std::string DatabaseClient::Impl::urlOf(const std::string& path) const {
    std::string url = databaseAddress;
    bool root = true;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        std::string key = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!key.empty()) {
            url += "/" + encodePathSegment(key);
            root = false;
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return url + (root ? "/.json" : ".json");
}

void DatabaseClient::Impl::request(const std::string& method, const std::string& path,
                                   const std::string& body, const std::string& ifMatch,
                                   std::function<void(DbResult)> onIoThread) {
    HttpRequestSpec spec;
    spec.method = method;
    spec.url = urlOf(path);
    spec.headers = {{"Authorization", "Bearer " + (tokens ? tokens() : std::string())},
                    {"Content-Type", "application/json"}};
    if (!ifMatch.empty()) spec.headers.emplace_back("If-Match", ifMatch);
    spec.body = body;
    http.send(std::move(spec),
              [onIoThread = std::move(onIoThread)](HttpResult answer) { onIoThread(resultOf(answer)); });
}

void DatabaseClient::get(const std::string& path, Done done) {
    impl_->request("GET", path, "", "", [done = std::move(done)](DbResult result) {
        toMain([done, result = std::move(result)] {
            if (done) done(result);
        });
    });
}

void DatabaseClient::put(const std::string& path, const json& value, Done done) {
    impl_->request("PUT", path, value.dump(-1, ' ', false, json::error_handler_t::replace), "",
                   [done = std::move(done)](DbResult result) {
                       toMain([done, result = std::move(result)] {
                           if (done) done(result);
                       });
                   });
}

void DatabaseClient::remove(const std::string& path, Done done) {
    impl_->request("DELETE", path, "", "", [done = std::move(done)](DbResult result) {
        toMain([done, result = std::move(result)] {
            if (done) done(result);
        });
    });
}

void DatabaseClient::runTransaction(const std::string& path, TransactionHandler handler,
                                    TransactionDone done) {
    auto run = std::make_shared<TransactionRun>();
    run->path = path;
    run->handler = std::move(handler);
    run->done = std::move(done);
    // The first round reads the node; every later one starts from the value a 412 answered.
    impl_->request("GET", path, "", "", [impl = impl_, run](DbResult read) {
        if (!read.ok) {
            TransactionResult failed;
            failed.error = read.error;
            toMain([run, failed] {
                if (run->done) run->done(failed);
            });
            return;
        }
        impl->attempt(run, read.present ? std::optional<json>(read.value) : std::nullopt, read.etag);
    });
}

void DatabaseClient::Impl::attempt(std::shared_ptr<TransactionRun> run, std::optional<json> current,
                                   std::string etag) {
    auto finish = [run](TransactionResult result) {
        result.attempts = run->attempts;
        toMain([run, result = std::move(result)] {
            if (run->done) run->done(result);
        });
    };
    if (++run->attempts > kMaxTransactionAttempts) {
        finish({false, nullptr, 0,
                "gave up after " + std::to_string(kMaxTransactionAttempts) + " conflicting writes"});
        return;
    }
    TransactionStep step;
    try {
        step = run->handler(current);
    } catch (const std::exception& e) {
        finish({false, nullptr, 0, std::string("the handler failed: ") + e.what()});
        return;
    }
    if (step.abort) {
        finish({false, nullptr, 0, step.abortReason.empty() ? "aborted by the handler" : step.abortReason});
        return;
    }
    request("PUT", run->path, step.value.dump(-1, ' ', false, json::error_handler_t::replace), etag,
            [self = shared_from_this(), run, finish](DbResult written) {
                if (written.ok) {
                    finish({true, written.value, 0, ""});
                    return;
                }
                if (written.status == 412) {
                    std::optional<json> answered =
                        written.present ? std::optional<json>(written.value) : std::nullopt;
                    int delayMs = conflictBackoffMs(run->attempts);
                    if (delayMs == 0) {
                        self->attempt(run, std::move(answered), written.etag);
                        return;
                    }
                    // After a pause the answered value is old news: read the node afresh, so a client that
                    // waited competes on the same footing as one that did not.
                    auto timer = std::make_shared<boost::asio::steady_timer>(self->http.io().context());
                    timer->expires_after(std::chrono::milliseconds(delayMs));
                    timer->async_wait([self, run, timer](const boost::system::error_code&) {
                        self->request("GET", run->path, "", "", [self, run](DbResult read) {
                            if (!read.ok) {
                                TransactionResult failed;
                                failed.error = read.error;
                                failed.attempts = run->attempts;
                                toMain([run, failed] {
                                    if (run->done) run->done(failed);
                                });
                                return;
                            }
                            self->attempt(run, read.present ? std::optional<json>(read.value) : std::nullopt,
                                          read.etag);
                        });
                    });
                    return;
                }
                finish({false, nullptr, 0, written.error});
            });
}

// A listener: one event stream, a local copy of the node, and a callback whenever that copy changes.
class DatabaseClient::StreamListener final : public DatabaseListener,
                                             public std::enable_shared_from_this<StreamListener> {
public:
    StreamListener(std::shared_ptr<Impl> client, std::string path, OnValue onValue)
        : client_(std::move(client)),
          path_(std::move(path)),
          onValue_(std::move(onValue)),
          retry_(client_->http.io().context()) {}

    // Dropping the last reference without stop() ends the stream too.
    ~StreamListener() override {
        if (stream_) stream_->close();
    }

    void start() {
        auto self = shared_from_this();
        boost::asio::post(client_->http.io().context(), [self] { self->connect(); });
    }

    void stop() override {
        stopped_ = true;
        auto self = shared_from_this();
        boost::asio::post(client_->http.io().context(), [self] {
            self->retry_.cancel();
            if (self->stream_) self->stream_->close();
            self->stream_.reset();
        });
    }

private:
    // I/O thread from here on.
    void connect() {
        if (stopped_) return;
        HttpRequestSpec spec;
        spec.url = client_->urlOf(path_);
        spec.headers = {{"Authorization", "Bearer " + (client_->tokens ? client_->tokens() : std::string())}};
        std::weak_ptr<StreamListener> weak = shared_from_this();
        stream_ = EventStream::open(
            client_->http.io(), std::move(spec),
            [weak](const std::string& name, const std::string& data) {
                if (auto self = weak.lock()) self->onEvent(name, data);
            },
            [weak](int status, const std::string& reason) {
                if (auto self = weak.lock()) self->onClosed(status, reason);
            });
    }

    void onEvent(const std::string& name, const std::string& data) {
        if (name == "auth_revoked") {
            // The server ends long streams; open again with the current token.
            if (stream_) stream_->close();
            stream_.reset();
            scheduleReconnect(0);
            return;
        }
        if (name != "put") return;
        json event = json::parse(data, nullptr, false);
        if (!event.is_object() || !event.contains("path") || !event["path"].is_string()) return;
        std::string at = event["path"];
        json value = event.value("data", json());
        failures_ = 0;
        if (at == "/") {
            value_ = value;
        } else {
            json* node = &value_;
            std::size_t start = 1;
            while (start <= at.size()) {
                auto slash = at.find('/', start);
                std::string key =
                    at.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
                if (!node->is_object()) *node = json::object();
                if (slash == std::string::npos) {
                    if (value.is_null()) {
                        node->erase(key);
                    } else {
                        (*node)[key] = value;
                    }
                    break;
                }
                node = &(*node)[key];
                start = slash + 1;
            }
            if (value_.is_object() && value_.empty()) value_ = nullptr;
        }
        if (delivered_ && value_ == lastDelivered_) return;
        delivered_ = true;
        lastDelivered_ = value_;
        deliver(value_, "");
    }

    void onClosed(int status, const std::string& reason) {
        stream_.reset();
        if (stopped_) return;
        if (status == 401 || status == 403 || status == 400) {
            // Refused for good (bad path, no right to read): report and stop.
            json body = json::parse(reason, nullptr, false);
            std::string message =
                body.is_object() && body.contains("error") ? body["error"].value("message", reason) : reason;
            deliver(nullptr, "HTTP " + std::to_string(status) + ": " + message);
            stopped_ = true;
            return;
        }
        scheduleReconnect(std::min(30'000, 250 << std::min(failures_++, 7)));
    }

    void scheduleReconnect(int delayMs) {
        retry_.expires_after(std::chrono::milliseconds(delayMs));
        std::weak_ptr<StreamListener> weak = shared_from_this();
        retry_.async_wait([weak](const boost::system::error_code& ec) {
            if (auto self = weak.lock(); self && !ec) self->connect();
        });
    }

    void deliver(const json& value, const std::string& error) {
        std::weak_ptr<StreamListener> weak = shared_from_this();
        toMain([weak, value, error] {
            auto self = weak.lock();
            if (!self || (self->stopped_ && error.empty())) return;
            if (self->onValue_) self->onValue_(value, error);
        });
    }

    std::shared_ptr<Impl> client_;
    std::string path_;
    OnValue onValue_;
    boost::asio::steady_timer retry_;
    std::shared_ptr<EventStream> stream_;
    std::atomic<bool> stopped_{false};
    json value_;
    json lastDelivered_;
    bool delivered_ = false;
    int failures_ = 0;
};

std::shared_ptr<DatabaseListener> DatabaseClient::listen(const std::string& path, OnValue onValue) {
    auto listener = std::make_shared<StreamListener>(impl_, path, std::move(onValue));
    listener->start();
    return listener;
}

}  // namespace verdalis::services
