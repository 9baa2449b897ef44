/*
 * Runs a throwaway PostgreSQL server for the test process, hands out databases on it and sends SQL
 * through libpq. The first caller that needs the server builds it under a lock: find the programs,
 * run initdb in a temporary folder, start on a free port, then spawn a shell that waits to clean
 * up. Clean-up hangs on one pipe whose write end this process keeps: once that closes, the shell
 * stops the server and deletes the folder. Set-up failures travel as exceptions up to the shared
 * accessor, which ends the process as skipped.
 */
#include "tests/server/support/postgres_server.h"

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace verdalis::test {

namespace {

namespace fs = std::filesystem;

// Where the server's programs are: $VERDALIS_POSTGRES_BIN, else Debian's newest /usr/lib/postgresql/N/bin.
// VERDALIS_POSTGRES_DURABLE=1: fsync and synchronous commits on.
bool durable() {
    const char* setting = std::getenv("VERDALIS_POSTGRES_DURABLE");
    return setting && std::string(setting) == "1";
}

// A non-empty variable is taken as it is, without looking for the programs in it. Otherwise folder
// names are compared as numbers, so 16 beats 9, which text order would get wrong. A name that is
// no number counts as 0 and still beats the starting -1. If the parent folder is missing, the
// error_code overload gives an empty iteration and the answer is nullopt.
std::optional<fs::path> postgresBinaries() {
    if (const char* dir = std::getenv("VERDALIS_POSTGRES_BIN"); dir && *dir) return fs::path(dir);
    std::optional<fs::path> best;
    int bestVersion = -1;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const fs::path bin = entry.path() / "bin";
        // A version folder can exist without the server programs, for instance with client tools
        // alone, and is then passed over.
        if (!fs::exists(bin / "initdb", ec) || !fs::exists(bin / "pg_ctl", ec)) continue;
        int version = std::atoi(entry.path().filename().c_str());
        if (version > bestVersion) {
            bestVersion = version;
            best = bin;
        }
    }
    return best;
}

// Runs `args` and waits; answers its exit status (-1 when it did not exit normally).
int runProgram(const std::vector<std::string>& args, const fs::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With /dev/null as input, a program that asks a question reads end of file instead of hanging
    // the tests.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // Must come after stdout is opened: stderr copies whatever stdout points to at this moment, so
    // both end up in the same log.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // posix_spawn wants writable char pointers, so they point into this copy, which must not
    // change size once they are taken. It does no PATH search either: the first word has to be a
    // full path.
    std::vector<std::string> words = args;
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The zeroed address asks for port 0, so the kernel picks a free port and getsockname reads it
// back. Closing the socket frees the port for the server, but another process may take it first,
// which is why the constructor tries more than once.
std::uint16_t freeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) close(fd);
        throw std::runtime_error("no free loopback port");
    }
    close(fd);
    return ntohs(address.sin_port);
}

// Writes two digits for each byte, so 16 bytes become 32 characters. Hex digits need no escaping
// in the connection URL.
std::string randomHex(std::size_t bytes) {
    std::ifstream random("/dev/urandom", std::ios::binary);
    std::string hex;
    for (std::size_t i = 0; i < bytes; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(random.get()));
        hex += digits;
    }
    return hex;
}

