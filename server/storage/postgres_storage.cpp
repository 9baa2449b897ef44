#include "server/storage/postgres_storage.h"

#include "server/storage/tree_rows.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>

#include <charconv>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace verdalis::server {

namespace {

using tree_rows::joinPath;

// Keys of the transaction-level advisory locks: the first number says what is locked.
constexpr int kTreeLock = 7350;
constexpr int kDocumentLock = 7351;
constexpr int kSchemaLock = 7352;
constexpr int kMessageLock = 7353;

// Rows of node_changes and node_messages kept for servers that fall behind; the older ones are deleted
// once in every kPruneEvery numbers.
constexpr std::int64_t kKeptRows = 100'000;
constexpr std::int64_t kPruneEvery = 4096;
// Messages to the other servers that may wait to be sent; more are dropped (and counted in the log).
constexpr std::size_t kMaxOutgoing = 10'000;
// Rows one read of the listener hands on before it reads again.
constexpr int kRowsPerRead = 512;

std::string newNodeId() {
    std::random_device random;
    std::string id;
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) id += kDigits[random() % 16];
    return id;
}

// A statement's failure, with the SQLSTATE code the server gave ("23505" for a unique violation).
class PostgresError : public std::runtime_error {
public:
    PostgresError(const std::string& message, std::string sqlstate)
        : std::runtime_error(message), sqlstate_(std::move(sqlstate)) {}
    // Class 23: a constraint refused the row (what the SQLite back end reports as SQLITE_CONSTRAINT).
    bool constraintViolation() const { return sqlstate_.rfind("23", 0) == 0; }

private:
    std::string sqlstate_;
};

// libpq's own message without its trailing newline.
std::string trimmed(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// The text form of a one-dimensional text[] holding `items`, every element quoted.
std::string arrayLiteral(const std::vector<std::string>& items) {
    std::string out = "{";
    for (const std::string& item : items) {
        if (out.size() > 1) out += ',';
        out += '"';
        for (char c : item) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "}";
}

}  // namespace

bool isPostgresConnectionString(const std::string& text) {
    return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

std::string redactConnectionString(const std::string& connection) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connection.c_str(), &error);
    if (!options) {
        PQfreemem(error);
        return "(an unreadable connection string)";
    }
    // Rebuilt from the parsed options in keyword form, so a password in any spelling (URI user info, a query
    // parameter, a keyword) is left out.
    std::string shown;
    for (PQconninfoOption* option = options; option->keyword; ++option) {
        if (!option->val || !*option->val) continue;
        if (!shown.empty()) shown += ' ';
        shown += option->keyword;
        shown += '=';
        shown += std::string_view(option->dispchar) == "*" ? "****" : option->val;
    }
    PQconninfoFree(options);
    return shown;
}

// The text of one result; freed with it.
class PostgresStorage::Result {
public:
    explicit Result(PGresult* result) : result_(result) {}
    ~Result() { PQclear(result_); }
    Result(Result&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Result& operator=(Result&&) = delete;

    int rows() const { return PQntuples(result_); }
    std::string text(int row, int column) const {
        return std::string(PQgetvalue(result_, row, column),
                           static_cast<std::size_t>(PQgetlength(result_, row, column)));
    }
    std::string_view view(int row, int column) const {
        return {PQgetvalue(result_, row, column),
                static_cast<std::size_t>(PQgetlength(result_, row, column))};
    }
    std::int64_t integer(int row, int column) const {
        std::string_view digits = view(row, column);
        std::int64_t value = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
        return value;
    }
    bool isNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }
    const char* commandStatus() const { return PQcmdStatus(result_); }

private:
    PGresult* result_;
};

// One libpq connection and the statements prepared on it, each prepared the first time its text is used.
// Used by one thread at a time (the mutex of its owner).
class PostgresStorage::Connection {
public:
    // A parameter: text, or SQL NULL.
    struct Param {
        Param(std::string value) : text(std::move(value)) {}        // NOLINT: parameters read as values
        Param(const char* value) : text(value) {}                   // NOLINT
        Param(std::int64_t value) : text(std::to_string(value)) {}  // NOLINT
        static Param nullWhenEmpty(const std::string& value) {
            Param param(value);
            param.null = value.empty();
            return param;
        }
        std::string text;
        bool null = false;
    };

