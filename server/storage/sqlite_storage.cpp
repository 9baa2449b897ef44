/*
 * Keeps the tree, accounts, tokens, reset codes, documents and room directory in one SQLite file.
 * Writes, and lookups of everything but the tree, go through a single writer connection under
 * mutex_, while tree reads use a pool of read-only connections. Tree transactions pass through the
 * group commit to commitGroup, which runs several bodies inside one SQLite transaction and then
 * their callbacks. Each query borrows a prepared statement from its connection for the length of
 * one scope, so a Statement must not outlive the Connection it came from.
 */
#include "server/storage/sqlite_storage.h"

#include "server/storage/tree_rows.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace verdalis::server {

using tree_rows::joinPath;

// One SQLite connection and the statements prepared on it. Each statement is prepared the first time its
// text is used and kept until the connection closes, so a request does not pay for parsing and planning its
// SQL again. Used only under the mutex that guards the connection.
class SqliteStorage::Connection {
public:
    // SQLITE_OPEN_NOMUTEX turns off SQLite's own locking of the connection, so the caller has to
    // keep two threads from using it at once. A failed open usually still yields a handle: it
    // holds the error message, and it must be closed here because the destructor does not run for
    // a constructor that throws.
    Connection(const std::filesystem::path& file, int flags, int busyTimeoutMs, const char* purpose) {
        if (sqlite3_open_v2(file.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw std::runtime_error("cannot open " + file.string() + purpose + ": " + message);
        }
        sqlite3_busy_timeout(db_, busyTimeoutMs);
    }
    // The statements go first, because sqlite3_close refuses to close a connection that still has
    // unfinalised ones.
    ~Connection() {
        for (auto& [sql, entry] : statements_) sqlite3_finalize(entry.stmt);
        sqlite3_close(db_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* db() const { return db_; }
    // Runs a statement without parameters or rows (BEGIN, COMMIT, SAVEPOINT...); throws on any failure.
    void run(const char* sql);

    struct Cached {
        sqlite3_stmt* stmt = nullptr;
        bool inUse = false;  // a Statement holds it; a second use of the same text meanwhile gets its own
    };
    // The reference stays good while other statements are added, since an unordered_map does not
    // move its elements when it grows; Statement keeps a pointer to the entry for that reason.
    // When prepare throws, nothing has been stored yet, so the next use of the text tries again.
    Cached& cached(std::string_view sql) {
        auto found = statements_.find(sql);
        if (found != statements_.end()) return found->second;
        Cached entry{prepare(sql, SQLITE_PREPARE_PERSISTENT)};
        return statements_.emplace(std::string(sql), entry).first->second;
    }
    sqlite3_stmt* prepare(std::string_view sql, unsigned flags) {
        sqlite3_stmt* stmt = nullptr;
        // The length is passed along, so the text need not end in a null character, which a
        // string_view does not promise.
        if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), flags, &stmt, nullptr) !=
            SQLITE_OK) {
            throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(db_));
        }
        return stmt;
    }

private:
    // Together with std::equal_to<> this lets find take a string_view directly, without building a
    // std::string for every lookup. Keys and lookups both hash as string_view, so equal texts give
    // equal hashes.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, Cached, TextHash, std::equal_to<>> statements_;
};

