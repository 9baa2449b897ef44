/*
 * Drives the server binary from tests, either as a long-running process with its own folder or as
 * a single command whose output is collected. The constructor prepares folder, configuration and
 * storage without starting anything; start() then spawns the binary and learns its port from the
 * first line it prints. After a stop or a kill the object can start again on the same data.
 * Whether storage_ is empty decides between SQLite and PostgreSQL throughout, including in the
 * helpers that write to the database behind the server's back.
 */
#include "tests/server/support/server_process.h"

#include "tests/server/support/postgres_server.h"

#include <sqlite3.h>
#include <atomic>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace verdalis::test {

ServerProcess::ServerProcess(nlohmann::json config) {
    std::string pattern = (std::filesystem::temp_directory_path() / "verdalis-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    dataDir_ = root_ / "data";
    configFile_ = root_ / "config.json";
    // The secure Argon2 cost makes every sign-up take tens of milliseconds; tests that do not measure it use
    // the documented floor so they stay quick.
    if (!config.contains("identity")) config["identity"] = nlohmann::json::object();
    if (!config["identity"].contains("argon2MemoryBytes"))
        config["identity"]["argon2MemoryBytes"] = 1024 * 1024;
    if (!config["identity"].contains("argon2Passes")) config["identity"]["argon2Passes"] = 1;
    if (!config["identity"].contains("signUpsPerAddressPerHour"))
        config["identity"]["signUpsPerAddressPerHour"] = 0;
    if (!config["identity"].contains("signInFailuresBeforeBackoff"))
        config["identity"]["signInFailuresBeforeBackoff"] = 0;
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // server can read it.
    std::ofstream(configFile_) << config.dump(2);
    // Stays empty for SQLite. With PostgreSQL this may be the call that starts the shared database
    // server.
    if (testsUsePostgres()) storage_ = newPostgresDatabase();
}

// Call it before start(), and after the other server has written its token key: copy_file throws
// when that file is missing. The database this object received in its constructor is simply no
// longer used.
void ServerProcess::joinDatabaseOf(const ServerProcess& other) {
    if (other.storage_.empty()) throw std::runtime_error("servers share a PostgreSQL database only");
    storage_ = other.storage_;
    // This server has not run yet, so its data folder may not exist.
    std::filesystem::create_directories(dataDir_ / "identity");
    std::filesystem::copy_file(other.dataDir_ / "identity" / "token_key", dataDir_ / "identity" / "token_key",
                               std::filesystem::copy_options::overwrite_existing);
    // Two nodes of one name would hold each other's rooms: this one takes its folder's name.
    nlohmann::json config = nlohmann::json::parse(std::ifstream(configFile_));
    // The folder name is unique because mkdtemp creates a folder that was not there before.
    config["realtime"]["node"] = root_.filename().string();
    std::ofstream(configFile_) << config.dump(2);
}

// Replaces the value of a path that already exists, on either database. PostgreSQL receives the
// rows as one string and so takes them all or none; SQLite commits row by row, so rows before a
// failing one stay.
void ServerProcess::plantTreeRows(const std::vector<std::pair<std::string, std::string>>& rows) const {
    if (!storage_.empty()) {
        // Makes an SQL literal by doubling single quotes: it's becomes 'it''s'. Backslashes,
        // common in JSON, have no special meaning in a standard string.
        auto quoted = [](const std::string& text) {
            std::string out = "'";
            for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
            return out + "'";
        };
        std::string sql;
        for (const auto& [path, value] : rows) {
            sql += "INSERT INTO tree(path, value) VALUES(" + quoted(path) + ", " + quoted(value) +
                   ") ON CONFLICT(path) DO UPDATE SET value = excluded.value;";
        }
        runPostgresSql(storage_, sql);
        return;
    }
    sqlite3* db = nullptr;
    const std::string file = (dataDir_ / "verdalis.db").string();
    // Without the create flag a missing file is an error, so the server must have made its
    // database before rows are planted.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it has to be released.
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + file);
    }
    // The running server may hold the write lock; wait up to five seconds for it instead of
    // failing at once.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO tree(path, value) VALUES(?1, ?2)", -1, &insert, nullptr);
    // A failed prepare, for example because the table does not exist, leaves the statement null.
    // The loop then stops at once, and finalizing null does nothing.
    bool ok = insert != nullptr;
    for (const auto& [path, value] : rows) {
        if (!ok) break;
        sqlite3_bind_text(insert, 1, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        // A stepped statement must be reset before it can be bound and run for the next row.
        sqlite3_reset(insert);
    }
    // Finalize first: sqlite3_close refuses to close a connection that still has statements.
    sqlite3_finalize(insert);
    sqlite3_close(db);
    if (!ok) throw std::runtime_error("planting tree rows failed");
}

// The counter gives each call its own path, so rises to one balance add rows instead of replacing
// each other. If owe("players/p1/coins", 50) is the first call, it plants
// "verdalis/ledger/owed/players/p1/coins/planted-1" with value 50. The counter is shared by the
// whole process, so two servers on one database do not collide either.
void ServerProcess::owe(const std::string& balance, std::int64_t amount) const {
    static std::atomic<int> planted{0};
    plantTreeRows({{"verdalis/ledger/owed/" + balance + "/planted-" + std::to_string(++planted),
                    std::to_string(amount)}});
}