// Owns the folder, the server in it and the watchdog. A constructor that returns leaves a server
// accepting connections; the destructor returns after the watchdog has finished its clean-up.
class PostgresServer {
public:
    // Throws std::runtime_error saying why the server cannot run here.
    PostgresServer() {
        std::optional<fs::path> bin = postgresBinaries();
        if (!bin) throw std::runtime_error("no PostgreSQL server programs under /usr/lib/postgresql");
        std::string pattern = (fs::temp_directory_path() / "verdalis-postgres-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the pattern holds the real name afterwards. The
        // folder is open to its owner alone, so under root it has to be handed to the server's
        // user below.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        // The programs run as the test's own user, or under root as a user without privileges, who then
        // owns the folder.
        std::vector<std::string> as;
        std::optional<std::pair<uid_t, gid_t>> owner;
        if (geteuid() == 0) {
            const passwd* user = getpwnam("postgres");
            if (!user) user = getpwnam("nobody");
            if (!user) throw std::runtime_error("running as root, and neither postgres nor nobody exists");
            // The ids are copied out because getpwnam answers with static storage that a later
            // call may overwrite. The final "--" ends setpriv's own options, so the program's
            // flags are not read as its own.
            owner.emplace(user->pw_uid, user->pw_gid);
            as = {"/usr/bin/setpriv", "--reuid=" + std::to_string(user->pw_uid),
                  "--regid=" + std::to_string(user->pw_gid), "--clear-groups", "--"};
        }
        const fs::path data = root_ / "data";
        const fs::path log = root_ / "setup.log";
        const fs::path passwordFile = root_ / "password";
        password_ = randomHex(16);
        std::ofstream(passwordFile) << password_ << "\n";
        fs::permissions(passwordFile, fs::perms::owner_read | fs::perms::owner_write);
        if (owner && (chown(root_.c_str(), owner->first, owner->second) != 0 ||
                      chown(passwordFile.c_str(), owner->first, owner->second) != 0)) {
            removeFolder();
            throw std::runtime_error("cannot hand " + root_.string() + " to the server's user");
        }
        // Puts the setpriv words in front of a command. When not root the prefix is empty and the
        // command runs unchanged.
        auto as_user = [&](std::vector<std::string> args) {
            args.insert(args.begin(), as.begin(), as.end());
            return args;
        };
        // Without fsync (unless VERDALIS_POSTGRES_DURABLE=1): the tests check what the back end commits, not
        // how the database server survives power loss, and the disk is shared with the other tests. The
        // default collation is a language's (ICU's English, as databases set up for people often have), which
        // orders keys unlike their bytes: the back end must not depend on the database's collation. Without
        // ICU, the C locale.
        std::vector<std::string> initdb{(*bin / "initdb").string(),
                                        "-D",
                                        data.string(),
                                        "-U",
                                        "verdalis",
                                        "--pwfile=" + passwordFile.string(),
                                        "--auth=scram-sha-256",
                                        "-E",
                                        "UTF8",
                                        "--no-sync",
                                        "--locale=C.UTF-8"};
        std::vector<std::string> icu = initdb;
        icu.insert(icu.end(), {"--locale-provider=icu", "--icu-locale=en-US"});
        std::error_code ignored;
        // The second initdb runs only if the ICU one failed. The data folder is removed in
        // between, since initdb refuses a folder that is not empty.
        if (runProgram(as_user(icu), log) != 0 &&
            (fs::remove_all(data, ignored), runProgram(as_user(initdb), log) != 0)) {
            std::string why = readAll(log);
            removeFolder();
            throw std::runtime_error("initdb failed: " + why);
        }
        // Only initdb reads this file; connection strings take the password from password_.
        fs::remove(passwordFile);
        // port_ stays 0 until a start succeeds, which both ends the loop and tells success from
        // failure below. Each attempt takes a fresh port, in case the last one was lost to another
        // process.
        for (int attempt = 0; attempt < 3 && port_ == 0; ++attempt) {
            std::uint16_t port = freeLoopbackPort();
            {
                // PostgreSQL reads this file after postgresql.conf, so these settings win.
                // Truncating drops the previous attempt's port, and the inner scope closes the
                // file before pg_ctl starts a server that reads it.
                std::ofstream conf(data / "postgresql.auto.conf", std::ios::trunc);
                conf << "listen_addresses = '127.0.0.1'\nport = " << port
                     << "\nunix_socket_directories = ''\nmax_connections = 60\nshared_buffers = '16MB'\n";
                if (!durable()) conf << "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n";
            }
            // With -w, pg_ctl returns once the server accepts connections or 30 seconds have
            // passed, so status 0 means the port is usable.
            if (runProgram(as_user({(*bin / "pg_ctl").string(), "-D", data.string(), "-l",
                                    (root_ / "server.log").string(), "-w", "-t", "30", "start"}),
                           log) == 0) {
                port_ = port;
            }
        }
        if (port_ == 0) {
            std::string why = readAll(root_ / "server.log");
            removeFolder();
            throw std::runtime_error("the PostgreSQL server did not start: " + why);
        }
        // Comes after the start has succeeded; the failures above remove the folder themselves
        // because no watchdog exists yet.
        startWatchdog(as_user({(*bin / "pg_ctl").string(), "-D", data.string(), "-m", "fast", "-w", "stop"}));
        // Kept as a finished command because the program folder and the user prefix are local to
        // this constructor. The port is in the configuration file, so a restart comes back on the
        // same one.
        restart_ = as_user({(*bin / "pg_ctl").string(), "-D", data.string(), "-l",
                            (root_ / "server.log").string(), "-m", "fast", "-w", "-t", "30", "restart"});
    }

    void restart() {
        if (runProgram(restart_, root_ / "setup.log") != 0)
            throw std::runtime_error("pg_ctl restart failed: " + readAll(root_ / "setup.log"));
    }

    ~PostgresServer() {
        // The watchdog stops the server and removes the folder once its pipe closes; wait for it.
        close(watchdogPipe_);
        // Returning earlier could let the test process end while the server is still shutting
        // down.
        waitpid(watchdog_, nullptr, 0);
    }

    std::string connectionString(const std::string& database) const {
        return "postgresql://verdalis:" + password_ + "@127.0.0.1:" + std::to_string(port_) + "/" + database;
    }

    // Connects to the "postgres" database that initdb creates, since a connection needs an
    // existing database to issue CREATE DATABASE from. Names count up from verdalis_0.
    std::string createDatabase() {
        std::string name = "verdalis_" + std::to_string(next_++);
        runPostgresSql(connectionString("postgres"), "CREATE DATABASE " + name);
        return connectionString(name);
    }

private:
    static std::string readAll(const fs::path& file) {
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    void removeFolder() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // A process of its own that waits for this process to end, however it ends (the pipe's last writer
    // closing), then stops the server and removes the folder: a crashed test leaves no server behind.
    void startWatchdog(const std::vector<std::string>& stop) {
        int pipeEnds[2];
        // Close-on-exec keeps the pipe out of programs spawned later. One that inherited the write
        // end would hold the pipe open after this process died, and the watchdog would go on
        // waiting.
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        // Nothing is ever written to the pipe, so read returns at end of file. The semicolons let
        // the removal run even when the stop command fails, and the quotes keep a path with spaces
        // one word.
        std::string script = "read _; ";
        for (const std::string& word : stop) script += "'" + word + "' ";
        script += ">/dev/null 2>&1; rm -rf '" + root_.string() + "'";
        std::vector<std::string> words{"/bin/sh", "-c", script};
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The copy made by dup2 does not carry the close-on-exec flag, so the shell keeps its
        // stdin while both original ends close.
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
        // Not the test's output: a test runner waiting for that to close would wait for the clean-up too.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // Its own process group, so a Ctrl-C aimed at the tests does not stop it before it has cleaned up.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        int rc = posix_spawn(&watchdog_, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        // The shell has its own copy of the read end; this process needs the write end alone.
        close(pipeEnds[0]);
        if (rc != 0) {
            close(pipeEnds[1]);
            throw std::runtime_error("cannot start the PostgreSQL watchdog");
        }
        watchdogPipe_ = pipeEnds[1];
    }

    fs::path root_;
    std::vector<std::string> restart_;
    std::string password_;
    std::uint16_t port_ = 0;
    pid_t watchdog_ = -1;
    // The write end, held open and unused for as long as the server should live.
    int watchdogPipe_ = -1;
    // Atomic because sharedServer has released its lock by the time createDatabase runs, so
    // threads may ask for databases at once.
    std::atomic<int> next_{0};
};

}  // namespace

// Only the exact value "postgresql" counts; unset or anything else leaves the tests on SQLite.
bool testsUsePostgres() {
    const char* storage = std::getenv("VERDALIS_TEST_STORAGE");
    return storage && std::string(storage) == "postgresql";
}

namespace {

// The lock makes threads that arrive together share one server. The static pointer destroys it at
// normal process exit, which triggers the clean-up.
PostgresServer& sharedServer() {
    static std::mutex mutex;
    static std::unique_ptr<PostgresServer> server;
    std::lock_guard lock(mutex);
    if (!server) {
        try {
            server = std::make_unique<PostgresServer>();
        } catch (const std::exception& e) {
            std::printf("verdalis-test: PostgreSQL cannot run here (%s); the PostgreSQL runs are skipped\n",
                        e.what());
            // _Exit flushes no streams and runs no static destructors, so the message would be
            // lost without this.
            std::fflush(stdout);
            std::_Exit(77);
        }
    }
    return *server;
}

}  // namespace

std::string newPostgresDatabase() { return sharedServer().createDatabase(); }

// If no test has used the server yet, this starts it first and then restarts it.
void restartPostgresServer() { sharedServer().restart(); }

// Opens a connection for this one call. PQexec runs several statements in one string as a single
// transaction unless they contain transaction commands of their own, so a failing one undoes those
// before it.
void runPostgresSql(const std::string& connection, const std::string& sql) {
    PGconn* conn = PQconnectdb(connection.c_str());
    std::string error;
    if (PQstatus(conn) != CONNECTION_OK) {
        error = PQerrorMessage(conn);
    } else {
        PGresult* result = PQexec(conn, sql.c_str());
        ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) error = PQresultErrorMessage(result);
        PQclear(result);
    }
    // Needed after a failed connect too, as libpq still allocates the object. The error text was
    // copied into a string first because it belongs to the connection or the result.
    PQfinish(conn);
    if (!error.empty()) throw std::runtime_error("cannot run " + sql + ": " + error);
}

}  // namespace verdalis::test