// One use of a connection's prepared statement; it is reset and its bindings cleared when the use ends.
// Bind indices start at 1, column indices at 0.
class SqliteStorage::Statement {
public:
    // Takes the cached statement when it is free, otherwise prepares a private one. Two live uses
    // of one text on the same connection therefore never share bindings or a row position.
    Statement(Connection& connection, std::string_view sql) : db_(connection.db()) {
        Connection::Cached& cached = connection.cached(sql);
        if (cached.inUse) {
            stmt_ = connection.prepare(sql, 0);
        } else {
            cached.inUse = true;
            stmt_ = cached.stmt;
            cached_ = &cached;
        }
    }
    // A cached statement is reset before it is marked free: a SELECT left in the middle of its
    // rows would keep its read snapshot open, and the next user could not bind to it.
    ~Statement() {
        if (!cached_) {
            sqlite3_finalize(stmt_);
            return;
        }
        reset();
        cached_->inUse = false;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so a temporary string may be
    // bound, as Tree::read does with the bounds of a subtree.
    Statement& bind(int index, const std::string& text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // Stores an empty string as NULL. A unique index counts NULLs as different from one another,
    // so many accounts may lack an email, whereas two empty strings would collide. text() turns
    // the NULL back into an empty string.
    Statement& bindNullable(int index, const std::string& text) {
        if (text.empty()) {
            sqlite3_bind_null(stmt_, index);
            return *this;
        }
        return bind(index, text);
    }
    Statement& bind(int index, std::int64_t value) {
        sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    // True while a row is available; throws on errors.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw std::runtime_error(std::string("sqlite step: ") + sqlite3_errmsg(db_));
    }
    // Runs a statement that returns no rows; answers false on a constraint violation.
    bool run() {
        // The low byte of a result is its primary code, so the test holds for extended codes too:
        // SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT. A statement
        // that yields a row ends in the throw below, so queries must use step().
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_DONE) return true;
        if ((rc & 0xff) == SQLITE_CONSTRAINT) return false;
        throw std::runtime_error(std::string("sqlite step: ") + sqlite3_errmsg(db_));
    }
    // The text is fetched before its byte count, because fetching may convert the value and change
    // its size. Using the count keeps null characters inside the text, and a NULL column reads as
    // an empty string.
    std::string text(int column) const {
        auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                 : std::string();
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    // Needed before binding again: SQLite rejects a bind on a statement that has been stepped and
    // not reset.
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    Connection::Cached* cached_ = nullptr;  // null for a one-off statement, finalised at the end
};

// Treats a constraint violation as an error too, where Statement::run would only answer false. It
// is defined down here because it needs the complete Statement class.
void SqliteStorage::Connection::run(const char* sql) {
    if (!Statement(*this, sql).run()) {
        throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_) + " in " + sql);
    }
}

// The tree view inside one open transaction.
class SqliteStorage::Tree final : public TreeTransaction {
public:
    explicit Tree(Connection& db) : db_(db) {}

    // Answers what is stored at the path, rebuilt from its leaf rows. An empty path means the
    // whole tree and selects every row; that form of the SQL has no parameters, so nothing is
    // bound for it.
    std::optional<nlohmann::json> read(const TreePath& path) override {
        const std::string key = joinPath(path);
        // The node's own row, then its subtree: two primary-key lookups in one statement, so one snapshot
        // (readTree relies on that and opens no transaction).
        // Written as UNION ALL rather than OR, which would make SQLite build a temporary index per read to
        // drop duplicates that the two disjoint ranges cannot have.
        const char* sql = path.empty() ? "SELECT path, value FROM tree"
                                       : "SELECT path, value FROM tree WHERE path = ?1 UNION ALL "
                                         "SELECT path, value FROM tree WHERE path >= ?2 AND path < ?3";
        Statement st(db_, sql);
        if (!path.empty())
            st.bind(1, key).bind(2, tree_rows::subtreeBegin(key)).bind(3, tree_rows::subtreeEnd(key));
        tree_rows::NodeBuilder node(path);
        // Ends at the last row, or earlier once the builder answers false. Leaving early is fine,
        // as the Statement resets itself at the end of the scope.
        while (st.step() && node.add(st.text(0), st.text(1))) {
        }
        return node.take();
    }

