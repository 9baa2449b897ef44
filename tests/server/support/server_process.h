#pragma once
// Runs the real verdalis-server binary for integration tests: a free loopback port, a temporary data folder
// (removed afterwards), an optional configuration. start() returns once the server printed "listening on".
// With VERDALIS_TEST_STORAGE=postgresql the server keeps its data in a new database of the test process's
// private PostgreSQL server (tests/server/support/postgres_server.h) instead of the folder's SQLite file.

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace verdalis::test {

class ServerProcess {
public:
    // `config` is written as the server's --config file (the test-friendly password cost is added unless
    // set).
    explicit ServerProcess(nlohmann::json config = nlohmann::json::object());
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the binary and waits (at most 20 s) for its "listening on" line; throws std::runtime_error on
    // failure. A restart reuses the data folder and asks for the port it had before.
    void start();
    void killHard();  // SIGKILL, then reaps the process
    void stop();      // SIGTERM, then reaps the process
    bool running() const { return pid_ > 0; }

    std::uint16_t port() const { return port_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    const std::filesystem::path& dataDir() const { return dataDir_; }
    const std::filesystem::path& root() const { return root_; }
    // Makes this server (not started yet) another node beside the running `other`: the same PostgreSQL
    // database, and a copy of its id-token key, so a token either signs is good on both.
    void joinDatabaseOf(const ServerProcess& other);
    // The --storage connection string the server runs with; empty when it uses the SQLite file.
    const std::string& storage() const { return storage_; }

    // Puts rows straight into the stored tree, (path "a/b/c", value as JSON text) each, beside the running
    // server: data that older servers or hand edits may have left, which no write through the server could
    // make now.
    void plantTreeRows(const std::vector<std::pair<std::string, std::string>>& rows) const;
    // Makes the server owe the balance at `balance` ("players/ID/coins", "clubs/ID/saldo",
    // "verdalis/admin/Sales" …) one rise of `amount`, as a settled frame, a cancel or a purchase would: for
    // tests of the clients' writes, which need a rise the coin rules let through.
    void owe(const std::string& balance, std::int64_t amount) const;
    // Runs SQL on the server's database (SQLite's or PostgreSQL's dialect, as it runs on) beside the running
    // server, for damage no request could do.
    void runSql(const std::string& sql) const;

private:
    std::filesystem::path root_;
    std::filesystem::path dataDir_;
    std::filesystem::path configFile_;
    std::string storage_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

struct CommandResult {
    int status = -1;  // the exit status; -1 when it did not exit normally within the time
    std::string out;
    std::string err;
};
// Runs the server binary with `args` (an operator's command such as {"coins", "grant", ...}) and waits for it
// to end, at most 30 s.
CommandResult runServerCommand(const std::vector<std::string>& args);

}  // namespace verdalis::test