    Connection(const PostgresSettings& settings, const char* purpose)
        : settings_(settings), purpose_(purpose) {
        open();
    }
    ~Connection() { PQfinish(conn_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs a statement without parameters (BEGIN, COMMIT, SAVEPOINT...); throws on any failure.
    Result run(const char* sql) {
        return again(sql, [&] { return checked(PQexec(conn_, sql), sql); });
    }

    // Runs `sql` ($1, $2... for the parameters) as this connection's prepared statement of that text.
    Result exec(const std::string& sql, const std::vector<Param>& params = {}) {
        std::vector<const char*> values;
        std::vector<int> lengths;
        values.reserve(params.size());
        lengths.reserve(params.size());
        for (const Param& param : params) {
            // Text parameters end at their first NUL byte: refuse one rather than store a cut value.
            if (!param.null && param.text.find('\0') != std::string::npos)
                throw std::invalid_argument("postgresql: text holding a NUL character cannot be stored");
            values.push_back(param.null ? nullptr : param.text.c_str());
            lengths.push_back(static_cast<int>(param.text.size()));
        }
        return again(sql.c_str(), [&] {
            auto found = prepared_.find(sql);
            if (found == prepared_.end()) {
                std::string name = "v" + std::to_string(prepared_.size());
                checked(PQprepare(conn_, name.c_str(), sql.c_str(), static_cast<int>(params.size()), nullptr),
                        sql.c_str());
                found = prepared_.emplace(sql, std::move(name)).first;
            }
            return checked(PQexecPrepared(conn_, found->second.c_str(), static_cast<int>(params.size()),
                                          values.data(), lengths.data(), nullptr, 0),
                           sql.c_str());
        });
    }

    // Whether a transaction is open (possibly failed, waiting for a rollback to a savepoint).
    bool inTransaction() const {
        PGTransactionStatusType status = PQtransactionStatus(conn_);
        return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
    }
    // `text` as a quoted SQL literal, for statements of several parts, which take no parameters.
    std::string literal(const std::string& text) {
        if (text.find('\0') != std::string::npos)
            throw std::invalid_argument("postgresql: text holding a NUL character cannot be stored");
        usable();
        char* quoted = PQescapeLiteral(conn_, text.data(), text.size());
        if (!quoted) throw PostgresError("postgresql: " + trimmed(PQerrorMessage(conn_)), "");
        std::string out(quoted);
        PQfreemem(quoted);
        return out;
    }

    // The connection's socket, to wait on for notifications; -1 when it is broken.
    int socket() const { return conn_ ? PQsocket(conn_) : -1; }
    // Reads what the server sent without waiting and drops the notifications received; whether there were
    // any. Throws when the connection broke.
    bool takeNotifications() {
        if (!conn_ || PQconsumeInput(conn_) == 0)
            throw std::runtime_error("postgresql: " +
                                     trimmed(conn_ ? PQerrorMessage(conn_) : "no connection"));
        bool any = false;
        while (PGnotify* notify = PQnotifies(conn_)) {
            PQfreemem(notify);
            any = true;
        }
        return any;
    }

    // Ends any open transaction, keeping nothing of it; never throws.
    void rollbackQuietly() {
        if (PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE)
            PQclear(PQexec(conn_, "ROLLBACK"));
    }

private:
    void open() {
        const char* keywords[] = {"dbname", "application_name", nullptr};
        const char* values[] = {settings_.connection.c_str(), "verdalis-server", nullptr};
        conn_ = PQconnectdbParams(keywords, values, 1);
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            std::string message = conn_ ? trimmed(PQerrorMessage(conn_)) : "out of memory";
            PQfinish(conn_);
            conn_ = nullptr;
            throw std::runtime_error("cannot connect to PostgreSQL (" +
                                     redactConnectionString(settings_.connection) + ")" + purpose_ + ": " +
                                     message);
        }
        configure();
    }

    // What every session, new or opened again, starts with.
    void configure() {
        // The server's notices ("already exists, skipping") are not the operator's business.
        PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
        checked(PQexec(conn_, "SET client_encoding = 'UTF8'"), "SET client_encoding");
        if (settings_.synchronous == "normal")
            checked(PQexec(conn_, "SET synchronous_commit = off"), "SET synchronous_commit");
    }

    // A connection lost (the database restarted, the network dropped) is opened again, with no statements
    // prepared on it yet.
    void usable() {
        if (conn_ && PQstatus(conn_) == CONNECTION_OK) return;
        prepared_.clear();
        if (conn_) {
            PQreset(conn_);
            if (PQstatus(conn_) == CONNECTION_OK) {
                configure();
                return;
            }
            PQfinish(conn_);
            conn_ = nullptr;
        }
        open();
    }

    // Runs `attempt` on a usable connection. A connection found broken (the database restarted since its
    // last use) is opened again and the statement sent once more, when that cannot do anything twice: no
    // transaction was open, and the statement starts one or only reads. Other statements fail; their
    // outcome is not known.
    template <typename Attempt>
    Result again(const char* sql, Attempt&& attempt) {
        usable();
        const bool idle = PQtransactionStatus(conn_) == PQTRANS_IDLE;
        const std::string_view text(sql);
        const bool repeatable = text.rfind("BEGIN", 0) == 0 || text.rfind("SELECT", 0) == 0;
        try {
            return attempt();
        } catch (const PostgresError&) {
            if (!idle || !repeatable || PQstatus(conn_) != CONNECTION_BAD) throw;
        }
        usable();
        return attempt();
    }

    Result checked(PGresult* raw, const char* what) {
        Result result(raw);
        ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
        const char* state = raw ? PQresultErrorField(raw, PG_DIAG_SQLSTATE) : nullptr;
        std::string message = trimmed(raw ? PQresultErrorMessage(raw) : PQerrorMessage(conn_));
        if (message.empty()) message = trimmed(PQerrorMessage(conn_));
        throw PostgresError("postgresql: " + message + " in " + what, state ? state : "");
    }

    const PostgresSettings settings_;  // a copy: a connection opened again needs them long after the start
    std::string purpose_;
    PGconn* conn_ = nullptr;
    std::unordered_map<std::string, std::string> prepared_;  // statement text -> its name on the server
};

// The tree view inside one open transaction (or, for readTree, one statement).
class PostgresStorage::Tree final : public TreeTransaction {
public:
    explicit Tree(Connection& db) : db_(db) {}