// On SQLite the text may hold several statements; they run in order up to the first that fails,
// and those already committed stay.
void ServerProcess::runSql(const std::string& sql) const {
    if (!storage_.empty()) {
        runPostgresSql(storage_, sql);
        return;
    }
    sqlite3* db = nullptr;
    const std::string file = (dataDir_ / "verdalis.db").string();
    bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_busy_timeout(db, 5000);
        ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close(db);
    if (!ok) throw std::runtime_error("cannot run " + sql + " on " + file);
}

ServerProcess::~ServerProcess() {
    // Stop before reading the log, since a sanitizer may write its report only as the process
    // exits.
    stop();
    // A sanitizer build's server reports into its log, which goes with the folder: pass such reports on.
    std::ifstream in(root_ / "server.log");
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (log.find("Sanitizer") != std::string::npos || log.find("runtime error:") != std::string::npos) {
        std::fprintf(stderr, "verdalis-server reported:\n%s\n", log.c_str());
    }
    // VERDALIS_KEEP_E2E keeps the folder (its log and data) for a look after a failure, as the games' are.
    if (std::getenv("VERDALIS_KEEP_E2E")) {
        std::fprintf(stderr, "verdalis-server folder kept: %s\n", root_.c_str());
        return;
    }
    std::error_code ignored;
    // Errors are swallowed because a destructor must not throw.
    std::filesystem::remove_all(root_, ignored);
}

// The server's stdout goes into a pipe, read here for the "listening on" line, and its stderr goes
// to server.log. The log is opened for appending, so it keeps what earlier runs of the same object
// wrote.
void ServerProcess::start() {
    if (pid_ > 0) throw std::runtime_error("server already running");
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string log = (root_ / "server.log").string();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // port_ is 0 before the first start, which lets the kernel choose; later starts ask for the
    // port learned then.
    std::string listen = "127.0.0.1:" + std::to_string(port_);
    std::string data = dataDir_.string();
    std::string config = configFile_.string();
    std::vector<std::string> args{
        VERDALIS_SERVER_BINARY, "--listen", listen, "--data", data, "--config", config};
    if (!storage_.empty()) args.insert(args.end(), {"--storage", storage_});
    // Taken after the last insert into args, which could have moved the strings these pointers
    // refer to.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the write end, a server that died early would not give end of file,
    // and the loop below would wait out its deadline.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        // After a failed spawn the pid is unspecified; -1 keeps running(), stop() and killHard()
        // from acting on it.
        pid_ = -1;
        throw std::runtime_error("cannot start " + args[0]);
    }
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The line may arrive in pieces, so read until a newline. One deadline covers all the reads:
    // after 15 seconds of waiting, the next poll gets at most 5.
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        pollfd p{out[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[256];
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    const std::string kPrefix = "listening on 127.0.0.1:";
    // Covers a timeout, an early exit and unexpected output alike. The process is killed and
    // reaped before its log goes into the exception.
    if (line.rfind(kPrefix, 0) != 0) {
        killHard();
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        throw std::runtime_error("server did not start: " + line + " / " + text);
    }
    port_ = static_cast<std::uint16_t>(std::stoi(line.substr(kPrefix.size())));
}

// Gives the server no chance to finish its work, so the data folder stays as a crash would leave
// it. Clearing pid_ allows a new start() and makes a second kill or stop do nothing.
void ServerProcess::killHard() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// Polls 100 times, 50 ms apart, so a server has about five seconds to exit before SIGKILL. A
// successful waitpid has already reaped it.
void ServerProcess::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Bounded wait for a clean exit, then force.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        usleep(50'000);
    }
    killHard();
}

namespace {
std::string readWhole(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
}  // namespace

// Output goes to files rather than pipes, so a command that prints a lot cannot block on a full
// pipe while this function is only polling for its end.
CommandResult runServerCommand(const std::vector<std::string>& args) {
    std::string pattern = (std::filesystem::temp_directory_path() / "verdalis-command-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    const std::filesystem::path folder = pattern;
    const std::string out = (folder / "out").string();
    const std::string err = (folder / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<std::string> words{VERDALIS_SERVER_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    CommandResult result;
    if (rc == 0) {
        int status = 0;
        bool ended = false;
        // 600 polls of 50 ms make the 30 seconds. A command killed here, or ended by a signal,
        // leaves result.status at -1, but what it printed is still returned.
        for (int i = 0; i < 600 && !ended; ++i) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) usleep(50'000);
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        } else if (WIFEXITED(status)) {
            result.status = WEXITSTATUS(status);
        }
        result.out = readWhole(out);
        result.err = readWhole(err);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    // Thrown last, so the temporary folder is gone in this case too.
    if (rc != 0) throw std::runtime_error("cannot start " + words[0]);
    return result;
}

}  // namespace verdalis::test
