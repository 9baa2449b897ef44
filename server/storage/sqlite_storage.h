#pragma once
// SQLite back end of Storage: one database file in WAL mode. The realtime tree is kept flattened, one row per
// leaf keyed by its slash-joined path, so a node's subtree is a range scan on the primary key.
//
// One connection serves every call under one mutex: SQLite allows a single writer anyway, and the calls are
// short. Write transactions start with BEGIN IMMEDIATE so they never fail half-way on a lock upgrade. Each
// connection keeps its statements prepared once and reuses them.
//
// Tree transactions are committed in groups: while one group's commit waits for its sync, the transactions
// that arrive queue, and the next group runs them one after another inside one SQLite transaction, each in a
// savepoint of its own, and syncs once for all of them. Every caller returns (or, for a started transaction,
// is answered) only after that sync.

#include "server/storage/connection_pool.h"
#include "server/storage/group_commit.h"
#include "server/storage/storage.h"

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace verdalis::server {

struct SqliteSettings {
    std::filesystem::path file;
    // "full" syncs the WAL at every commit (survives power loss); "normal" syncs at checkpoints only, which
    // still survives a killed process but may lose the last commits on power loss.
    std::string synchronous = "full";
    int busyTimeoutMs = 5000;
    // Read-only connections serving readTree: in WAL mode each reads the last committed state on its own,
    // so reads from several workers neither wait for one another nor for the writer's sync.
    int readConnections = 4;
};

class SqliteStorage final : public Storage {
public:
    // Opens (creating when needed) the file and its tables; throws std::runtime_error with SQLite's message.
    explicit SqliteStorage(const SqliteSettings& settings);
    ~SqliteStorage() override;
    SqliteStorage(const SqliteStorage&) = delete;
    SqliteStorage& operator=(const SqliteStorage&) = delete;

    void runTreeTransaction(const std::function<void(TreeTransaction&)>& body,
                            const std::function<void()>& committed = {}) override;
    // Committed by the group commit's own thread (or a waiting caller's group), never on the caller's.
    void startTreeTransaction(std::function<void(TreeTransaction&)> body, std::function<void()> committed,
                              std::function<void(std::exception_ptr error)> done) override;
    // Served by the read-only connections: in WAL mode each reads the last committed state while the writer
    // commits, so reads do not wait for a write's sync.
    std::optional<nlohmann::json> readTree(const TreePath& path) override;
    // A read is one statement on a read-only connection: the last commit's pages from the page cache (or
    // the local file), with no lock that a writer holds through its sync.
    bool readsTreeAtOnce() const override { return true; }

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

    void saveRooms(const std::string& node, const std::vector<StoredRoom>& rooms,
                   const std::vector<std::string>& removed) override;
    std::vector<StoredRoom> loadRooms(const std::string& node) override;

private:
    class Connection;
    class Statement;
    class Tree;
    void exec(const char* sql);
    std::optional<Account> findAccount(const char* where, const std::string& a, const std::string& b);
    void commitGroup(const GroupCommit::Group& group);

    std::mutex mutex_;
    std::unique_ptr<Connection> db_;
    ConnectionPool<Connection> readers_;

    GroupCommit groups_{[this](const GroupCommit::Group& group) { commitGroup(group); }};
};

}  // namespace verdalis::server