    // Replaces everything at the path. Writing {"c": 1} at a, b deletes the row of b and the rows
    // below it, then a leaf stored at a, and finally inserts one row for c under b. It relies on
    // the transaction around it to make these steps one.
    void write(const TreePath& path, const nlohmann::json& value) override {
        const std::string key = joinPath(path);
        // A step the database refuses fails the whole write, so the transaction rolls back: a replacement
        // whose new rows are refused must not leave the old ones deleted and be answered as stored.
        auto mustRun = [this](Statement& st) {
            if (!st.run())
                throw std::runtime_error(std::string("sqlite: the tree write was refused: ") +
                                         sqlite3_errmsg(db_.db()));
        };
        if (path.empty()) {
            Statement all(db_, "DELETE FROM tree");
            mustRun(all);
        } else {
            // This scope ends before the loop over the ancestors, which uses the same SQL text, so
            // the loop gets the cached statement instead of preparing another.
            Statement node(db_, "DELETE FROM tree WHERE path = ?1");
            mustRun(node.bind(1, key));
            Statement subtree(db_, "DELETE FROM tree WHERE path >= ?1 AND path < ?2");
            mustRun(subtree.bind(1, tree_rows::subtreeBegin(key)).bind(2, tree_rows::subtreeEnd(key)));
        }
        // Writing null or an empty object is a deletion, and the deletes above have already done
        // it. Returning before the ancestors are touched matters: if a is a leaf holding 5,
        // writing null at a, b must leave that 5 in place.
        if (value.is_null() || (value.is_object() && value.empty())) return;
        // A leaf above the node would shadow it: writing a child turns that leaf into an inner node.
        for (const std::string& above : tree_rows::ancestorKeys(path)) {
            Statement leaf(db_, "DELETE FROM tree WHERE path = ?1");
            mustRun(leaf.bind(1, above));
        }
        // One statement serves all leaves, so each round has to reset it before the next bind. It
        // is a plain INSERT: a key that is already present is refused, and mustRun turns that into
        // an exception.
        Statement insert(db_, "INSERT INTO tree(path, value) VALUES(?1, ?2)");
        tree_rows::forEachLeaf(key, value, [&](const std::string& leafKey, const std::string& text) {
            insert.bind(1, leafKey).bind(2, text);
            mustRun(insert);
            insert.reset();
        });
    }

private:
    Connection& db_;
};

// The order counts: the writer creates the file, switches it to WAL and makes the tables before
// any reader opens, because a read-only connection can do none of this.
SqliteStorage::SqliteStorage(const SqliteSettings& settings) {
    if (settings.file.has_parent_path()) std::filesystem::create_directories(settings.file.parent_path());
    db_ = std::make_unique<Connection>(settings.file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                       settings.busyTimeoutMs, "");
    // In WAL mode readers do not block the writer nor the writer the readers, which lets the read
    // pool work while a group commits.
    exec("PRAGMA journal_mode=WAL");
    // With WAL, FULL syncs the log at every commit, while NORMAL does not, so a power loss may
    // drop the last commits without corrupting the file. Any other word is refused here, before a
    // table is created.
    if (settings.synchronous == "normal") {
        exec("PRAGMA synchronous=NORMAL");
    } else if (settings.synchronous == "full") {
        exec("PRAGMA synchronous=FULL");
    } else {
        throw std::runtime_error("storage.synchronous must be \"full\" or \"normal\"");
    }
    // WITHOUT ROWID stores the rows in the primary key's own tree, ordered by path, so a node's
    // subtree is one contiguous range of keys.
    exec("CREATE TABLE IF NOT EXISTS tree(path TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID");
    exec(
        "CREATE TABLE IF NOT EXISTS accounts(uid TEXT PRIMARY KEY, email TEXT UNIQUE, password_hash TEXT NOT "
        "NULL,"
        " display_name TEXT NOT NULL, photo_url TEXT NOT NULL, provider TEXT NOT NULL, provider_uid TEXT,"
        " created_ms INTEGER NOT NULL)");
    // Allows one account per provider and provider uid. Accounts without a provider uid hold NULL
    // there and are left out of the index.
    exec(
        "CREATE UNIQUE INDEX IF NOT EXISTS accounts_provider ON accounts(provider, provider_uid)"
        " WHERE provider_uid IS NOT NULL");
    exec(
        "CREATE TABLE IF NOT EXISTS refresh_tokens(hash TEXT PRIMARY KEY, uid TEXT NOT NULL,"
        " expires_ms INTEGER NOT NULL, revoked INTEGER NOT NULL DEFAULT 0)");
    // Serves revokeRefreshTokens, which looks rows up by uid and not by the primary key.
    exec("CREATE INDEX IF NOT EXISTS refresh_tokens_uid ON refresh_tokens(uid)");
    exec(
        "CREATE TABLE IF NOT EXISTS reset_codes(hash TEXT PRIMARY KEY, uid TEXT NOT NULL,"
        " expires_ms INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0)");
    exec(
        "CREATE TABLE IF NOT EXISTS documents(collection TEXT NOT NULL, id TEXT NOT NULL, fields TEXT NOT "
        "NULL,"
        " create_time TEXT NOT NULL, update_time TEXT NOT NULL, PRIMARY KEY(collection, id)) WITHOUT ROWID");
    // The room service's directory; `node` says which server holds each room (several may share one
    // database), so a node loads and writes only its own rows.
    exec(
        "CREATE TABLE IF NOT EXISTS room_directory(name TEXT PRIMARY KEY, node TEXT NOT NULL, entry TEXT NOT "
        "NULL, updated_ms INTEGER NOT NULL) WITHOUT ROWID");
    exec("CREATE INDEX IF NOT EXISTS room_directory_node ON room_directory(node)");
    // A setting of zero or less still opens one reader, since readTree has no other connection to
    // use.
    for (int i = 0; i < std::max(1, settings.readConnections); ++i) {
        readers_.add(std::make_unique<Connection>(settings.file, SQLITE_OPEN_READONLY, settings.busyTimeoutMs,
                                                  " for reading"));
    }
}

