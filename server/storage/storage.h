#pragma once
// The one storage interface behind every data service of verdalis-server. Each back end (SQLite, the
// embedded default, and PostgreSQL) makes every call atomic and durable before it returns: a call that
// returned has been committed, so a crash right after it loses nothing that a client was told about.
//
// All calls may be made from any thread; a back end serialises them as it needs to.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace verdalis::server {

// A node of the realtime database tree: the keys from the root down. The empty path is the root.
using TreePath = std::vector<std::string>;

// The view of the tree inside one transaction. Reads see the writes made earlier in the same transaction.
class TreeTransaction {
public:
    virtual ~TreeTransaction() = default;
    // The value at `path` (an object for inner nodes, a scalar for leaves); nothing when the node is absent.
    virtual std::optional<nlohmann::json> read(const TreePath& path) = 0;
    // Replaces the node at `path` with `value`; null (or an empty object) removes the node. `value` must not
    // hold arrays or null members; the database layer normalises values before they get here.
    virtual void write(const TreePath& path, const nlohmann::json& value) = 0;
    // Hands `change` (a text its caller defines) to the other servers sharing this database, with this
    // transaction's place in the commit order; kept only when the transaction is. A database no other
    // server can share ignores it.
    virtual void share(const std::string& change) { (void)change; }
};

struct Account {
    std::string uid;
    std::string email;         // "" for guests and social accounts without an address
    std::string passwordHash;  // Argon2id string form, "" when the account has no password
    std::string displayName;
    std::string photoUrl;
    std::string provider;     // "password", "anonymous", "google.com" or "facebook.com"
    std::string providerUid;  // the provider's user id for social accounts, "" otherwise
    std::int64_t createdAtMs = 0;
};

struct RefreshTokenRecord {
    std::string uid;
    std::int64_t expiresAtMs = 0;
    bool revoked = false;
};

struct StoredDocument {
    std::string collection;
    std::string id;
    nlohmann::ordered_json fields;  // the typed-value map, in the order it was written
    std::string createTime;         // RFC 3339, UTC
    std::string updateTime;
};

// One room of the room service's directory as stored: what brings it back after a restart of its node.
// Room names are unique across nodes: a room lives on one node, the one that holds its row.
struct StoredRoom {
    std::string name;
    std::string node;              // the node (server) that holds the room
    std::string entry;             // the room itself, in the room service's own form (JSON text)
    std::int64_t updatedAtMs = 0;  // wall clock of the write
};

// A room another node holds, with the address at which that node's room service takes its players.
struct NodeRoom {
    StoredRoom room;
    std::string address;
};

class Storage {
public:
    virtual ~Storage() = default;

    // --- realtime database tree ---
    // Runs `body` as one all-or-nothing transaction: its writes are kept when `body` returns and undone when
    // it throws (the exception is passed on). The call returns once those writes are durable. A back end may
    // commit the transactions of several callers together (group commit); each still keeps its own outcome,
    // sees the writes of those before it, and a body that throws undoes only its own writes.
    // `committed`, when given, runs after the durable commit and only when `body` returned, in commit order:
    // before the `committed` of any transaction that comes after. It must be short and must not throw or
    // call back into the storage. `body` must not call back into the storage either.
    virtual void runTreeTransaction(const std::function<void(TreeTransaction&)>& body,
                                    const std::function<void()>& committed = {}) = 0;
    // As runTreeTransaction, but for a caller that must not wait (an event loop): returns at once, and
    // `done` runs once the transaction is durable (with a null error) or has failed (with the error `body`
    // threw or the commit's), after `committed`, in commit order, on whatever thread committed it. `done`
    // must be short (it hands the outcome on) and must not call back into the storage. A back end that
    // commits on its own thread overrides it; the default commits on the caller's thread before returning.
    virtual void startTreeTransaction(std::function<void(TreeTransaction&)> body,
                                      std::function<void()> committed,
                                      std::function<void(std::exception_ptr error)> done);
    // One consistent read of a node outside any write transaction; back ends may serve it while a write is
    // being committed. The default runs it as a transaction.
    virtual std::optional<nlohmann::json> readTree(const TreePath& path);
    // Whether readTree answers without waiting on anything but memory and the local disk (never for a
    // writer's sync, nor a network round trip), so a caller may run it on an I/O thread. False by default.
    virtual bool readsTreeAtOnce() const { return false; }

