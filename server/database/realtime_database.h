#pragma once
// The realtime JSON-tree database on /db/<path>.json: GET (with ETag), PUT and DELETE (with If-Match; a stale
// tag answers 412 with the current value and its tag), and GET with "Accept: text/event-stream" for a stream
// of changes at and below the path. Every request carries "Authorization: Bearer <idToken>" and passes the
// access rules (access_rules.h), and every write the record shapes and the balance floors (record_shapes.h;
// a balance taken below 0 answers 403), inside the same transaction that writes. Reads answer what the caller
// may see (`visibleTo`) of the rows a write could make.

#include "server/database/change_hub.h"
#include "server/database/match_note.h"
#include "server/net/http_server.h"
#include "server/seams.h"
#include "server/storage/storage.h"
#include "server/storage/write_quota.h"

#include <functional>

namespace verdalis::server {

struct DatabaseSettings {
    int streamKeepAliveMs = 15'000;  // a comment-free "keep-alive" event this often on idle streams
    int maxStreamSeconds =
        3600;  // a stream ends with "auth_revoked" after this; clients reconnect with a fresh token
    std::size_t maxStreams = 10'000;  // further stream requests answer 503
};

class RealtimeDatabase {
public:
    // `quota` (may be null: no quota) is shared with the document store and outlives this object.
    RealtimeDatabase(Storage& storage, IdTokenVerifier verifier, DatabaseSettings settings = {},
                     WriteQuota* quota = nullptr);

    void registerRoutes(HttpServer& server);
    // Runs on an I/O thread (the route is quick): answers what needs no wait there, hands writes to the
    // storage's committer (the reply's `later`), and leaves what would block in the reply's `onWorker`.
    Reply handle(const HttpRequest& request);

    ChangeHub& hub() { return hub_; }

    // A write of the server's own (an operator's grant): `body` runs as one transaction under the lock that
    // clients' writes take, without the access rules (the caller checks what it writes), and once it has
    // committed every node it wrote is published to the open streams in the order written. An exception from
    // `body` rolls the transaction back and is passed on.
    void runServerTransaction(const std::function<void(TreeTransaction&)>& body);

    // What the room service saw of a match, kept in the coin ledger (coin_ledger.h) before the room is told,
    // so the balances it lets rise are there before any client can ask for them. Durable when it returns.
    void recordMatch(const MatchNote& note);

private:
    // `onIoThread`: the request runs on its I/O thread, and hands what may block to a worker (Reply's
    // onWorker); false: it runs on a worker already.
    Reply answer(const HttpRequest& request, bool onIoThread);
    Reply get(const HttpRequest& request, const TreePath& path, const std::string& uid, bool onIoThread);
    Reply put(const HttpRequest& request, const TreePath& path, const std::string& uid);
    Reply write(const HttpRequest& request, const TreePath& path, const std::string& uid,
                nlohmann::json value);
    // A reply sent later: the write's transaction is handed to the storage's committer (the conditions again
    // under the write lock, then the write), and answered from there once its group is durable.
    Reply commitLater(const TreePath& path, const std::string& uid, nlohmann::json value,
                      std::string_view ifMatch);
    Reply stream(const TreePath& path, const boost::asio::any_io_executor& executor);

    Storage& storage_;
    IdTokenVerifier verifier_;
    DatabaseSettings settings_;
    WriteQuota* quota_;
    ChangeHub hub_;
};

}  // namespace verdalis::server