SqliteStorage::~SqliteStorage() {
    groups_.stop();  // commits what was started, while the writer's connection is open
}

// Does not take mutex_, so it need not wait for a group being written; it sees the state as of the
// last commit.
std::optional<nlohmann::json> SqliteStorage::readTree(const TreePath& path) {
    // Tree::read is one statement, and so reads one snapshot without a transaction around it.
    return readers_.with([&](Connection& connection) { return Tree(connection).read(path); });
}

void SqliteStorage::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_->db(), sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(std::string("sqlite: ") + message + " in " + sql);
    }
}

void SqliteStorage::runTreeTransaction(const std::function<void(TreeTransaction&)>& body,
                                       const std::function<void()>& committed) {
    groups_.run(body, committed);
}

void SqliteStorage::startTreeTransaction(std::function<void(TreeTransaction&)> body,
                                         std::function<void()> committed,
                                         std::function<void(std::exception_ptr error)> done) {
    groups_.start(std::move(body), std::move(committed), std::move(done));
}

// Runs the members' bodies in order inside one transaction. With three members of which the second
// throws, its savepoint is rolled back, the third still runs, and COMMIT stores the first and
// third together. A failure of the transaction itself fails the whole group.
void SqliteStorage::commitGroup(const GroupCommit::Group& group) {
    std::unique_lock lock(mutex_);
    sqlite3* db = db_->db();
    // A transaction alone needs no savepoint: the whole SQLite transaction is its own.
    const bool alone = group.size() == 1;
    try {
        // IMMEDIATE takes the write lock at the start, waiting up to the busy timeout. A body's
        // reads thus cannot be outdated by another process before its writes, and no body has to
        // upgrade from a read lock halfway through.
        db_->run("BEGIN IMMEDIATE");
        Tree tree(*db_);
        for (GroupCommit::Member* member : group) {
            if (!alone) db_->run("SAVEPOINT member");
            try {
                member->body(tree);
            } catch (...) {
                // The exception is kept for this member alone, so the others can go on.
                member->error = std::current_exception();
                // Some errors (I/O, a full disk, no memory) make SQLite abandon the whole transaction, and
                // with it the writes of the members before this one: none of them is committed.
                if (alone || sqlite3_get_autocommit(db)) {
                    // The result is ignored on purpose: SQLite may have ended the transaction
                    // already, and then there is nothing left to roll back.
                    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                    GroupCommit::failAll(
                        group, std::make_exception_ptr(std::runtime_error(
                                   "sqlite: a transaction committed together with this one failed")));
                    return;
                }
                // ROLLBACK TO undoes the member's writes but leaves the savepoint open, so the
                // RELEASE below is needed after a failure as well as after a success.
                db_->run("ROLLBACK TO member");
            }
            if (!alone) db_->run("RELEASE member");
        }
        db_->run("COMMIT");
    } catch (...) {
        // Reached when BEGIN, a savepoint step or COMMIT fails. A COMMIT that fails can leave the
        // transaction open, and the next BEGIN on this connection would then be refused;
        // autocommit being on means none is open.
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        GroupCommit::failAll(group, std::current_exception());
        return;
    }
    // The callbacks run without the writer's mutex, so other users of the connection need not wait
    // for them.
    lock.unlock();
    // Still this group's turn: no later group commits, nor runs these callbacks, before these have run.
    GroupCommit::notifyCommitted(group);
}