    std::optional<nlohmann::json> read(const TreePath& path) override {
        // In key order, the node's own row first: what tree_rows::NodeBuilder expects. The keys compare
        // byte by byte (the column's "C" collation), so the subtree is one range of the primary key.
        const std::string key = joinPath(path);
        Result rows = path.empty()
                          ? db_.exec("SELECT path, value FROM tree ORDER BY path")
                          : db_.exec(
                                "SELECT path, value FROM tree WHERE path = $1 UNION ALL "
                                "SELECT path, value FROM tree WHERE path >= $2 AND path < $3 ORDER BY 1",
                                {key, tree_rows::subtreeBegin(key), tree_rows::subtreeEnd(key)});
        tree_rows::NodeBuilder node(path);
        for (int row = 0; row < rows.rows() && node.add(rows.view(row, 0), rows.view(row, 1)); ++row) {
        }
        return node.take();
    }

    // One statement whatever the node's size, so one round trip to the server: the rows it replaces and the
    // leaves above it that would shadow it deleted, its leaves inserted. The insert reads the count of the
    // deleted rows, so the delete has run before it (a leaf may take a key its old row had).
    void write(const TreePath& path, const nlohmann::json& value) override {
        const std::string key = joinPath(path);
        std::vector<std::string> keys, texts;
        tree_rows::forEachLeaf(key, value, [&](const std::string& leafKey, const std::string& text) {
            keys.push_back(leafKey);
            texts.push_back(text);
        });
        // A leaf above the node would shadow it: writing a child turns that leaf into an inner node.
        const std::vector<std::string> above =
            keys.empty() ? std::vector<std::string>{} : tree_rows::ancestorKeys(path);
        if (path.empty()) {
            db_.exec(
                "WITH gone AS (DELETE FROM tree RETURNING 1) INSERT INTO tree(path, value)"
                " SELECT * FROM unnest($1::text[], $2::text[]) WHERE (SELECT count(*) FROM gone) >= 0",
                {arrayLiteral(keys), arrayLiteral(texts)});
            return;
        }
        db_.exec(
            "WITH gone AS (DELETE FROM tree WHERE path = $1 OR (path >= $2 AND path < $3)"
            " OR path = ANY($4::text[]) RETURNING 1) INSERT INTO tree(path, value)"
            " SELECT * FROM unnest($5::text[], $6::text[]) WHERE (SELECT count(*) FROM gone) >= 0",
            {key, tree_rows::subtreeBegin(key), tree_rows::subtreeEnd(key), arrayLiteral(above),
             arrayLiteral(keys), arrayLiteral(texts)});
    }

