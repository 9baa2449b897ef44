#pragma once
// PostgreSQL back end of Storage, on libpq: the same tables as the SQLite back end (the tree flattened to one
// row per leaf, server/storage/tree_rows.h), in a database of its own chosen by a connection string.
//
// One writer connection serves every write under one mutex, and tree transactions are committed in groups
// as with SQLite (server/storage/group_commit.h): each in a savepoint of its own inside one PostgreSQL
// transaction, one WAL flush for the group. Every tree transaction first takes one transaction-level advisory
// lock, so tree writers run one at a time even when several servers share the database: a body's reads and
// writes are never interleaved with another's, which is what the services' read-modify-write transactions
// rely on (the effect of SERIALIZABLE without its retries). Document writes take a lock of their own per
// document. Reads of the tree go to a few connections of their own: one statement is one snapshot.
//
// Several servers may share the database (docs/architecture.md, "Several nodes"). A tree transaction's
// shared changes are stored in node_changes, numbered under the tree lock, so their numbers are the commit
// order and have no gaps; a NOTIFY on "verdalis_nodes" at commit wakes the other servers, whose listener
// (a thread and a connection of its own) reads what it has not seen yet in number order. NOTIFY carries no
// data: a wake-up missed (a connection lost) costs nothing but time, as the table is read afresh. A tree
// transaction also reads, under the same lock, what other servers committed before it, and hands that on
// before its own callbacks, and the listener hands on nothing committed after it before them, so this server
// sees every commit in the one order. Messages between servers
// (node_messages, sent by a thread of their own in the order given) are numbered the same way under a lock
// of their own. Both tables keep their last rows
// only: a server so far behind that it misses some is told (`lost`).
//
// Each connection prepares its statements once and reuses them; a connection that breaks (the database
// restarted) is opened again on its next use, and the call that found it broken fails.

#include "server/storage/connection_pool.h"
#include "server/storage/group_commit.h"
#include "server/storage/storage.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace verdalis::server {

struct PostgresSettings {
    // A libpq connection string, "postgresql://user@host:port/database?…" or "host=… dbname=…". Its
    // password, if it holds one, is a secret: only redactConnectionString's form of it is ever shown.
    std::string connection;
    // "full" waits at every commit for the WAL flush (synchronous_commit=on); "normal" does not wait
    // (synchronous_commit=off), so a crash of the database server may lose the last commits, never corrupt.
    std::string synchronous = "full";
    int readConnections = 2;
};

// `connection` with any password replaced by "****", for logs and error messages.
std::string redactConnectionString(const std::string& connection);
// Whether `text` names a PostgreSQL database (a postgresql:// or postgres:// URI).
bool isPostgresConnectionString(const std::string& text);

class PostgresStorage final : public Storage {
public:
    // Connects and creates the tables when absent; throws std::runtime_error (with the redacted connection
    // string and the server's message) when it cannot.
    explicit PostgresStorage(const PostgresSettings& settings);
    ~PostgresStorage() override;
    PostgresStorage(const PostgresStorage&) = delete;
    PostgresStorage& operator=(const PostgresStorage&) = delete;

    void runTreeTransaction(const std::function<void(TreeTransaction&)>& body,
                            const std::function<void()>& committed = {}) override;
    // Committed by the group commit's own thread (or a waiting caller's group), never on the caller's.
    void startTreeTransaction(std::function<void(TreeTransaction&)> body, std::function<void()> committed,
                              std::function<void(std::exception_ptr error)> done) override;
    std::optional<nlohmann::json> readTree(const TreePath& path) override;

    bool createAccount(const Account& account) override;
    std::optional<Account> findAccountByUid(const std::string& uid) override;
    std::optional<Account> findAccountByEmail(const std::string& email) override;
    std::optional<Account> findAccountByProvider(const std::string& provider,
                                                 const std::string& providerUid) override;
    void updateProfile(const std::string& uid, const std::optional<std::string>& displayName,
                       const std::optional<std::string>& photoUrl) override;
    void setPasswordHash(const std::string& uid, const std::string& passwordHash) override;