// Leaves uniqueness to the database: a uid, email or provider pair already in use makes the insert
// fail and the answer false, with no separate check that another writer could slip past. An empty
// password hash is stored as an empty string, as that column does not accept NULL.
bool SqliteStorage::createAccount(const Account& account) {
    std::lock_guard lock(mutex_);
    Statement st(*db_,
                 "INSERT INTO accounts(uid, email, password_hash, display_name, photo_url, provider,"
                 " provider_uid, created_ms) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    st.bind(1, account.uid)
        .bindNullable(2, account.email)
        .bind(3, account.passwordHash)
        .bind(4, account.displayName);
    st.bind(5, account.photoUrl).bind(6, account.provider).bindNullable(7, account.providerUid);
    st.bind(8, account.createdAtMs);
    return st.run();
}

// `where` becomes part of the SQL and of the statement cache's key, so it must be a fixed text
// with the values passed as `a` and `b`. An empty `b` means the condition has only ?1. The column
// numbers below follow the order of the SELECT list.
std::optional<Account> SqliteStorage::findAccount(const char* where, const std::string& a,
                                                  const std::string& b) {
    std::lock_guard lock(mutex_);
    std::string sql =
        "SELECT uid, email, password_hash, display_name, photo_url, provider, provider_uid, created_ms"
        " FROM accounts WHERE ";
    sql += where;
    Statement st(*db_, sql.c_str());
    st.bind(1, a);
    if (!b.empty()) st.bind(2, b);
    if (!st.step()) return std::nullopt;
    Account account;
    account.uid = st.text(0);
    account.email = st.text(1);
    account.passwordHash = st.text(2);
    account.displayName = st.text(3);
    account.photoUrl = st.text(4);
    account.provider = st.text(5);
    account.providerUid = st.text(6);
    account.createdAtMs = st.integer(7);
    return account;
}

std::optional<Account> SqliteStorage::findAccountByUid(const std::string& uid) {
    return findAccount("uid = ?1", uid, "");
}

std::optional<Account> SqliteStorage::findAccountByEmail(const std::string& email) {
    // An account without an email holds NULL, which no comparison with = matches, so an empty
    // email can be answered without a query.
    if (email.empty()) return std::nullopt;
    return findAccount("email = ?1", email, "");
}

std::optional<Account> SqliteStorage::findAccountByProvider(const std::string& provider,
                                                            const std::string& providerUid) {
    if (providerUid.empty()) return std::nullopt;
    return findAccount("provider = ?1 AND provider_uid = ?2", provider, providerUid);
}

// An absent value leaves its column as it is, while a present but empty one clears it. An unknown
// uid matches no row and is not reported.
void SqliteStorage::updateProfile(const std::string& uid, const std::optional<std::string>& displayName,
                                  const std::optional<std::string>& photoUrl) {
    std::lock_guard lock(mutex_);
    if (displayName)
        Statement(*db_, "UPDATE accounts SET display_name = ?2 WHERE uid = ?1")
            .bind(1, uid)
            .bind(2, *displayName)
            .run();
    if (photoUrl)
        Statement(*db_, "UPDATE accounts SET photo_url = ?2 WHERE uid = ?1")
            .bind(1, uid)
            .bind(2, *photoUrl)
            .run();
}

void SqliteStorage::setPasswordHash(const std::string& uid, const std::string& passwordHash) {
    std::lock_guard lock(mutex_);
    Statement(*db_, "UPDATE accounts SET password_hash = ?2 WHERE uid = ?1")
        .bind(1, uid)
        .bind(2, passwordHash)
        .run();
}

// `revoked` is not given, so it takes its default of 0.
void SqliteStorage::storeRefreshToken(const std::string& tokenHash, const std::string& uid,
                                      std::int64_t expiresAtMs) {
    std::lock_guard lock(mutex_);
    Statement(*db_, "INSERT INTO refresh_tokens(hash, uid, expires_ms) VALUES(?1, ?2, ?3)")
        .bind(1, tokenHash)
        .bind(2, uid)
        .bind(3, expiresAtMs)
        .run();
}

// Revoked and expired tokens are returned as well; judging the flag and the expiry time is up to
// the caller.
std::optional<RefreshTokenRecord> SqliteStorage::findRefreshToken(const std::string& tokenHash) {
    std::lock_guard lock(mutex_);
    Statement st(*db_, "SELECT uid, expires_ms, revoked FROM refresh_tokens WHERE hash = ?1");
    st.bind(1, tokenHash);
    if (!st.step()) return std::nullopt;
    return RefreshTokenRecord{st.text(0), st.integer(1), st.integer(2) != 0};
}

// Marks the rows instead of deleting them, so a later lookup can still tell a revoked token from
// an unknown one.
void SqliteStorage::revokeRefreshTokens(const std::string& uid) {
    std::lock_guard lock(mutex_);
    Statement(*db_, "UPDATE refresh_tokens SET revoked = 1 WHERE uid = ?1").bind(1, uid).run();
}

void SqliteStorage::storeResetCode(const std::string& codeHash, const std::string& uid,
                                   std::int64_t expiresAtMs) {
    std::lock_guard lock(mutex_);
    Statement(*db_, "INSERT INTO reset_codes(hash, uid, expires_ms) VALUES(?1, ?2, ?3)")
        .bind(1, codeHash)
        .bind(2, uid)
        .bind(3, expiresAtMs)
        .run();
}

// Answers the uid once per code. The expiry is exclusive: a code with expires_ms 1000 works at 999
// and is refused at 1000. Unknown, used and expired codes all give the same empty answer.
std::optional<std::string> SqliteStorage::consumeResetCode(const std::string& codeHash, std::int64_t nowMs) {
    std::lock_guard lock(mutex_);
    // One statement both checks and marks, so two uses of one code cannot both succeed.
    Statement st(
        *db_,
        "UPDATE reset_codes SET used = 1 WHERE hash = ?1 AND used = 0 AND expires_ms > ?2 RETURNING uid");
    st.bind(1, codeHash).bind(2, nowMs);
    if (!st.step()) return std::nullopt;
    std::string uid = st.text(0);
    // Runs the UPDATE to its end, so that an error while finishing it throws here, before the uid
    // is handed out.
    while (st.step()) {
    }
    return uid;
}

std::optional<StoredDocument> SqliteStorage::getDocument(const std::string& collection,
                                                         const std::string& id) {
    std::lock_guard lock(mutex_);
    Statement st(*db_,
                 "SELECT fields, create_time, update_time FROM documents WHERE collection = ?1 AND id = ?2");
    st.bind(1, collection).bind(2, id);
    if (!st.step()) return std::nullopt;
    return StoredDocument{collection, id, nlohmann::ordered_json::parse(st.text(0)), st.text(1), st.text(2)};
}

// Reads the existing document, asks `allow` and writes, all in one transaction, so the decision
// holds for exactly the version that gets replaced. `allow` runs with mutex_ held and the
// transaction open.
std::optional<StoredDocument> SqliteStorage::putDocument(
    const std::string& collection, const std::string& id, const nlohmann::ordered_json& fields,
    const std::string& now, const std::function<bool(const std::optional<StoredDocument>& existing)>& allow) {
    std::lock_guard lock(mutex_);
    db_->run("BEGIN IMMEDIATE");
    try {
        std::optional<StoredDocument> existing;
        {
            // The inner block finishes this SELECT before `allow` is called and before the
            // transaction ends.
            Statement st(
                *db_,
                "SELECT fields, create_time, update_time FROM documents WHERE collection = ?1 AND id = ?2");
            st.bind(1, collection).bind(2, id);
            if (st.step())
                existing = StoredDocument{collection, id, nlohmann::ordered_json::parse(st.text(0)),
                                          st.text(1), st.text(2)};
        }
        // A refusal writes nothing. If `allow` throws instead, the handler below rolls back and
        // passes the exception on.
        if (!allow(existing)) {
            db_->run("ROLLBACK");
            return std::nullopt;
        }
        // A document created at T1 and put again at T2 keeps T1 as its create time and gets T2 as
        // its update time. The upsert agrees with this, as its update part leaves create_time
        // alone.
        StoredDocument stored{collection, id, fields, existing ? existing->createTime : now, now};
        Statement(*db_,
                  "INSERT INTO documents(collection, id, fields, create_time, update_time) VALUES(?1, ?2, "
                  "?3, ?4, ?5)"
                  " ON CONFLICT(collection, id) DO UPDATE SET fields = excluded.fields,"
                  " update_time = excluded.update_time")
            .bind(1, collection)
            .bind(2, id)
            .bind(3, fields.dump())
            .bind(4, stored.createTime)
            .bind(5, now)
            .run();
        db_->run("COMMIT");
        return stored;
    } catch (...) {
        // Calls sqlite3_exec directly because Connection::run could throw here and replace the
        // exception being passed on. A failed rollback is ignored, since SQLite may have rolled
        // back by itself.
        sqlite3_exec(db_->db(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// The primary key starts with the collection and continues with the id, so the rows are already
// stored in the order asked for. An unknown collection gives an empty list.
std::vector<StoredDocument> SqliteStorage::listDocuments(const std::string& collection) {
    std::lock_guard lock(mutex_);
    Statement st(
        *db_, "SELECT id, fields, create_time, update_time FROM documents WHERE collection = ?1 ORDER BY id");
    st.bind(1, collection);
    std::vector<StoredDocument> documents;
    while (st.step()) {
        documents.push_back(
            {collection, st.text(0), nlohmann::ordered_json::parse(st.text(1)), st.text(2), st.text(3)});
    }
    return documents;
}

// Saves and removals take effect together or not at all. Removals run last, so a name in both
// lists ends up deleted.
void SqliteStorage::saveRooms(const std::string& node, const std::vector<StoredRoom>& rooms,
                              const std::vector<std::string>& removed) {
    std::lock_guard lock(mutex_);
    db_->run("BEGIN IMMEDIATE");
    try {
        for (const StoredRoom& room : rooms) {
            // The WHERE on the upsert protects rooms held by another node: if A holds room r and B
            // saves r, the conflict is found, the condition is false and A's row stays unchanged,
            // without an error.
            Statement(
                *db_,
                "INSERT INTO room_directory(name, node, entry, updated_ms) VALUES(?1, ?2, ?3, ?4)"
                " ON CONFLICT(name) DO UPDATE SET entry = excluded.entry, updated_ms = excluded.updated_ms"
                " WHERE room_directory.node = excluded.node")
                .bind(1, room.name)
                .bind(2, node)
                .bind(3, room.entry)
                .bind(4, room.updatedAtMs)
                .run();
        }
        // The node is part of the condition, so a room that another node holds under this name is
        // kept.
        for (const std::string& name : removed)
            Statement(*db_, "DELETE FROM room_directory WHERE name = ?1 AND node = ?2")
                .bind(1, name)
                .bind(2, node)
                .run();
        db_->run("COMMIT");
    } catch (...) {
        sqlite3_exec(db_->db(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Answers only the rows of the given node, sorted by name, and an empty list when it has none.
std::vector<StoredRoom> SqliteStorage::loadRooms(const std::string& node) {
    std::lock_guard lock(mutex_);
    Statement st(*db_, "SELECT name, entry, updated_ms FROM room_directory WHERE node = ?1 ORDER BY name");
    st.bind(1, node);
    std::vector<StoredRoom> rooms;
    while (st.step()) rooms.push_back({st.text(0), node, st.text(1), st.integer(2)});
    return rooms;
}

}  // namespace verdalis::server
