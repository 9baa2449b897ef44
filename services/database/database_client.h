#pragma once
// Client of the realtime database (/db/<path>.json): reads, overwrites, removals, counting transactions
// (conditional writes re-run on 412) and value listeners over server-sent events. Every request carries the
// signed-in user's id token. Completions and listener callbacks are posted to the game's main thread.
//
// Paths are keys joined by '/' ("players/abc/coins"); each key is percent-encoded on the wire.

#include "services/http/event_stream.h"
#include "services/http/http_client.h"
#include "services/identity/identity_client.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace verdalis::services {

struct DbResult {
    bool ok = false;       // the request completed with 200
    bool present = false;  // the node exists (reads); the written value is not null (writes)
    nlohmann::json value;  // the node's value, null when absent
    std::string etag;
    int status = 0;     // HTTP status; 0 for network failures
    std::string error;  // the failure's full text when !ok
};

// What a transaction handler decides for the value it was shown.
struct TransactionStep {
    bool abort = false;    // ends the transaction as failed without writing
    nlohmann::json value;  // the new value (null removes the node)
    std::string abortReason;
};

struct TransactionResult {
    bool committed = false;
    nlohmann::json value;  // the committed value
    int attempts = 0;
    std::string error;  // why it did not commit
};

class DatabaseListener {
public:
    virtual ~DatabaseListener() = default;
    // Stops the listener; no callback runs after the main thread has seen stop() return.
    virtual void stop() = 0;
};

class DatabaseClient {
public:
    using Done = std::function<void(const DbResult&)>;
    // Runs on the I/O thread and must only compute from its argument (it may run several times).
    using TransactionHandler = std::function<TransactionStep(const std::optional<nlohmann::json>& current)>;
    using TransactionDone = std::function<void(const TransactionResult&)>;
    // A listener callback: the node's value (null when absent) after each committed change, or an error
    // (then `error` is set and the listener has stopped).
    using OnValue = std::function<void(const nlohmann::json& value, const std::string& error)>;

    // A transaction that keeps losing the race gives up after this many conditional writes.
    static constexpr int kMaxTransactionAttempts = 200;

    // `databaseAddress` is the root of the tree ("http://127.0.0.1:7350/db"; nodes are
    // <address>/<path>.json); `tokens` gives the current id token (called on the caller's thread and on the
    // I/O thread). Requests, transactions and listeners in flight keep what they need alive, so the client
    // may be destroyed first.
    DatabaseClient(std::string databaseAddress, TokenSource tokens, HttpClient& http = HttpClient::shared());

    void get(const std::string& path, Done done);
    void put(const std::string& path, const nlohmann::json& value, Done done);
    void remove(const std::string& path, Done done);
    void runTransaction(const std::string& path, TransactionHandler handler, TransactionDone done);
    // Delivers the current value first, then each change; reconnects by itself after network failures.
    std::shared_ptr<DatabaseListener> listen(const std::string& path, OnValue onValue);

    std::string urlOf(const std::string& path) const;

    struct Impl;

private:
    class StreamListener;
    std::shared_ptr<Impl> impl_;
};

}  // namespace verdalis::services
