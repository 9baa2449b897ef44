// verdalis-server: the hosted services the game relies on, behind one HTTP/WebSocket port.
//
//   verdalis-server --listen HOST:PORT --data DIR [--storage URL] [--config FILE] [--port-file FILE]
//                   [--exit-when-unused DIR]
//   verdalis-server coins grant [--data DIR] [--storage URL] PLAYER AMOUNT
//   verdalis-server clubs create [--data DIR] [--storage URL] ID NAME AREA COMMISSION
//   verdalis-server catalogue
//   verdalis-server audit [--data DIR] [--storage URL] [--strict]
//
// HOST:PORT defaults to 127.0.0.1:7350 (port 0 picks a free one); DIR defaults to the user's data folder
// ($XDG_DATA_HOME/verdalis-server, else ~/.local/share/verdalis-server). FILE is JSON; docs/operations.md
// lists its settings. Prints "listening on HOST:PORT" once connections are accepted. The last two options are
// how games share a server they start themselves (app/local_server_files.h): --port-file writes the port and
// pid there once connections are accepted, --exit-when-unused stops the server a moment after no game holds a
// lease in DIR any more. --storage keeps the data in the PostgreSQL database URL names (postgresql://…)
// instead of DIR's SQLite file; DIR still holds the signing key, the outbox and the operator's files.
//
// "coins grant" credits a player's record with AMOUNT coins, through the server running on DIR when there is
// one (server/operator/operator_channel.h), else straight into DIR's database (app/operator_command.h);
// docs/operations.md.
// "clubs create" makes a club (server/operator/clubs.h) the same two ways.
// "catalogue" prints the price list this server was built with (protocol/catalogue.h) as JSON. "audit" checks
// that the coins held add up to the coins the operator granted (server/operator/audit.h).

#include "app/local_server_files.h"
#include "app/operator_command.h"
#include "protocol/catalogue.h"
#include "protocol/room_messages.h"
#include "server/database/realtime_database.h"
#include "server/documents/document_store.h"
#include "server/identity/identity_service.h"
#include "server/net/http_server.h"
#include "server/operator/audit.h"
#include "server/operator/clubs.h"
#include "server/operator/coin_grants.h"
#include "server/operator/operator_channel.h"
#include "server/realtime/chat_service.h"
#include "server/realtime/room_service.h"
#include "server/storage/postgres_storage.h"
#include "server/storage/sqlite_storage.h"

#include <curl/curl.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using verdalis::server::DatabaseSettings;
using verdalis::server::IdentitySettings;
using verdalis::server::SqliteSettings;
using verdalis::server::TransportSettings;
using json = nlohmann::json;

struct Options {
    std::string listen = "127.0.0.1:7350";
    std::filesystem::path data;
    std::filesystem::path config;
    std::filesystem::path portFile;
    std::filesystem::path exitWhenUnused;
    std::string storage;  // a PostgreSQL connection string; empty for the data folder's SQLite file
};

// How often the leases are checked, and how long none must be held before the server stops (so a game that
// quits and starts again at once finds the same server).
constexpr std::chrono::seconds kUnusedCheckPeriod{1};
constexpr std::chrono::seconds kUnusedGrace{2};

std::filesystem::path defaultDataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "verdalis-server";
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::filesystem::path(home) / ".local" / "share" / "verdalis-server";
    }
    return "verdalis-data";
}

[[noreturn]] void usage(const std::string& problem) {
    if (!problem.empty()) std::cerr << "verdalis-server: " << problem << "\n";
    std::cerr
        << "usage: verdalis-server [--listen HOST:PORT] [--data DIR] [--storage postgresql://...]\n"
           "                       [--config FILE] [--port-file FILE] [--exit-when-unused DIR]\n"
           "       verdalis-server coins grant [--data DIR] [--storage postgresql://...] PLAYER AMOUNT\n"
           "       verdalis-server clubs create [--data DIR] [--storage postgresql://...] ID NAME AREA "
           "COMMISSION\n"
           "       verdalis-server catalogue\n"
           "       verdalis-server audit [--data DIR] [--storage postgresql://...] [--strict]\n";
    std::exit(2);
}