    // --- identity ---
    // Returns false (and stores nothing) when the e-mail address or the provider identity is taken.
    virtual bool createAccount(const Account& account) = 0;
    virtual std::optional<Account> findAccountByUid(const std::string& uid) = 0;
    virtual std::optional<Account> findAccountByEmail(const std::string& email) = 0;
    virtual std::optional<Account> findAccountByProvider(const std::string& provider,
                                                         const std::string& providerUid) = 0;
    virtual void updateProfile(const std::string& uid, const std::optional<std::string>& displayName,
                               const std::optional<std::string>& photoUrl) = 0;
    virtual void setPasswordHash(const std::string& uid, const std::string& passwordHash) = 0;

    // Refresh tokens and reset codes are stored by a hash of their text, never in clear.
    virtual void storeRefreshToken(const std::string& tokenHash, const std::string& uid,
                                   std::int64_t expiresAtMs) = 0;
    virtual std::optional<RefreshTokenRecord> findRefreshToken(const std::string& tokenHash) = 0;
    virtual void revokeRefreshTokens(const std::string& uid) = 0;
    virtual void storeResetCode(const std::string& codeHash, const std::string& uid,
                                std::int64_t expiresAtMs) = 0;
    // Marks the code used and answers its account when it exists, is unused and has not expired at `nowMs`.
    virtual std::optional<std::string> consumeResetCode(const std::string& codeHash, std::int64_t nowMs) = 0;

    // --- document store ---
    virtual std::optional<StoredDocument> getDocument(const std::string& collection,
                                                      const std::string& id) = 0;
    // Creates or replaces the document in one transaction. `allow` sees the stored document (if any) and may
    // refuse the write; the answer is the stored document, or nothing when refused. A replaced document keeps
    // its createTime.
    virtual std::optional<StoredDocument> putDocument(
        const std::string& collection, const std::string& id, const nlohmann::ordered_json& fields,
        const std::string& now,
        const std::function<bool(const std::optional<StoredDocument>& existing)>& allow) = 0;
    // Every document of `collection`, in id order, in one consistent read (the operator's audit).
    virtual std::vector<StoredDocument> listDocuments(const std::string& collection) = 0;

    // --- several servers on one database ---
    // From now on `change` receives what the transactions of the other servers sharing the database
    // shared, in commit order, each before the `committed` callback of any transaction of this server that
    // commits after it, and never at the same time as one. `lost` runs when some could not be delivered
    // (this server fell too far behind): what was built on them must be read afresh. Both must be short and
    // must not call back into the storage. Call once; empty functions stop following (no callback runs once
    // that returns). A database no other server shares never calls them.
    virtual void followSharedChanges(std::function<void(const std::string& change)> change,
                                     std::function<void()> lost) {
        (void)change;
        (void)lost;
    }
    // Messages between the servers sharing the database, beside the tree: `sendToNodes` reaches the
    // `receive` of every other server receiving them, all in one order; a server hears those sent after it
    // started to receive. Does nothing on a database no other server shares. `sendToNodes` does not wait for
    // the database: a message it cannot store is logged and lost.
    virtual void sendToNodes(const std::string& message) { (void)message; }
    // An empty `receive` stops receiving: no call runs once that returns.
    virtual void receiveFromNodes(std::function<void(const std::string& message)> receive) { (void)receive; }

    // --- room directory ---
    // In one transaction: stores `rooms` (each replacing the row of its name) and deletes the rows named in
    // `removed`, only rows `node` holds: a room of another node keeps its row, the write is skipped.
    virtual void saveRooms(const std::string& node, const std::vector<StoredRoom>& rooms,
                           const std::vector<std::string>& removed) = 0;
    // Every room `node` holds, in name order.
    virtual std::vector<StoredRoom> loadRooms(const std::string& node) = 0;
    // Rooms across the nodes sharing the database (nothing of it on a database no other server shares):
    // `announceNode` says `node` is alive now and takes its players at `address`, `retireNode` that it is
    // gone (its rooms stay stored for its restart); `loadOtherNodesRooms` answers the rooms of every other
    // node announced within the last `aliveMs` milliseconds of the database's clock, in name order, and
    // nothing of a node not heard from since.
    virtual void announceNode(const std::string& node, const std::string& address) {
        (void)node;
        (void)address;
    }
    virtual void retireNode(const std::string& node) { (void)node; }
    virtual std::vector<NodeRoom> loadOtherNodesRooms(const std::string& node, int aliveMs) {
        (void)node;
        (void)aliveMs;
        return {};
    }
};

}  // namespace verdalis::server