    void storeRefreshToken(const std::string& tokenHash, const std::string& uid,
                           std::int64_t expiresAtMs) override;
    std::optional<RefreshTokenRecord> findRefreshToken(const std::string& tokenHash) override;
    void revokeRefreshTokens(const std::string& uid) override;
    void storeResetCode(const std::string& codeHash, const std::string& uid,
                        std::int64_t expiresAtMs) override;
    std::optional<std::string> consumeResetCode(const std::string& codeHash, std::int64_t nowMs) override;

    std::optional<StoredDocument> getDocument(const std::string& collection, const std::string& id) override;
    std::optional<StoredDocument> putDocument(
        const std::string& collection, const std::string& id, const nlohmann::ordered_json& fields,
        const std::string& now,
        const std::function<bool(const std::optional<StoredDocument>& existing)>& allow) override;
    std::vector<StoredDocument> listDocuments(const std::string& collection) override;

    void followSharedChanges(std::function<void(const std::string& change)> change,
                             std::function<void()> lost) override;
    void sendToNodes(const std::string& message) override;
    void receiveFromNodes(std::function<void(const std::string& message)> receive) override;

    // This server's name in the shared tables: random, new at every start.
    const std::string& nodeId() const { return node_; }
    void saveRooms(const std::string& node, const std::vector<StoredRoom>& rooms,
                   const std::vector<std::string>& removed) override;
    std::vector<StoredRoom> loadRooms(const std::string& node) override;
    void announceNode(const std::string& node, const std::string& address) override;
    void retireNode(const std::string& node) override;
    std::vector<NodeRoom> loadOtherNodesRooms(const std::string& node, int aliveMs) override;

private:
    class Connection;
    class Result;
    class Tree;
    struct SharedRow {
        std::int64_t seq;
        std::string origin;
        std::string body;
    };
    std::optional<Account> findAccount(const char* sql, const std::vector<std::string>& keys);
    void commitGroup(const GroupCommit::Group& group);
    // Hands `rows` (in number order) past what was delivered to the change callback; stops at a row past
    // commitBound_ and answers false then. Under deliverMutex_.
    bool deliverChanges(const std::vector<SharedRow>& rows);
    void releaseCommitBound();
    std::int64_t lastNumber(const std::string& table);  // of node_changes or node_messages
    void sendQueued();                                  // the sender thread
    void insertMessages(const std::vector<std::string>& batch);
    void startListening();
    void listen();  // the listener thread
    void readShared();
    void wakeListener();

    const PostgresSettings settings_;
    const std::string node_;
    std::mutex mutex_;
    std::unique_ptr<Connection> db_;
    ConnectionPool<Connection> readers_;
    GroupCommit groups_{[this](const GroupCommit::Group& group) { commitGroup(group); }};

    // Following the other servers. deliverMutex_ makes the change callback and the commit callbacks take
    // turns, and guards the change fields; messageMutex_ the message fields.
    std::atomic<bool> following_{false};
    std::mutex deliverMutex_;
    std::function<void(const std::string&)> changeSink_;
    std::function<void()> lostSink_;
    std::int64_t changesSeen_ = 0;
    // While a group commits: the last number committed before it. The listener hands on nothing past it
    // (and says it stopped) until the group's callbacks have run.
    static constexpr std::int64_t kNoBound = INT64_MAX;
    std::int64_t commitBound_ = kNoBound;
    bool listenerStopped_ = false;
    std::mutex messageMutex_;
    std::function<void(const std::string&)> messageSink_;
    std::int64_t messagesSeen_ = 0;
    // Messages are sent by a thread of their own, in the order given, those that queue meanwhile together.
    std::once_flag sending_;
    std::mutex senderMutex_;
    std::condition_variable senderWake_;
    std::vector<std::string> outgoing_;
    std::size_t outgoingDropped_ = 0;
    bool senderStopping_ = false;
    std::unique_ptr<Connection> sender_;  // the sender thread's own
    std::thread senderThread_;
    std::once_flag listening_;
    std::unique_ptr<Connection> listener_;  // the listener thread's own
    int wake_[2] = {-1, -1};                // a pipe: a byte written wakes the listener
    std::atomic<bool> stopping_{false};
    std::thread listenThread_;
};

}  // namespace verdalis::server