// The value of --storage: only PostgreSQL connection strings, so a typo never silently means SQLite.
std::string storageOption(const std::string& text) {
    if (!verdalis::server::isPostgresConnectionString(text))
        usage("--storage wants a postgresql://... connection string");
    return text;
}

// The storage the server and the operator's commands use: the PostgreSQL database `url` names, else the data
// folder's SQLite file. Throws std::runtime_error when it cannot be opened (never showing a password).
std::unique_ptr<verdalis::server::Storage> openStorage(const std::filesystem::path& data,
                                                       const std::string& url,
                                                       const std::string& synchronous = "full") {
    if (!url.empty()) {
        verdalis::server::PostgresSettings postgres;
        postgres.connection = url;
        postgres.synchronous = synchronous;
        return std::make_unique<verdalis::server::PostgresStorage>(postgres);
    }
    SqliteSettings sqlite;
    sqlite.file = data / "verdalis.db";
    sqlite.synchronous = synchronous;
    return std::make_unique<verdalis::server::SqliteStorage>(sqlite);
}

// Whether there is stored data to work on: always for a database server, which answers for itself.
bool holdsServerData(const std::filesystem::path& data, const std::string& url) {
    std::error_code ec;
    if (!url.empty() || std::filesystem::exists(data / "verdalis.db", ec)) return true;
    std::cerr << "verdalis-server: " << data.string() << " holds no server data (no verdalis.db)\n";
    return false;
}

Options parseArguments(int argc, char** argv) {
    Options options;
    options.data = defaultDataFolder();
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--listen") {
            options.listen = value();
        } else if (arg == "--data") {
            options.data = value();
        } else if (arg == "--config") {
            options.config = value();
        } else if (arg == "--port-file") {
            options.portFile = value();
        } else if (arg == "--exit-when-unused") {
            options.exitWhenUnused = value();
        } else if (arg == "--storage") {
            options.storage = storageOption(value());
        } else if (arg == "--help" || arg == "-h") {
            usage("");
        } else {
            usage("unknown argument " + arg);
        }
    }
    return options;
}

// Splits "HOST:PORT" or "[V6]:PORT".
void parseListen(const std::string& text, TransportSettings& transport) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) usage("--listen wants HOST:PORT");
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    int port = 0;
    try {
        std::size_t used = 0;
        port = std::stoi(text.substr(colon + 1), &used);
        if (used != text.size() - colon - 1) throw std::invalid_argument("port");
    } catch (...) {
        usage("--listen wants a numeric port");
    }
    if (port < 0 || port > 65535) usage("--listen port out of range");
    transport.host = host;
    transport.port = static_cast<std::uint16_t>(port);
}

// Reads `key` of `object` into `out` when present; a value of the wrong type stops the server.
template <typename T>
void setting(const json& object, const char* key, T& out, const std::string& section) {
    if (!object.is_object() || !object.contains(key)) return;
    try {
        out = object.at(key).get<T>();
    } catch (const json::exception&) {
        usage("configuration " + section + "." + key + " has the wrong type");
    }
}

json loadConfig(const std::filesystem::path& file) {
    if (file.empty()) return json::object();
    std::ifstream in(file);
    if (!in) usage("cannot read the configuration " + file.string());
    json config = json::parse(in, nullptr, false);
    if (!config.is_object()) usage("the configuration " + file.string() + " is not a JSON object");
    return config;
}

// How long a command waits for a server that holds the data folder but does not answer yet (starting, or
// stopping), and how long a server waits for a command or a stopping server to let the folder go.
constexpr std::chrono::seconds kOperatorWait{10};

int reportGrant(const verdalis::server::GrantOutcome& outcome) {
    using Status = verdalis::server::GrantOutcome::Status;
    if (outcome.status == Status::granted) {
        std::cout << outcome.message << std::endl;
        return 0;
    }
    std::cerr << "verdalis-server: " << outcome.message << "\n";
    return 1;
}