    void share(const std::string& change) override {
        if (shared_) shared_->push_back(change);
    }
    // Where the running body's shared changes go; null: none are kept (no other server is followed).
    void collect(std::vector<std::string>* shared) { shared_ = shared; }

private:
    Connection& db_;
    std::vector<std::string>* shared_ = nullptr;
};

PostgresStorage::PostgresStorage(const PostgresSettings& settings) : settings_(settings), node_(newNodeId()) {
    if (settings.synchronous != "full" && settings.synchronous != "normal")
        throw std::runtime_error("storage.synchronous must be \"full\" or \"normal\"");
    db_ = std::make_unique<Connection>(settings, "");
    // Under a lock of its own, so two servers starting on one new database do not race to create it.
    db_->run("BEGIN");
    try {
        db_->exec("SELECT pg_advisory_xact_lock($1, 0)", {std::int64_t{kSchemaLock}});
        db_->run("CREATE TABLE IF NOT EXISTS tree(path TEXT COLLATE \"C\" PRIMARY KEY, value TEXT NOT NULL)");
        db_->run(
            "CREATE TABLE IF NOT EXISTS accounts(uid TEXT PRIMARY KEY, email TEXT UNIQUE, password_hash TEXT "
            "NOT NULL, display_name TEXT NOT NULL, photo_url TEXT NOT NULL, provider TEXT NOT NULL,"
            " provider_uid TEXT, created_ms BIGINT NOT NULL)");
        db_->run(
            "CREATE UNIQUE INDEX IF NOT EXISTS accounts_provider ON accounts(provider, provider_uid)"
            " WHERE provider_uid IS NOT NULL");
        db_->run(
            "CREATE TABLE IF NOT EXISTS refresh_tokens(hash TEXT PRIMARY KEY, uid TEXT NOT NULL,"
            " expires_ms BIGINT NOT NULL, revoked BOOLEAN NOT NULL DEFAULT FALSE)");
        db_->run("CREATE INDEX IF NOT EXISTS refresh_tokens_uid ON refresh_tokens(uid)");
        db_->run(
            "CREATE TABLE IF NOT EXISTS reset_codes(hash TEXT PRIMARY KEY, uid TEXT NOT NULL,"
            " expires_ms BIGINT NOT NULL, used BOOLEAN NOT NULL DEFAULT FALSE)");
        db_->run(
            "CREATE TABLE IF NOT EXISTS documents(collection TEXT COLLATE \"C\" NOT NULL,"
            " id TEXT COLLATE \"C\" NOT NULL, fields TEXT NOT NULL, create_time TEXT NOT NULL,"
            " update_time TEXT NOT NULL, PRIMARY KEY(collection, id))");
        for (const char* table : {"node_changes", "node_messages"})
            db_->run(("CREATE TABLE IF NOT EXISTS " + std::string(table) +
                      "(seq BIGINT PRIMARY KEY, origin TEXT NOT NULL, body TEXT NOT NULL)")
                         .c_str());
        // The room service's directory; `node` says which server holds each room, so a node loads and
        // writes only its own rows.
        db_->run(
            "CREATE TABLE IF NOT EXISTS room_directory(name TEXT PRIMARY KEY, node TEXT NOT NULL,"
            " entry TEXT NOT NULL, updated_ms BIGINT NOT NULL)");
        db_->run("CREATE INDEX IF NOT EXISTS room_directory_node ON room_directory(node)");
        // The nodes whose rooms the others list: each refreshes `seen` while it runs, on the database's
        // clock, so the nodes' own clocks need not agree.
        db_->run(
            "CREATE TABLE IF NOT EXISTS room_nodes(node TEXT PRIMARY KEY, address TEXT NOT NULL,"
            " seen TIMESTAMPTZ NOT NULL)");
        db_->run("COMMIT");
    } catch (...) {
        db_->rollbackQuietly();
        throw;
    }
    for (int i = 0; i < std::max(1, settings.readConnections); ++i)
        readers_.add(std::make_unique<Connection>(settings, " for reading"));
}

PostgresStorage::~PostgresStorage() {
    groups_.stop();  // commits what was started, while the commit's connection and fields are there
    if (senderThread_.joinable()) {
        {
            std::lock_guard lock(senderMutex_);
            senderStopping_ = true;
        }
        senderWake_.notify_all();
        senderThread_.join();  // after sending what is queued
    }
    if (listenThread_.joinable()) {
        stopping_ = true;
        wakeListener();
        listenThread_.join();
    }
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

std::optional<nlohmann::json> PostgresStorage::readTree(const TreePath& path) {
    return readers_.with([&](Connection& connection) { return Tree(connection).read(path); });
}

void PostgresStorage::runTreeTransaction(const std::function<void(TreeTransaction&)>& body,
                                         const std::function<void()>& committed) {
    groups_.run(body, committed);
}

void PostgresStorage::startTreeTransaction(std::function<void(TreeTransaction&)> body,
                                           std::function<void()> committed,
                                           std::function<void(std::exception_ptr error)> done) {
    groups_.start(std::move(body), std::move(committed), std::move(done));
}

void PostgresStorage::commitGroup(const GroupCommit::Group& group) {
    std::unique_lock lock(mutex_);
    // A transaction alone needs no savepoint: the whole PostgreSQL transaction is its own.
    const bool alone = group.size() == 1;
    const bool following = following_.load();
    std::vector<SharedRow> before;  // what other servers committed before this group, past what was seen
    std::vector<std::string> shared;
    std::int64_t top = 0;  // the last number in node_changes, under the tree lock
    try {
        std::string begin = "BEGIN; SELECT pg_advisory_xact_lock(" + std::to_string(kTreeLock) + ", 0)";
        if (following) {
            std::int64_t seen = 0;
            {
                std::lock_guard deliver(deliverMutex_);
                seen = changesSeen_;
            }
            // In the same round trip: under the tree lock every shared change committed before this group
            // is visible and none can be committing, so these rows are exactly the ones that precede it.
            begin += "; SELECT 0, seq, origin, body FROM node_changes WHERE seq > " + std::to_string(seen) +
                     " UNION ALL SELECT 1, coalesce(max(seq), 0), NULL, NULL FROM node_changes ORDER BY 1, 2";
        }
        Result caught = db_->run(begin.c_str());
        if (following) {
            for (int row = 0; row + 1 < caught.rows(); ++row)
                before.push_back({caught.integer(row, 1), caught.text(row, 2), caught.text(row, 3)});
            top = caught.integer(caught.rows() - 1, 1);
            // Rows past these are committed after this group: the listener hands none on before this
            // group's callbacks have run (a stream this group subscribes must hear them).
            std::lock_guard deliver(deliverMutex_);
            commitBound_ = top;
        }
        Tree tree(*db_);
        bool savepointOpen = false;
        for (GroupCommit::Member* member : group) {
            // The previous member's savepoint released and this one's taken in one round trip; COMMIT
            // releases the last.
            if (!alone) {
                db_->run(savepointOpen ? "RELEASE SAVEPOINT member; SAVEPOINT member" : "SAVEPOINT member");
                savepointOpen = true;
            }
            std::vector<std::string> mine;
            tree.collect(following ? &mine : nullptr);
            try {
                member->body(tree);
                shared.insert(shared.end(), std::make_move_iterator(mine.begin()),
                              std::make_move_iterator(mine.end()));
            } catch (...) {
                member->error = std::current_exception();
                // A lost connection takes the whole transaction, and with it the writes of the members
                // before this one: none of them is committed.
                if (alone || !db_->inTransaction()) {
                    db_->rollbackQuietly();
                    GroupCommit::failAll(group, std::make_exception_ptr(std::runtime_error(
                                                    "postgresql: a transaction committed together with "
                                                    "this one failed")));
                    return;
                }
                db_->run("ROLLBACK TO SAVEPOINT member");
            }
        }
        tree.collect(nullptr);
        std::string commit = "COMMIT";
        if (!shared.empty()) {
            const auto count = static_cast<std::int64_t>(shared.size());
            if ((top + count) / kPruneEvery != top / kPruneEvery)
                db_->exec("DELETE FROM node_changes WHERE seq <= $1", {top + count - kKeptRows});
            // With the COMMIT in one round trip, so sharing costs a commit none: the changes go as a quoted
            // literal (libpq's quoting), as a statement of several parts takes no parameters.
            commit = "INSERT INTO node_changes(seq, origin, body) SELECT " + std::to_string(top) + " + n, " +
                     db_->literal(node_) + ", body FROM unnest(" + db_->literal(arrayLiteral(shared)) +
                     "::text[]) WITH ORDINALITY AS shared(body, n); NOTIFY verdalis_nodes; COMMIT";
        }
        // COMMIT of a failed transaction (a body that swallowed a statement's error) rolls back instead.
        if (std::string_view(db_->run(commit.c_str()).commandStatus()) != "COMMIT")
            throw std::runtime_error("postgresql: the transaction failed and was rolled back");
    } catch (...) {
        db_->rollbackQuietly();
        if (following) releaseCommitBound();
        GroupCommit::failAll(group, std::current_exception());
        return;
    }
    lock.unlock();
    if (!following) {
        // Still this group's turn: no later group commits, nor runs these callbacks, before these have run.
        GroupCommit::notifyCommitted(group);
        return;
    }
    {
        // The other servers' commits before this group are handed on first, then this group's callbacks,
        // with no change from the listener between them.
        std::lock_guard deliver(deliverMutex_);
        deliverChanges(before);
        changesSeen_ = std::max(changesSeen_, top + static_cast<std::int64_t>(shared.size()));
        GroupCommit::notifyCommitted(group);
    }
    releaseCommitBound();
}

void PostgresStorage::releaseCommitBound() {
    bool stopped = false;
    {
        std::lock_guard deliver(deliverMutex_);
        commitBound_ = kNoBound;
        stopped = std::exchange(listenerStopped_, false);
    }
    // The listener stopped at the bound: it carries on now.
    if (stopped) wakeListener();
}

bool PostgresStorage::deliverChanges(const std::vector<SharedRow>& rows) {
    for (const SharedRow& row : rows) {
        if (row.seq <= changesSeen_) continue;
        if (row.seq > commitBound_) {
            listenerStopped_ = true;
            return false;
        }
        if (row.origin == node_) {
            // A commit of ours whose outcome its caller was not told (the connection broke at COMMIT): the
            // other servers have it, our streams never did.
            if (lostSink_) lostSink_();
        } else {
            // Numbers have no gaps: one missing was deleted before this server read it.
            if (row.seq != changesSeen_ + 1 && lostSink_) lostSink_();
            if (changeSink_) changeSink_(row.body);
        }
        changesSeen_ = row.seq;
    }
    return true;
}

std::int64_t PostgresStorage::lastNumber(const std::string& table) {
    return readers_.with([&](Connection& connection) {
        return connection.exec("SELECT coalesce(max(seq), 0) FROM " + table).integer(0, 0);
    });
}

void PostgresStorage::followSharedChanges(std::function<void(const std::string& change)> change,
                                          std::function<void()> lost) {
    if (!change) {
        std::lock_guard deliver(deliverMutex_);
        following_ = false;
        changeSink_ = {};
        lostSink_ = {};
        return;
    }
    // Listening first: a commit that sees following_ may wake the listener.
    startListening();
    // What is in the table now was committed before anything this server will be asked for.
    const std::int64_t top = lastNumber("node_changes");
    {
        std::lock_guard deliver(deliverMutex_);
        changeSink_ = std::move(change);
        lostSink_ = std::move(lost);
        changesSeen_ = top;
        following_ = true;
    }
}

void PostgresStorage::receiveFromNodes(std::function<void(const std::string& message)> receive) {
    if (!receive) {
        std::lock_guard messages(messageMutex_);
        messageSink_ = {};
        return;
    }
    startListening();
    const std::int64_t top = lastNumber("node_messages");
    std::lock_guard messages(messageMutex_);
    messageSink_ = std::move(receive);
    messagesSeen_ = top;
}

void PostgresStorage::sendToNodes(const std::string& message) {
    std::call_once(sending_, [this] { senderThread_ = std::thread([this] { sendQueued(); }); });
    {
        std::lock_guard lock(senderMutex_);
        if (outgoing_.size() >= kMaxOutgoing) {
            ++outgoingDropped_;
            return;
        }
        outgoing_.push_back(message);
    }
    senderWake_.notify_one();
}

void PostgresStorage::sendQueued() {
    std::unique_lock lock(senderMutex_);
    for (;;) {
        senderWake_.wait(lock, [&] { return senderStopping_ || !outgoing_.empty(); });
        if (outgoing_.empty()) return;  // stopping, and everything sent
        std::vector<std::string> batch;
        batch.swap(outgoing_);
        const std::size_t dropped = std::exchange(outgoingDropped_, 0);
        lock.unlock();
        try {
            if (!sender_) sender_ = std::make_unique<Connection>(settings_, " for the other servers");
            insertMessages(batch);
            if (dropped > 0) throw std::runtime_error(std::to_string(dropped) + " found the queue full");
        } catch (const std::exception& e) {
            if (sender_) sender_->rollbackQuietly();
            std::cerr << R"({"level":"warn","msg":"messages to the other servers lost","error":)"
                      << nlohmann::json(e.what()).dump(-1, ' ', false,
                                                       nlohmann::json::error_handler_t::replace)
                      << "}" << std::endl;
        }
        lock.lock();
    }
}

void PostgresStorage::insertMessages(const std::vector<std::string>& batch) {
    // Numbered under a lock of their own, so their numbers are their commit order and have no gaps; all
    // that queued meanwhile in one transaction.
    sender_->run(("BEGIN; SELECT pg_advisory_xact_lock(" + std::to_string(kMessageLock) + ", 0)").c_str());
    Result numbered = sender_->exec(
        "INSERT INTO node_messages(seq, origin, body) SELECT"
        " coalesce((SELECT max(seq) FROM node_messages), 0) + n, $1, body"
        " FROM unnest($2::text[]) WITH ORDINALITY AS queued(body, n) RETURNING seq",
        {node_, arrayLiteral(batch)});
    std::int64_t last = 0;
    for (int row = 0; row < numbered.rows(); ++row) last = std::max(last, numbered.integer(row, 0));
    const auto count = static_cast<std::int64_t>(batch.size());
    if (last / kPruneEvery != (last - count) / kPruneEvery)
        sender_->exec("DELETE FROM node_messages WHERE seq <= $1", {last - kKeptRows});
    if (std::string_view(sender_->run("NOTIFY verdalis_nodes; COMMIT").commandStatus()) != "COMMIT")
        throw std::runtime_error("postgresql: the messages to the other servers were rolled back");
}

void PostgresStorage::startListening() {
    std::call_once(listening_, [this] {
        listener_ = std::make_unique<Connection>(settings_, " for listening");
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2 failed");
        listenThread_ = std::thread([this] { listen(); });
    });
}

void PostgresStorage::wakeListener() {
    if (wake_[1] < 0) return;
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(wake_[1], &byte, 1);  // a full pipe is awake already
}

void PostgresStorage::listen() {
    bool listening = false;
    bool again = true;  // read once more before waiting
    while (!stopping_) {
        try {
            if (!listening) {
                // Again after a lost connection: a server that restarted forgot who listens.
                listener_->run("LISTEN verdalis_nodes");
                listening = true;
                again = true;
            }
            if (!again) {
                // A notification, a wake-up from this process, or a look anyway every second: a
                // notification is only a hint, the tables are the truth.
                pollfd waits[2] = {{listener_->socket(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
                ::poll(waits, 2, 1000);
                char drained[64];
                while (::read(wake_[0], drained, sizeof drained) > 0) {
                }
            }
            listener_->takeNotifications();  // those that woke this thread: what they announce is read now
            readShared();
            // Notifications that came in while reading are in libpq's queue, not on the socket any more.
            again = listener_->takeNotifications();
        } catch (const std::exception& e) {
            if (listening)
                std::cerr << R"({"level":"warn","msg":"reading the other servers' changes failed","error":)"
                          << nlohmann::json(e.what()).dump(-1, ' ', false,
                                                           nlohmann::json::error_handler_t::replace)
                          << "}" << std::endl;
            listening = false;
            pollfd wait{wake_[0], POLLIN, 0};
            ::poll(&wait, 1, 250);
        }
    }
}

void PostgresStorage::readShared() {
    for (bool more = true; more && !stopping_;) {
        more = false;
        if (following_) {
            std::int64_t seen = 0;
            {
                std::lock_guard deliver(deliverMutex_);
                seen = changesSeen_;
            }
            Result rows = listener_->exec(
                "SELECT seq, origin, body FROM node_changes WHERE seq > $1 ORDER BY seq LIMIT " +
                    std::to_string(kRowsPerRead),
                {seen});
            std::vector<SharedRow> read;
            read.reserve(static_cast<std::size_t>(rows.rows()));
            for (int row = 0; row < rows.rows(); ++row)
                read.push_back({rows.integer(row, 0), rows.text(row, 1), rows.text(row, 2)});
            std::lock_guard deliver(deliverMutex_);
            // Stopped at a commit of ours: it wakes this thread once it has handed on.
            more = deliverChanges(read) && rows.rows() == kRowsPerRead;
        }
        std::int64_t seen = -1;
        {
            std::lock_guard messages(messageMutex_);
            if (messageSink_) seen = messagesSeen_;
        }
        if (seen < 0) continue;
        Result rows =
            listener_->exec("SELECT seq, origin, body FROM node_messages WHERE seq > $1 ORDER BY seq LIMIT " +
                                std::to_string(kRowsPerRead),
                            {seen});
        std::lock_guard messages(messageMutex_);
        for (int row = 0; row < rows.rows(); ++row) {
            const std::int64_t seq = rows.integer(row, 0);
            if (seq <= messagesSeen_) continue;
            messagesSeen_ = seq;
            if (rows.view(row, 1) != node_) messageSink_(rows.text(row, 2));
        }
        more = more || rows.rows() == kRowsPerRead;
    }
}

bool PostgresStorage::createAccount(const Account& account) {
    std::lock_guard lock(mutex_);
    try {
        db_->exec(
            "INSERT INTO accounts(uid, email, password_hash, display_name, photo_url, provider, provider_uid,"
            " created_ms) VALUES($1, $2, $3, $4, $5, $6, $7, $8)",
            {account.uid, Connection::Param::nullWhenEmpty(account.email), account.passwordHash,
             account.displayName, account.photoUrl, account.provider,
             Connection::Param::nullWhenEmpty(account.providerUid), account.createdAtMs});
    } catch (const PostgresError& e) {
        if (e.constraintViolation()) return false;
        throw;
    }
    return true;
}

std::optional<Account> PostgresStorage::findAccount(const char* where, const std::vector<std::string>& keys) {
    std::lock_guard lock(mutex_);
    std::string sql =
        "SELECT uid, email, password_hash, display_name, photo_url, provider, provider_uid, created_ms"
        " FROM accounts WHERE ";
    sql += where;
    Result rows = db_->exec(sql, std::vector<Connection::Param>(keys.begin(), keys.end()));
    if (rows.rows() == 0) return std::nullopt;
    Account account;
    account.uid = rows.text(0, 0);
    account.email = rows.text(0, 1);
    account.passwordHash = rows.text(0, 2);
    account.displayName = rows.text(0, 3);
    account.photoUrl = rows.text(0, 4);
    account.provider = rows.text(0, 5);
    account.providerUid = rows.text(0, 6);
    account.createdAtMs = rows.integer(0, 7);
    return account;
}

std::optional<Account> PostgresStorage::findAccountByUid(const std::string& uid) {
    return findAccount("uid = $1", {uid});
}

std::optional<Account> PostgresStorage::findAccountByEmail(const std::string& email) {
    if (email.empty()) return std::nullopt;
    return findAccount("email = $1", {email});
}

std::optional<Account> PostgresStorage::findAccountByProvider(const std::string& provider,
                                                              const std::string& providerUid) {
    if (providerUid.empty()) return std::nullopt;
    return findAccount("provider = $1 AND provider_uid = $2", {provider, providerUid});
}

void PostgresStorage::updateProfile(const std::string& uid, const std::optional<std::string>& displayName,
                                    const std::optional<std::string>& photoUrl) {
    std::lock_guard lock(mutex_);
    if (displayName) db_->exec("UPDATE accounts SET display_name = $2 WHERE uid = $1", {uid, *displayName});
    if (photoUrl) db_->exec("UPDATE accounts SET photo_url = $2 WHERE uid = $1", {uid, *photoUrl});
}

void PostgresStorage::setPasswordHash(const std::string& uid, const std::string& passwordHash) {
    std::lock_guard lock(mutex_);
    db_->exec("UPDATE accounts SET password_hash = $2 WHERE uid = $1", {uid, passwordHash});
}

void PostgresStorage::storeRefreshToken(const std::string& tokenHash, const std::string& uid,
                                        std::int64_t expiresAtMs) {
    std::lock_guard lock(mutex_);
    db_->exec("INSERT INTO refresh_tokens(hash, uid, expires_ms) VALUES($1, $2, $3)",
              {tokenHash, uid, expiresAtMs});
}

std::optional<RefreshTokenRecord> PostgresStorage::findRefreshToken(const std::string& tokenHash) {
    std::lock_guard lock(mutex_);
    Result rows =
        db_->exec("SELECT uid, expires_ms, revoked FROM refresh_tokens WHERE hash = $1", {tokenHash});
    if (rows.rows() == 0) return std::nullopt;
    return RefreshTokenRecord{rows.text(0, 0), rows.integer(0, 1), rows.view(0, 2) == "t"};
}

void PostgresStorage::revokeRefreshTokens(const std::string& uid) {
    std::lock_guard lock(mutex_);
    db_->exec("UPDATE refresh_tokens SET revoked = TRUE WHERE uid = $1", {uid});
}

void PostgresStorage::storeResetCode(const std::string& codeHash, const std::string& uid,
                                     std::int64_t expiresAtMs) {
    std::lock_guard lock(mutex_);
    db_->exec("INSERT INTO reset_codes(hash, uid, expires_ms) VALUES($1, $2, $3)",
              {codeHash, uid, expiresAtMs});
}

std::optional<std::string> PostgresStorage::consumeResetCode(const std::string& codeHash,
                                                             std::int64_t nowMs) {
    std::lock_guard lock(mutex_);
    // One statement both checks and marks (the row is locked and checked again), so two uses of one code,
    // even through two servers, cannot both succeed.
    Result rows = db_->exec(
        "UPDATE reset_codes SET used = TRUE WHERE hash = $1 AND NOT used AND expires_ms > $2 RETURNING uid",
        {codeHash, nowMs});
    if (rows.rows() == 0) return std::nullopt;
    return rows.text(0, 0);
}

std::optional<StoredDocument> PostgresStorage::getDocument(const std::string& collection,
                                                           const std::string& id) {
    std::lock_guard lock(mutex_);
    Result rows =
        db_->exec("SELECT fields, create_time, update_time FROM documents WHERE collection = $1 AND id = $2",
                  {collection, id});
    if (rows.rows() == 0) return std::nullopt;
    return StoredDocument{collection, id, nlohmann::ordered_json::parse(rows.view(0, 0)), rows.text(0, 1),
                          rows.text(0, 2)};
}

std::optional<StoredDocument> PostgresStorage::putDocument(
    const std::string& collection, const std::string& id, const nlohmann::ordered_json& fields,
    const std::string& now, const std::function<bool(const std::optional<StoredDocument>& existing)>& allow) {
    std::lock_guard lock(mutex_);
    db_->run("BEGIN");
    try {
        // The document's own lock, taken before it is read: a write through another server waits, so
        // `allow` always judges the document that the write replaces, even one not created yet.
        db_->exec("SELECT pg_advisory_xact_lock($1, hashtext($2 || '/' || $3))",
                  {std::int64_t{kDocumentLock}, collection, id});
        std::optional<StoredDocument> existing;
        {
            Result rows = db_->exec(
                "SELECT fields, create_time, update_time FROM documents WHERE collection = $1 AND id = $2",
                {collection, id});
            if (rows.rows() > 0)
                existing = StoredDocument{collection, id, nlohmann::ordered_json::parse(rows.view(0, 0)),
                                          rows.text(0, 1), rows.text(0, 2)};
        }
        if (!allow(existing)) {
            db_->run("ROLLBACK");
            return std::nullopt;
        }
        StoredDocument stored{collection, id, fields, existing ? existing->createTime : now, now};
        db_->exec(
            "INSERT INTO documents(collection, id, fields, create_time, update_time) VALUES($1, $2, $3, $4, "
            "$5)"
            " ON CONFLICT(collection, id) DO UPDATE SET fields = excluded.fields,"
            " update_time = excluded.update_time",
            {collection, id, fields.dump(), stored.createTime, now});
        db_->run("COMMIT");
        return stored;
    } catch (...) {
        db_->rollbackQuietly();
        throw;
    }
}

std::vector<StoredDocument> PostgresStorage::listDocuments(const std::string& collection) {
    std::lock_guard lock(mutex_);
    Result rows = db_->exec(
        "SELECT id, fields, create_time, update_time FROM documents WHERE collection = $1 ORDER BY id",
        {collection});
    std::vector<StoredDocument> documents;
    documents.reserve(static_cast<std::size_t>(rows.rows()));
    for (int row = 0; row < rows.rows(); ++row) {
        documents.push_back({collection, rows.text(row, 0), nlohmann::ordered_json::parse(rows.view(row, 1)),
                             rows.text(row, 2), rows.text(row, 3)});
    }
    return documents;
}

void PostgresStorage::saveRooms(const std::string& node, const std::vector<StoredRoom>& rooms,
                                const std::vector<std::string>& removed) {
    std::vector<std::string> names, entries, times;
    for (const StoredRoom& room : rooms) {
        names.push_back(room.name);
        entries.push_back(room.entry);
        times.push_back(std::to_string(room.updatedAtMs));
    }
    std::lock_guard lock(mutex_);
    // Both in one transaction, each one statement whatever the number of rooms.
    db_->run("BEGIN");
    try {
        if (!rooms.empty())
            db_->exec(
                "INSERT INTO room_directory(name, node, entry, updated_ms)"
                " SELECT n, $1, e, t FROM unnest($2::text[], $3::text[], $4::bigint[]) AS r(n, e, t)"
                " ON CONFLICT(name) DO UPDATE SET entry = excluded.entry, updated_ms = excluded.updated_ms"
                " WHERE room_directory.node = excluded.node",
                {node, arrayLiteral(names), arrayLiteral(entries), arrayLiteral(times)});
        if (!removed.empty())
            db_->exec("DELETE FROM room_directory WHERE node = $1 AND name = ANY($2::text[])",
                      {node, arrayLiteral(removed)});
        db_->run("COMMIT");
    } catch (...) {
        db_->rollbackQuietly();
        throw;
    }
}

std::vector<StoredRoom> PostgresStorage::loadRooms(const std::string& node) {
    std::lock_guard lock(mutex_);
    Result rows =
        db_->exec("SELECT name, entry, updated_ms FROM room_directory WHERE node = $1 ORDER BY name", {node});
    std::vector<StoredRoom> rooms;
    rooms.reserve(static_cast<std::size_t>(rows.rows()));
    for (int row = 0; row < rows.rows(); ++row)
        rooms.push_back({rows.text(row, 0), node, rows.text(row, 1), rows.integer(row, 2)});
    return rooms;
}

// The room directory's reads across nodes go through the reading connections, beside the writes.
void PostgresStorage::announceNode(const std::string& node, const std::string& address) {
    readers_.with([&](Connection& connection) {
        connection.exec(
            "INSERT INTO room_nodes(node, address, seen) VALUES($1, $2, now())"
            " ON CONFLICT(node) DO UPDATE SET address = excluded.address, seen = excluded.seen",
            {node, address});
    });
}

void PostgresStorage::retireNode(const std::string& node) {
    readers_.with(
        [&](Connection& connection) { connection.exec("DELETE FROM room_nodes WHERE node = $1", {node}); });
}

std::vector<NodeRoom> PostgresStorage::loadOtherNodesRooms(const std::string& node, int aliveMs) {
    return readers_.with([&](Connection& connection) {
        Result rows = connection.exec(
            "SELECT r.name, r.node, r.entry, r.updated_ms, n.address FROM room_directory r"
            " JOIN room_nodes n ON n.node = r.node"
            " WHERE r.node <> $1 AND n.seen > now() - $2::bigint * interval '1 millisecond'"
            " ORDER BY r.name",
            {node, std::int64_t{aliveMs}});
        std::vector<NodeRoom> rooms;
        rooms.reserve(static_cast<std::size_t>(rows.rows()));
        for (int row = 0; row < rows.rows(); ++row)
            rooms.push_back({{rows.text(row, 0), rows.text(row, 1), rows.text(row, 2), rows.integer(row, 3)},
                             rows.text(row, 4)});
        return rooms;
    });
}

}  // namespace verdalis::server