// The options every operator's command takes (--data DIR, --storage URL) and the words after them.
struct CommandLine {
    std::filesystem::path data = defaultDataFolder();
    std::string storageUrl;
    std::vector<std::string> words;
};

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine line;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--data") {
            if (i + 1 >= argc) usage("--data needs a value");
            line.data = argv[++i];
        } else if (arg == "--storage") {
            if (i + 1 >= argc) usage("--storage needs a value");
            line.storageUrl = storageOption(argv[++i]);
        } else if (arg.rfind("--", 0) == 0) {
            usage("unknown argument " + arg);
        } else {
            line.words.push_back(arg);
        }
    }
    return line;
}

// Runs `work` on a database of the command's own over the storage the command line names (the folder's lock
// is held: no server runs on it).
template <typename Work>
int onOwnDatabase(const CommandLine& line, Work work) {
    auto storage = openStorage(line.data, line.storageUrl);
    verdalis::server::RealtimeDatabase database(
        *storage, [](std::string_view) { return std::optional<std::string>(); });
    return work(database, *storage);
}

// verdalis-server coins grant [--data DIR] [--storage URL] PLAYER AMOUNT
int runCoins(int argc, char** argv) {
    const CommandLine line = parseCommandLine(argc, argv);
    const auto& words = line.words;
    if (words.size() != 3 || words[0] != "grant") usage("coins grant wants PLAYER AMOUNT");
    const std::string& player = words[1];
    std::optional<std::int64_t> amount = verdalis::server::parseAmount(words[2]);
    if (!amount) {
        std::cerr << "verdalis-server: the amount \"" << words[2] << "\" is not a whole number of coins\n";
        return 1;
    }
    if (!holdsServerData(line.data, line.storageUrl)) return 1;
    verdalis::server::OperatorCommand command;
    command.local = [&] {
        return onOwnDatabase(
            line, [&](verdalis::server::RealtimeDatabase& database, verdalis::server::Storage& storage) {
                return reportGrant(verdalis::server::grantCoins(database, storage, player, *amount));
            });
    };
    command.remote = [&](std::uint16_t port, const std::string& secret,
                         std::string& why) -> std::optional<int> {
        using Result = verdalis::server::OperatorCall::Result;
        auto call = verdalis::server::requestGrant(port, secret, player, *amount);
        if (call.result == Result::answered) return reportGrant(call.outcome);
        if (call.result == Result::noAnswer) {
            std::cerr << "verdalis-server: the server on port " << port
                      << " took the grant but did not answer (" << call.error
                      << "); it may have been made: read the player's coins before granting again\n";
            return 1;
        }
        if (call.result == Result::failed) {
            std::cerr << "verdalis-server: " << call.error << "\n";
            return 1;
        }
        why = call.error;
        return std::nullopt;
    };
    return verdalis::server::runOperatorCommand(line.data, command, kOperatorWait, std::cerr);
}

// verdalis-server clubs create [--data DIR] [--storage URL] ID NAME AREA COMMISSION: through the server
// holding DIR when one does, else straight into the storage (as the coin grant decides it).
int runClubs(int argc, char** argv) {
    const CommandLine line = parseCommandLine(argc, argv);
    const auto& words = line.words;
    if (words.size() != 5 || words[0] != "create") usage("clubs create wants ID NAME AREA COMMISSION");
    std::optional<std::int64_t> commission = verdalis::server::parseAmount(words[4]);
    if (!commission) {
        std::cerr << "verdalis-server: the commission \"" << words[4] << "\" is not a whole percent\n";
        return 1;
    }
    const verdalis::server::ClubSpec spec{words[1], words[2], words[3], *commission};
    auto report = [](const verdalis::server::ClubOutcome& outcome) {
        using Status = verdalis::server::ClubOutcome::Status;
        (outcome.status == Status::created ? std::cout : std::cerr) << outcome.message << std::endl;
        return outcome.status == Status::created ? 0 : 1;
    };
    if (!holdsServerData(line.data, line.storageUrl)) return 1;
    verdalis::server::OperatorCommand command;
    command.local = [&] {
        return onOwnDatabase(line,
                             [&](verdalis::server::RealtimeDatabase& database, verdalis::server::Storage&) {
                                 return report(verdalis::server::createClub(database, spec));
                             });
    };
    command.remote = [&](std::uint16_t port, const std::string& secret,
                         std::string& why) -> std::optional<int> {
        auto call = verdalis::server::requestClub(port, secret, spec);
        if (call.answered) return report(call.outcome);
        if (call.reached) {
            // It went out: sent again, it could find the club it made and call it an existing one.
            std::cerr << "verdalis-server: the server on port " << port
                      << " took the request but did not answer (" << call.error
                      << "); list the clubs before creating it again\n";
            return 1;
        }
        why = call.error;
        return std::nullopt;
    };
    return verdalis::server::runOperatorCommand(line.data, command, kOperatorWait, std::cerr);
}

// verdalis-server audit [--data DIR] [--strict]: 0 when the coins add up (and, with --strict, nothing else is
// found), 1 with the report otherwise. Reads only; safe beside a running server.
int runAudit(int argc, char** argv) {
    std::filesystem::path data = defaultDataFolder();
    std::string storageUrl;
    bool strict = false;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--data" && i + 1 < argc) {
            data = argv[++i];
        } else if (arg == "--storage" && i + 1 < argc) {
            storageUrl = storageOption(argv[++i]);
        } else if (arg == "--strict") {
            strict = true;
        } else {
            usage("audit takes --data DIR, --storage URL and --strict");
        }
    }
    if (!holdsServerData(data, storageUrl)) return 1;
    try {
        auto storage = openStorage(data, storageUrl);
        verdalis::server::AuditReport report = verdalis::server::auditCoins(*storage);
        std::cout << verdalis::server::describeAudit(report) << std::flush;
        return report.sumHolds && (!strict || report.findings.empty()) ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "verdalis-server: " << e.what() << "\n";
        return 1;
    }
}

// The price list as the server reads it, in the data file's own layout.
int printCatalogue() {
    namespace catalogue = verdalis::catalogue;
    json list = {{"tables", json::array()}, {"cues", json::array()}, {"chatPacks", json::array()}};
    for (const auto& table : catalogue::tables())
        list["tables"].push_back({{"number", table.number}, {"stake", table.stake}});
    for (const auto& cue : catalogue::cues())
        list["cues"].push_back({{"number", cue.number}, {"price", cue.price}});
    for (const auto& pack : catalogue::chatPacks())
        list["chatPacks"].push_back({{"number", pack.number}, {"price", pack.price}});
    std::cout << list.dump(2) << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "catalogue") return printCatalogue();
    if (argc >= 2 && std::string(argv[1]) == "audit") return runAudit(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "clubs") {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        int status = runClubs(argc, argv);
        curl_global_cleanup();
        return status;
    }
    if (argc >= 2 && std::string(argv[1]) == "coins") {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        int status = runCoins(argc, argv);
        curl_global_cleanup();
        return status;
    }
    Options options = parseArguments(argc, argv);
    // Declared first so that, once it has decided to stop, it holds the start lock until everything else is
    // closed: a game arriving meanwhile waits, then starts a server of its own.
    std::optional<verdalis::local_server::UnusedWatch> unused;
    if (!options.exitWhenUnused.empty()) unused.emplace(options.exitWhenUnused, kUnusedGrace);
    json config = loadConfig(options.config);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    std::string project = "verdalis-local";  // the game's default documentStoreProjectId
    setting(config, "project", project, "");

    TransportSettings transport;
    parseListen(options.listen, transport);
    const json transportConfig = config.value("transport", json::object());
    setting(transportConfig, "threads", transport.threads, "transport");
    setting(transportConfig, "maxBodyBytes", transport.maxBodyBytes, "transport");
    setting(transportConfig, "maxHeaderBytes", transport.maxHeaderBytes, "transport");
    setting(transportConfig, "idleTimeoutMs", transport.idleTimeoutMs, "transport");
    setting(transportConfig, "maxConnections", transport.maxConnections, "transport");
    setting(transportConfig, "maxConnectionsPerAddress", transport.maxConnectionsPerAddress, "transport");
    setting(transportConfig, "metricsToken", transport.metricsToken, "transport");
    setting(transportConfig, "workerThreads", transport.workerThreads, "transport");
    setting(transportConfig, "maxQueuedJobs", transport.maxQueuedJobs, "transport");
    if (transport.threads < 1) usage("transport.threads must be at least 1");
    if (transport.workerThreads < 1) usage("transport.workerThreads must be at least 1");

    const json storageConfig = config.value("storage", json::object());
    std::string backend = "sqlite";
    setting(storageConfig, "backend", backend, "storage");
    std::string synchronous = "full";
    setting(storageConfig, "synchronous", synchronous, "storage");
    // What one player may write in an hour through the database and the document store together.
    std::size_t writeBytesPerPlayerPerHour = 16u * 1024u * 1024u;
    setting(storageConfig, "writeBytesPerPlayerPerHour", writeBytesPerPlayerPerHour, "storage");
    if (backend != "sqlite") usage("storage.backend \"" + backend + "\" is not available in this build");

    IdentitySettings identity;
    identity.audience = project;
    identity.keyFile = options.data / "identity" / "token_key";
    identity.mail.outbox = options.data / "outbox";
    const json idConfig = config.value("identity", json::object());
    setting(idConfig, "issuer", identity.issuer, "identity");
    setting(idConfig, "idTokenLifetimeSeconds", identity.idTokenLifetimeSeconds, "identity");
    setting(idConfig, "refreshTokenLifetimeSeconds", identity.refreshTokenLifetimeSeconds, "identity");
    setting(idConfig, "resetCodeLifetimeSeconds", identity.resetCodeLifetimeSeconds, "identity");
    setting(idConfig, "argon2MemoryBytes", identity.password.memoryBytes, "identity");
    setting(idConfig, "argon2Passes", identity.password.passes, "identity");
    setting(idConfig, "signUpsPerAddressPerHour", identity.signUpsPerAddressPerHour, "identity");
    setting(idConfig, "resetsPerAddressPerHour", identity.resetsPerAddressPerHour, "identity");
    setting(idConfig, "signInFailuresBeforeBackoff", identity.signInFailuresBeforeBackoff, "identity");
    setting(idConfig, "signInMaxBackoffSeconds", identity.signInMaxBackoffSeconds, "identity");
    setting(idConfig, "linkSocialByEmail", identity.linkSocialByEmail, "identity");
    setting(idConfig, "resetLinkBase", identity.resetLinkBase, "identity");
    const json google = idConfig.value("google", json::object());
    setting(google, "issuers", identity.google.issuers, "identity.google");
    setting(google, "jwksUrl", identity.google.jwksUrl, "identity.google");
    setting(google, "audience", identity.google.audience, "identity.google");
    setting(google, "clockSkewSeconds", identity.google.clockSkewSeconds, "identity.google");
    setting(google, "keysRefetchIntervalSeconds", identity.google.keysRefetchIntervalSeconds,
            "identity.google");
    if (identity.google.clockSkewSeconds < 0 || identity.google.clockSkewSeconds > 600 ||
        identity.google.keysRefetchIntervalSeconds < 0) {
        usage("configuration identity.google: clockSkewSeconds is 0..600, keysRefetchIntervalSeconds >= 0");
    }
    const json facebook = idConfig.value("facebook", json::object());
    setting(facebook, "graphUrl", identity.facebook.graphUrl, "identity.facebook");
    setting(facebook, "appId", identity.facebook.appId, "identity.facebook");
    setting(facebook, "appSecret", identity.facebook.appSecret, "identity.facebook");
    const json smtp = idConfig.value("smtp", json::object());
    setting(smtp, "url", identity.mail.smtpUrl, "identity.smtp");
    setting(smtp, "username", identity.mail.smtpUsername, "identity.smtp");
    setting(smtp, "password", identity.mail.smtpPassword, "identity.smtp");
    setting(smtp, "from", identity.mail.from, "identity.smtp");
    std::string outbox;
    setting(idConfig, "outbox", outbox, "identity");
    if (!outbox.empty()) identity.mail.outbox = outbox;

    DatabaseSettings database;
    const json dbConfig = config.value("database", json::object());
    setting(dbConfig, "streamKeepAliveMs", database.streamKeepAliveMs, "database");
    setting(dbConfig, "maxStreamSeconds", database.maxStreamSeconds, "database");
    setting(dbConfig, "maxStreams", database.maxStreams, "database");

    // Room and chat services: environment first (VERDALIS_REALTIME_*, VERDALIS_ROOM_*), then the file.
    auto realtime = verdalis::server::realtime::RealtimeSettings::fromEnvironment();
    const json rtConfig = config.value("realtime", json::object());
    setting(rtConfig, "threads", realtime.threads, "realtime");
    setting(rtConfig, "heartbeatIntervalMs", realtime.heartbeatIntervalMs, "realtime");
    setting(rtConfig, "silentTimeoutMs", realtime.silentTimeoutMs, "realtime");
    setting(rtConfig, "authTimeoutMs", realtime.authTimeoutMs, "realtime");
    setting(rtConfig, "emptyRoomTtlMs", realtime.emptyRoomTtlMs, "realtime");
    setting(rtConfig, "maxRequestsPerSecond", realtime.maxRequestsPerSecond, "realtime");
    setting(rtConfig, "maxBurst", realtime.maxBurst, "realtime");
    setting(rtConfig, "maxQueuedBytes", realtime.maxQueuedBytes, "realtime");
    setting(rtConfig, "roomListPeriodMs", realtime.roomListPeriodMs, "realtime");
    setting(rtConfig, "maxConnections", realtime.maxConnections, "realtime");
    setting(rtConfig, "writeTimeoutMs", realtime.writeTimeoutMs, "realtime");
    setting(rtConfig, "maxRoomsPerPlayer", realtime.maxRoomsPerPlayer, "realtime");
    setting(rtConfig, "maxRoomTtlMs", realtime.maxRoomTtlMs, "realtime");
    setting(rtConfig, "maxRoomPropertyBytes", realtime.maxRoomPropertyBytes, "realtime");
    setting(rtConfig, "maxPlayerPropertyBytes", realtime.maxPlayerPropertyBytes, "realtime");
    setting(rtConfig, "maxRoomListBytes", realtime.maxRoomListBytes, "realtime");
    realtime.clamp();
    if (realtime.threads < 1) usage("realtime.threads must be at least 1");
    // This server's name among those sharing one database: the rooms it holds are stored under it.
    std::string node = "local";
    setting(rtConfig, "node", node, "realtime");
    if (node.empty()) usage("realtime.node must not be empty");
    // Where the other nodes send this node's rooms' players (ws://host:port); by default the listening
    // address.
    std::string publicUrl;
    setting(rtConfig, "publicUrl", publicUrl, "realtime");
    if (!publicUrl.empty() && !verdalis::protocol::room::parseRoomAddress(publicUrl))
        usage("realtime.publicUrl must be ws://host:port");

    // One server per data folder, and no operator's command writing the database beside it (a stopping
    // server lets go as it exits).
    std::error_code folderError;
    std::filesystem::create_directories(verdalis::server::operatorFolder(options.data), folderError);
    const std::filesystem::path lockFile = verdalis::server::operatorLockFile(options.data);
    bool held = false;
    auto dataLock = verdalis::local_server::FileLock::tryTake(lockFile, held);
    if (!dataLock && held) dataLock = verdalis::local_server::FileLock::take(lockFile, kOperatorWait);
    if (!dataLock) {
        std::cerr << "verdalis-server: "
                  << (held ? "another verdalis-server uses " + options.data.string()
                           : "cannot write " + lockFile.string())
                  << "\n";
        return 1;
    }

    try {
        const std::string operatorSecret = verdalis::server::makeOperatorSecret(options.data);
        const std::unique_ptr<verdalis::server::Storage> storedData =
            openStorage(options.data, options.storage, synchronous);
        verdalis::server::Storage& storage = *storedData;
        verdalis::server::IdentityService identityService(storage, identity);
        verdalis::server::IdTokenVerifier verifier = identityService.verifier();
        verdalis::server::WriteQuota writeQuota(writeBytesPerPlayerPerHour);
        verdalis::server::RealtimeDatabase realtimeDatabase(storage, verifier, database, &writeQuota);
        verdalis::server::DocumentStore documents(storage, verifier, project, &writeQuota);

        // The room and chat services' own threads, one event loop each; started before the server accepts,
        // stopped after it.
        verdalis::server::EventLoops realtimeLoops(realtime.threads);

        verdalis::server::HttpServer server(transport);
        identityService.registerRoutes(server);
        realtimeDatabase.registerRoutes(server);
        documents.registerRoutes(server);
        verdalis::server::registerOperatorRoutes(server, realtimeDatabase, storage, operatorSecret);
        verdalis::server::registerClubRoutes(server, realtimeDatabase, operatorSecret);
        server.addRoute(
            "/healthz", true, "healthz",
            [](const verdalis::server::HttpRequest&) {
                return verdalis::server::jsonReply(boost::beast::http::status::ok, {{"status", "ok"}});
            },
            verdalis::server::RouteWork::quick);
        // WebSocket services, each on its own path, with the same token verifier, on the realtime threads.
        // The rooms survive a restart: the directory keeps them in the storage and brings them back here.
        auto roomDirectory = std::make_shared<verdalis::server::realtime::RoomDirectory>(storage, node);
        auto roomService = verdalis::server::realtime::RoomService::create(
            realtimeLoops.executor(0), verifier, realtime,
            [&realtimeDatabase](const verdalis::server::MatchNote& note) {
                realtimeDatabase.recordMatch(note);
            },
            roomDirectory);
        // Presence is shown to friends only: both lists hold the other with the accepted state (2).
        auto friendsInStorage = [&storage](const std::string& follower, const std::string& followed) {
            auto accepted = [&](const std::string& owner, const std::string& other) {
                std::optional<json> entry = storage.readTree({"gamefriends", owner, other});
                if (!entry || !entry->is_object()) return false;
                auto state = entry->find("state");
                return state != entry->end() && state->is_number_integer() && *state == 2;
            };
            try {
                return accepted(follower, followed) && accepted(followed, follower);
            } catch (const std::exception& e) {
                std::cerr << "friendship read failed: " << e.what() << "\n";
                return false;  // not shown is the safe side
            }
        };
        // Servers sharing a PostgreSQL database pass chat messages and presence through it.
        verdalis::server::realtime::ChatNodes chatNodes;
        if (!options.storage.empty()) {
            chatNodes.send = [&storage](const std::string& message) { storage.sendToNodes(message); };
            chatNodes.receive = [&storage](std::function<void(const std::string&)> receive) {
                storage.receiveFromNodes(std::move(receive));
            };
        }
        auto chatService = verdalis::server::realtime::ChatService::create(
            realtimeLoops.executor(0), verifier, realtime, friendsInStorage, chatNodes);
        // No message from the other servers is handed to the chat service once the realtime threads stop.
        struct StopNodeMessages {
            verdalis::server::Storage& storage;
            ~StopNodeMessages() { storage.receiveFromNodes({}); }
        } stopNodeMessages{storage};
        server.addUpgradeHandler("/v1/room", roomService->upgradeHandler(), realtimeLoops);
        server.addUpgradeHandler("/v1/chat", chatService->upgradeHandler(), realtimeLoops);
        server.addRoute(
            "/metrics", true, "metrics",
            [&server, roomService, chatService](const verdalis::server::HttpRequest& request) {
                if (!verdalis::server::operatorMayRead(request, server.settings().metricsToken))
                    return verdalis::server::errorReply(boost::beast::http::status::forbidden,
                                                        "metrics are for loopback or the operator's token");
                auto rooms = roomService->stats();
                const auto& workers = server.workers();
                std::string text =
                    server.metrics().render() + roomService->renderMetrics() + chatService->renderMetrics();
                text += "# TYPE verdalis_room_connections gauge\nverdalis_room_connections " +
                        std::to_string(rooms.connections) + "\n# TYPE verdalis_rooms gauge\nverdalis_rooms " +
                        std::to_string(rooms.rooms) +
                        "\n# TYPE verdalis_room_events_relayed_total "
                        "counter\nverdalis_room_events_relayed_total " +
                        std::to_string(rooms.eventsRelayed) +
                        "\n# TYPE verdalis_worker_queued_jobs gauge\nverdalis_worker_queued_jobs " +
                        std::to_string(workers.queuedJobs()) +
                        "\n# TYPE verdalis_worker_refused_total counter\nverdalis_worker_refused_total " +
                        std::to_string(workers.refusedJobs()) + "\n";
                return verdalis::server::textReply(boost::beast::http::status::ok, text,
                                                   "text/plain; version=0.0.4");
            },
            verdalis::server::RouteWork::quick);

        auto endpoint = server.listen();
        auto stop = [&server, roomService] {
            roomService->stop();
            server.stop();
        };
        boost::asio::signal_set signals(server.context(), SIGINT, SIGTERM);
        signals.async_wait([stop](const boost::system::error_code& ec, int) {
            if (!ec) stop();
        });
        boost::asio::steady_timer unusedTimer(server.context());
        std::function<void()> watchUnused = [&] {
            unusedTimer.expires_after(kUnusedCheckPeriod);
            unusedTimer.async_wait([&](const boost::system::error_code& ec) {
                if (ec) return;
                if (!unused->check(std::chrono::steady_clock::now())) return watchUnused();
                std::cerr << R"({"level":"info","msg":"no game holds a lease any more; stopping"})"
                          << std::endl;
                stop();
            });
        };
        if (unused) watchUnused();
        if (!options.portFile.empty()) {
            std::string error;
            if (!verdalis::local_server::writeDiscovery(options.portFile, {endpoint.port(), ::getpid()},
                                                        error))
                throw std::runtime_error(error);
        }
        // Where the operator's commands find this server; written before "listening on", so a command run
        // once that line is out finds it.
        std::string endpointError;
        if (!verdalis::local_server::writeDiscovery(verdalis::server::operatorEndpointFile(options.data),
                                                    {endpoint.port(), ::getpid()}, endpointError))
            throw std::runtime_error(endpointError);
        std::string host = endpoint.address().to_string();
        if (endpoint.address().is_v6()) host = "[" + host + "]";
        // Servers on one PostgreSQL database list each other's rooms and send players to the room's node.
        if (!options.storage.empty()) {
            if (publicUrl.empty()) {
                if (endpoint.address().is_unspecified())
                    std::cerr
                        << R"({"level":"warn","msg":"realtime.publicUrl not set while listening on every )"
                           R"(address; other nodes send this node's players to loopback"})"
                        << std::endl;
                publicUrl = "ws://" +
                            (endpoint.address().is_unspecified() ? std::string("127.0.0.1") : host) + ":" +
                            std::to_string(endpoint.port());
            }
            roomDirectory->shareWithNodes(publicUrl);
        }
        std::cout << "listening on " << host << ":" << endpoint.port() << std::endl;
        server.run();
        // Only this server's record: a server started after it may have replaced it already.
        auto announced = verdalis::local_server::readDiscovery(options.portFile);
        std::error_code ignored;
        if (announced && announced->pid == ::getpid()) std::filesystem::remove(options.portFile, ignored);
        std::filesystem::remove(verdalis::server::operatorEndpointFile(options.data), ignored);
    } catch (const std::exception& e) {
        std::cerr << "verdalis-server: " << e.what() << "\n";
        return 1;
    }
    curl_global_cleanup();
    return 0;
}
