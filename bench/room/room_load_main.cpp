// verdalis-room-load --server HOST:PORT --rooms N --seconds S [--threads T] [--server-pid PID]
//                    [--sign-in-clients C] [--echo] [--spin]
//
// Opens N two-player rooms on a running verdalis-server. In each room the shooter streams what a shot sends:
// a 48-vector ball-state snapshot (event 5) every 16 physics steps, 15 per second, plus small events (cue
// rotation 7 and position 8, 5 per second each). The watcher checks every event arrives once and in order and
// measures the time from raise to delivery. Prints one JSON line:
//   {"rooms", "delivered", "lost", "reordered", "p50_us", "p99_us", "max_us", "server_cpu_s",
//    "load_cpu_s", "raise_late_p99_us", "sign_in_clients", "sign_ins", "sign_ins_refused",
//    "sign_ins_failed", "sign_in_p50_us", "sign_in_p99_us", "events_per_cpu_s"}
// server_cpu_s is the server process's user+system CPU time during the streaming phase, read from /proc (the
// process is found by its listening port, or given with --server-pid); -1 when it cannot be read.
// load_cpu_s is this program's own CPU time in that phase, and raise_late_p99_us how far behind its slots the
// one raising thread ran: together they tell whether the load generator, not the server, was the limit.
//
// --sign-in-clients C adds C clients that sign up once with an e-mail and a password, then sign in with them
// over and over for the whole streaming phase, each sign-in costing the server one Argon2id verification:
// the HTTP load of players opening the game while matches run. sign_ins counts the answered ones,
// sign_ins_refused those answered 503 (the server's work queue was full), sign_ins_failed any other answer.
//
// Users are signed up anonymously through the identity REST API; a few are shared across rooms so the
// server's per-address sign-up limit is not a concern. Rooms start at spread phases, as real matches do.
// The server must allow the run's connections from one address (transport.maxConnectionsPerAddress,
// maxConnections) and its rooms per player (VERDALIS_ROOM_MAX_PER_PLAYER).
//
// --echo runs the same traffic against a plain WebSocket echo server (verdalis-ws-echo) instead: one
// connection per room, the shooter's frames written as the room client writes them, and the frames that come
// back checked and timed as the watcher checks the room's delivery. The echo does the least a relay can do
// with a frame, so the two runs side by side show what the room service costs beyond the transport.
//
// --spin keeps the load generator's I/O threads polling instead of sleeping in epoll_wait. On loopback the
// server's send does the receiving side's TCP work and wakes the thread that waits for it, on the server's
// own core: with sleeping clients about a sixth of the server's CPU at 1,000 rooms goes to waking them,
// which a server talking to remote clients does not pay. Spinning threads are awake, so that cost goes; each
// takes a whole core.

#include "protocol/room_messages.h"
#include "services/room/room_client.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace verdalis;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace beast = boost::beast;
namespace http = beast::http;
using protocol::Value;

struct Options {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;
    int rooms = 100;
    int seconds = 10;
    int threads = 4;
    int serverPid = 0;
    int signInClients = 0;
    bool echo = false;
    bool spin = false;
};

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "verdalis-room-load: " << problem
              << "\nusage: verdalis-room-load --server HOST:PORT --rooms N --seconds S [--threads T] "
                 "[--server-pid PID] [--sign-in-clients C] [--echo] [--spin]\n";
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--echo") {
            o.echo = true;
            continue;
        }
        if (arg == "--spin") {
            o.spin = true;
            continue;
        }
        if (i + 1 >= argc) usage(arg + " needs a value");
        std::string value = argv[++i];
        try {
            if (arg == "--server") {
                auto colon = value.rfind(':');
                if (colon == std::string::npos) usage("--server wants HOST:PORT");
                o.host = value.substr(0, colon);
                o.port = static_cast<std::uint16_t>(std::stoi(value.substr(colon + 1)));
            } else if (arg == "--rooms") {
                o.rooms = std::stoi(value);
            } else if (arg == "--seconds") {
                o.seconds = std::stoi(value);
            } else if (arg == "--threads") {
                o.threads = std::stoi(value);
            } else if (arg == "--server-pid") {
                o.serverPid = std::stoi(value);
            } else if (arg == "--sign-in-clients") {
                o.signInClients = std::stoi(value);
            } else {
                usage("unknown argument " + arg);
            }
        } catch (const std::logic_error&) {
            usage("bad value for " + arg);
        }
    }
    if (o.port == 0 || o.rooms < 1 || o.seconds < 1 || o.threads < 1 || o.signInClients < 0)
        usage("--server, --rooms and --seconds are required");
    if (o.echo && o.signInClients > 0) usage("--echo has no identity API to sign in to");
    return o;
}

struct User {
    std::string id;
    std::string token;
};

// One kept-alive HTTP connection to the identity API; reconnects after a failure.
class IdentityConnection {
public:
    explicit IdentityConnection(const Options& o) : options_(o), stream_(io_) {}

    // POSTs `body` to `target`; the status is 0 when the connection failed.
    std::pair<int, nlohmann::json> post(const std::string& target, const nlohmann::json& body) {
        beast::error_code ec;
        if (!connected_) {
            boost::asio::ip::tcp::resolver resolver(io_);
            stream_.expires_after(10s);
            stream_.connect(resolver.resolve(options_.host, std::to_string(options_.port)), ec);
            if (ec) return {0, nullptr};
            connected_ = true;
        }
        http::request<http::string_body> request{http::verb::post, target, 11};
        request.set(http::field::host, options_.host);
        request.set(http::field::content_type, "application/json");
        request.keep_alive(true);
        request.body() = body.dump();
        request.prepare_payload();
        stream_.expires_after(30s);
        http::write(stream_, request, ec);
        http::response<http::string_body> response;
        if (!ec) http::read(stream_, buffer_, response, ec);
        if (ec || !response.keep_alive()) {
            stream_.socket().close(ec);
            buffer_.clear();
            connected_ = false;
        }
        if (ec) return {0, nullptr};
        return {static_cast<int>(response.result_int()),
                nlohmann::json::parse(response.body(), nullptr, false)};
    }

private:
    const Options& options_;
    boost::asio::io_context io_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    bool connected_ = false;
};

User signUp(const Options& o, int n) {
    IdentityConnection connection(o);
    auto [status, body] =
        connection.post("/v1/accounts:signUp", {{"displayName", "load-" + std::to_string(n)}});
    if (status != 200 || !body.is_object() || !body.contains("localId")) {
        std::cerr << "verdalis-room-load: sign-up failed (" << status << "): " << body.dump() << "\n";
        std::exit(1);
    }
    return {body["localId"].get<std::string>(), body["idToken"].get<std::string>()};
}

// What the sign-in clients saw; latencies in microseconds of the answered sign-ins.
struct SignInTally {
    std::mutex mutex;
    std::vector<std::uint32_t> latenciesUs;
    std::int64_t refused = 0, failed = 0;
};

// One player who signs up once with an e-mail address and then signs in with it until `stop`.
void signInLoop(const Options& o, int n, const std::atomic<bool>& stop, SignInTally& tally) {
    const std::string email =
        "signin-" + std::to_string(getpid()) + "-" + std::to_string(n) + "@load.verdalis.invalid";
    const nlohmann::json credentials{{"email", email}, {"password", "contraseña-de-carga"}};
    IdentityConnection connection(o);
    auto [status, body] = connection.post("/v1/accounts:signUp", credentials);
    if (status != 200) {
        std::cerr << "verdalis-room-load: sign-up of " << email << " failed (" << status
                  << "): " << body.dump() << "\n";
        std::exit(1);
    }
    std::vector<std::uint32_t> latencies;
    std::int64_t refused = 0, failed = 0;
    while (!stop.load(std::memory_order_relaxed)) {
        auto started = Clock::now();
        auto [answer, reply] = connection.post("/v1/accounts:signInWithPassword", credentials);
        auto tookUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
        if (answer == 200) {
            latencies.push_back(static_cast<std::uint32_t>(tookUs));
        } else if (answer == 503) {
            ++refused;
            std::this_thread::sleep_for(10ms);
        } else {
            ++failed;
            std::this_thread::sleep_for(10ms);
        }
    }
    std::lock_guard lock(tally.mutex);
    tally.latenciesUs.insert(tally.latenciesUs.end(), latencies.begin(), latencies.end());
    tally.refused += refused;
    tally.failed += failed;
}

// The value at fraction `p` (0..1) of `values`, -1 when empty; reorders `values`.
std::int64_t percentile(std::vector<std::uint32_t>& values, double p) {
    if (values.empty()) return -1;
    std::size_t k = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

// The process listening on `port`, found through /proc/net/tcp{,6} and the processes' socket descriptors.
int findListeningPid(std::uint16_t port) {
    std::vector<std::string> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
                inode;
            auto colon = local.rfind(':');
            if (state != "0A" || colon == std::string::npos) continue;
            if (std::stoul(local.substr(colon + 1), nullptr, 16) == port)
                inodes.push_back("socket:[" + inode + "]");
        }
    }
    if (inodes.empty()) return 0;
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    int found = 0;
    while (dirent* entry = readdir(proc)) {
        int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::string fdDir = "/proc/" + std::string(entry->d_name) + "/fd";
        DIR* fds = opendir(fdDir.c_str());
        if (!fds) continue;
        while (dirent* fd = readdir(fds)) {
            char target[128] = {0};
            std::string link = fdDir + "/" + fd->d_name;
            ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            if (n > 0 && std::find(inodes.begin(), inodes.end(), std::string(target, n)) != inodes.end())
                found = pid;
        }
        closedir(fds);
        if (found) break;
    }
    closedir(proc);
    return found;
}

double cpuSeconds(int pid) {
    if (pid <= 0) return -1;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    long utime = 0, stime = 0;
    fields >> utime >> stime;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

constexpr std::uint8_t kSnapshot = 5, kCueRotation = 7, kCuePosition = 8;
constexpr int kCodes = 3;
int codeIndex(std::uint8_t code) { return code == kSnapshot ? 0 : code == kCueRotation ? 1 : 2; }

// Events that reached a watcher, over all rooms (also read by the main thread while the run drains).
std::atomic<std::int64_t> arrivals{0};

// One room's bookkeeping. Send times are written by the sending thread before the raise and read by the
// watcher's I/O thread after delivery; the raise/delivery chain orders them.
struct RoomStats {
    explicit RoomStats(int maxSeq) : maxSeq(maxSeq), sentAt(static_cast<std::size_t>(kCodes * maxSeq)) {}
    int maxSeq;  // events per code the run can send
    std::vector<std::atomic<std::int64_t>> sentAt;
    std::int32_t sent[kCodes] = {0, 0, 0};
    // Watcher side (one I/O strand).
    std::int32_t expected[kCodes] = {0, 0, 0};
    std::int64_t delivered = 0, lost = 0, reordered = 0;
    std::vector<std::uint32_t> latenciesUs;
};

std::int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

std::int32_t seqOf(std::uint8_t code, const Value& payload) {
    if (code == kSnapshot) {
        auto* v = payload.get<std::vector<Vec3>>();
        return v && !v->empty() ? static_cast<std::int32_t>((*v)[0].x) : -1;
    }
    if (code == kCueRotation) {
        auto* q = payload.get<Quat>();
        return q ? static_cast<std::int32_t>(q->x) : -1;
    }
    auto* v = payload.get<Vec3>();
    return v ? static_cast<std::int32_t>(v->x) : -1;
}

// The first failure a client reported, written on its I/O thread and read by the main thread.
class Failure {
public:
    void set(const std::string& cause) {
        std::lock_guard lock(mutex_);
        if (cause_.empty()) cause_ = cause.empty() ? "?" : cause;
    }
    std::string get() const {
        std::lock_guard lock(mutex_);
        return cause_;
    }

private:
    mutable std::mutex mutex_;
    std::string cause_;
};

class Watcher : public services::RoomListener {
public:
    explicit Watcher(RoomStats& stats) : stats_(stats) {}
    void onJoinedRoom() override { joined = true; }
    void onJoinRoomFailed(int, const std::string& m) override { failed.set(m); }
    void onConnectedToMaster() override { connected = true; }
    void onDisconnected(const std::string& cause) override { failed.set(cause); }
    void onEvent(std::uint8_t code, const Value& payload, std::int32_t) override {
        std::int64_t arrived = nowUs();
        int c = codeIndex(code);
        std::int32_t seq = seqOf(code, payload);
        if (seq < 0 || seq >= stats_.maxSeq) return;
        arrivals.fetch_add(1, std::memory_order_relaxed);
        if (seq < stats_.expected[c]) {
            ++stats_.reordered;
            return;
        }
        stats_.lost += seq - stats_.expected[c];
        stats_.expected[c] = seq + 1;
        ++stats_.delivered;
        std::int64_t sentAt =
            stats_.sentAt[static_cast<std::size_t>(c * stats_.maxSeq + seq)].load(std::memory_order_acquire);
        if (sentAt > 0)
            stats_.latenciesUs.push_back(
                static_cast<std::uint32_t>(std::max<std::int64_t>(0, arrived - sentAt)));
    }
    std::atomic<bool> connected{false}, joined{false};
    Failure failed;

private:
    RoomStats& stats_;
};

class Shooter : public services::RoomListener {
public:
    void onConnectedToMaster() override { connected = true; }
    void onJoinedRoom() override { joined = true; }
    void onDisconnected(const std::string& cause) override { failed.set(cause); }
    std::atomic<bool> connected{false}, joined{false};
    Failure failed;
};

// Echo mode's one connection of a room: frames are written in order, one write in flight, and what comes
// back is unpacked as the room client unpacks a Batch and handed to the room's watcher.
class EchoClient : public std::enable_shared_from_this<EchoClient> {
public:
    EchoClient(boost::asio::io_context& io, Watcher& watcher) : ws_(io), watcher_(watcher) {}

    // Blocking; before any frame is sent.
    bool connect(const Options& o) {
        beast::error_code ec;
        boost::asio::ip::tcp::endpoint server(boost::asio::ip::make_address(o.host), o.port);
        ws_.next_layer().socket().connect(server, ec);
        if (!ec) ws_.next_layer().socket().set_option(boost::asio::ip::tcp::no_delay(true), ec);
        if (!ec) ws_.handshake(o.host, "/v1/room", ec);
        if (ec) return false;
        ws_.binary(true);
        boost::asio::post(ws_.get_executor(), [self = shared_from_this()] { self->read(); });
        return true;
    }
    // Any thread.
    void send(protocol::Bytes frame) {
        boost::asio::post(ws_.get_executor(), [self = shared_from_this(), f = std::move(frame)]() mutable {
            self->queue_.push_back(std::move(f));
            if (self->queue_.size() == 1) self->write();
        });
    }
    void close() {
        boost::asio::post(ws_.get_executor(), [self = shared_from_this()] {
            beast::error_code ignored;
            self->ws_.next_layer().socket().close(ignored);
        });
    }

private:
    void write() {
        ws_.async_write(boost::asio::buffer(queue_.front()),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            if (ec) return;
                            self->queue_.pop_front();
                            if (!self->queue_.empty()) self->write();
                        });
    }
    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            if (ec) return;
            auto data = self->buffer_.cdata();
            self->received({static_cast<const std::uint8_t*>(data.data()), data.size()});
            self->buffer_.consume(n);
            self->read();
        });
    }
    void received(std::span<const std::uint8_t> bytes) {
        auto request = protocol::room::decodeRequest(bytes);
        if (!request) return;
        if (auto* batch = std::get_if<protocol::room::Batch>(&*request)) {
            for (const std::string& m : batch->messages) {
                auto inner = protocol::room::decodeRequest(
                    {reinterpret_cast<const std::uint8_t*>(m.data()), m.size()});
                if (auto* event = inner ? std::get_if<protocol::room::RaiseEvent>(&*inner) : nullptr)
                    watcher_.onEvent(event->code, event->payload, 0);
            }
        } else if (auto* event = std::get_if<protocol::room::RaiseEvent>(&*request)) {
            watcher_.onEvent(event->code, event->payload, 0);
        }
    }

    beast::websocket::stream<beast::tcp_stream> ws_;
    Watcher& watcher_;
    beast::flat_buffer buffer_;
    std::deque<protocol::Bytes> queue_;
};

struct Room {
    explicit Room(int maxSeq) : stats(maxSeq) {}
    RoomStats stats;
    Shooter shooterHeard;
    std::unique_ptr<Watcher> watcherHeard;
    std::unique_ptr<services::RoomClient> shooter, watcher;
    std::shared_ptr<EchoClient> echo;
    std::vector<protocol::Bytes> pendingBytes;  // echo mode: this tick's events, sent at its flush
};

bool waitAll(const std::function<bool()>& done, std::chrono::seconds limit) {
    auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Signs up the users, connects each room's two clients, creates the rooms and fills them.
void openRooms(const Options& o, std::vector<std::unique_ptr<Room>>& rooms,
               std::vector<std::unique_ptr<boost::asio::io_context>>& contexts) {
    std::vector<User> users;
    for (int i = 0; i < std::min(2 * o.rooms, 20); ++i) users.push_back(signUp(o, i));
    services::RoomClientSettings settings;
    settings.host = o.host;
    settings.port = o.port;
    settings.sendIntervalMs = 1000;  // the driver flushes after each raise, as the game does per frame
    settings.disconnectTimeoutMs = 30000;
    auto options = [] {
        protocol::room::RoomOptions r;
        r.maxPlayers = 2;
        r.playerTtlMs = 60000;
        r.customProperties = {{"tbl", Value(std::int32_t{0})}, {"isAvailable", Value(true)}};
        r.lobbyProperties = {"tbl", "isAvailable"};
        return r;
    }();
    for (int i = 0; i < o.rooms; ++i) {
        auto& r = rooms[static_cast<std::size_t>(i)];
        auto& ioA = *contexts[(2 * i) % contexts.size()];
        auto& ioB = *contexts[(2 * i + 1) % contexts.size()];
        r->shooter =
            std::make_unique<services::RoomClient>(settings, services::inlineDispatch(), ioA.get_executor());
        r->watcher =
            std::make_unique<services::RoomClient>(settings, services::inlineDispatch(), ioB.get_executor());
        r->shooter->addListener(&r->shooterHeard);
        r->watcher->addListener(r->watcherHeard.get());
    }
    // Connecting, creating and joining happen on the clients' own threads through inline notifications; the
    // state calls below only start requests, so they are made once each stage is reached.
    auto auth = [&](int i) {
        const User& u = users[static_cast<std::size_t>(i) % users.size()];
        return services::AuthValues{u.token, {{"userID", u.id}, {"loggedType", "5"}}};
    };
    for (int i = 0; i < o.rooms; ++i) {
        rooms[i]->shooter->connect(auth(2 * i));
        rooms[i]->watcher->connect(auth(2 * i + 1));
        if (i % 200 == 199) std::this_thread::sleep_for(20ms);
    }
    // A client that fails to connect (the server refuses connections beyond its limits) never will: stop at
    // once and say why.
    auto settled = [](const auto& heard) { return heard.connected || !heard.failed.get().empty(); };
    bool allSettled = waitAll(
        [&] {
            return std::all_of(rooms.begin(), rooms.end(), [&](auto& r) {
                return settled(r->shooterHeard) && settled(*r->watcherHeard);
            });
        },
        120s);
    int refused = 0;
    std::string cause;
    for (auto& r : rooms)
        for (const Failure* f : {&r->shooterHeard.failed, &r->watcherHeard->failed})
            if (std::string c = f->get(); !c.empty()) {
                ++refused;
                if (cause.empty()) cause = c;
            }
    if (!allSettled || refused > 0) {
        std::cerr << "verdalis-room-load: not every client connected";
        if (refused > 0)
            std::cerr << ": " << refused << " of " << 2 * o.rooms << " failed (" << cause
                      << "); the server must allow the run's connections from one address "
                         "(transport.maxConnectionsPerAddress, maxConnections)";
        std::cerr << "\n";
        std::_Exit(1);
    }
    // Room names unique to this run: rooms of an earlier run may still hold inactive players.
    auto roomName = [prefix = "load-" + std::to_string(getpid()) + "-" + std::to_string(nowUs() % 1000000) +
                              "-"](int i) { return prefix + std::to_string(i); };
    for (int i = 0; i < o.rooms; ++i) rooms[i]->shooter->createRoom(roomName(i), options);
    if (!waitAll(
            [&] {
                return std::all_of(rooms.begin(), rooms.end(),
                                   [](auto& r) { return r->shooterHeard.joined.load(); });
            },
            120s)) {
        std::cerr << "verdalis-room-load: not every room was created\n";
        std::_Exit(1);
    }
    for (int i = 0; i < o.rooms; ++i) rooms[i]->watcher->joinRoom(roomName(i));
    if (!waitAll(
            [&] {
                return std::all_of(rooms.begin(), rooms.end(),
                                   [](auto& r) { return r->watcherHeard->joined.load(); });
            },
            120s)) {
        std::cerr << "verdalis-room-load: not every room filled\n";
        std::_Exit(1);
    }
}

// Echo mode's flush: the tick's events in one frame, a Batch when there are several, as the room client
// writes them.
void flushEcho(Room& r) {
    if (r.pendingBytes.empty()) return;
    if (r.pendingBytes.size() == 1) {
        r.echo->send(std::move(r.pendingBytes.front()));
    } else {
        std::vector<std::span<const std::uint8_t>> parts(r.pendingBytes.begin(), r.pendingBytes.end());
        r.echo->send(protocol::room::encodeBatch(parts));
    }
    r.pendingBytes.clear();
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    int serverPid = o.serverPid ? o.serverPid : findListeningPid(o.port);

    std::vector<std::unique_ptr<boost::asio::io_context>> contexts;
    std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guards;
    std::vector<std::thread> threads;
    for (int i = 0; i < o.threads; ++i) {
        contexts.push_back(std::make_unique<boost::asio::io_context>(1));
        guards.push_back(boost::asio::make_work_guard(*contexts.back()));
    }
    for (auto& c : contexts)
        threads.emplace_back([&io = *c, spin = o.spin] {
            if (!spin) {
                io.run();
                return;
            }
            while (!io.stopped()) io.poll();
        });

    std::vector<std::unique_ptr<Room>> rooms;
    for (int i = 0; i < o.rooms; ++i) {
        auto r = std::make_unique<Room>(o.seconds * 15 + 16);
        r->watcherHeard = std::make_unique<Watcher>(r->stats);
        rooms.push_back(std::move(r));
    }
    if (o.echo) {
        for (int i = 0; i < o.rooms; ++i) {
            Room& r = *rooms[i];
            r.echo = std::make_shared<EchoClient>(*contexts[static_cast<std::size_t>(i) % contexts.size()],
                                                  *r.watcherHeard);
            if (!r.echo->connect(o)) {
                std::cerr << "verdalis-room-load: could not connect to the echo server\n";
                std::_Exit(1);
            }
        }
    } else {
        openRooms(o, rooms, contexts);
    }
    // Streaming: 66 phase groups over one snapshot period; each room raises at its group's slot.
    constexpr auto kPeriod = std::chrono::microseconds(1'000'000 / 15);
    constexpr int kGroups = 66;
    std::vector<Vec3> snapshot(48, Vec3{0.1f, 0.2f, 0.3f});
    std::atomic<bool> stopSignIns{false};
    SignInTally signIns;
    std::vector<std::thread> signInThreads;
    for (int i = 0; i < o.signInClients; ++i)
        signInThreads.emplace_back([&, i] { signInLoop(o, i, stopSignIns, signIns); });
    double cpuStart = cpuSeconds(serverPid), loadCpuStart = cpuSeconds(getpid());
    std::vector<std::uint32_t> lateUs;  // how far behind its slot the raising thread was, a slot each
    auto start = Clock::now();
    auto end = start + std::chrono::seconds(o.seconds);
    for (std::int64_t tick = 0;; ++tick) {
        auto slot = start + kPeriod * (tick / kGroups) + kPeriod * (tick % kGroups) / kGroups;
        if (slot >= end) break;
        std::this_thread::sleep_until(slot);
        lateUs.push_back(static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - slot).count()));
        std::int64_t round = tick / kGroups;
        for (int i = static_cast<int>(tick % kGroups); i < o.rooms; i += kGroups) {
            Room& r = *rooms[i];
            auto raise = [&](std::uint8_t code, Value payload) {
                int c = codeIndex(code);
                std::int32_t seq = r.stats.sent[c];
                if (seq >= r.stats.maxSeq) return;
                r.stats.sentAt[static_cast<std::size_t>(c * r.stats.maxSeq + seq)].store(
                    nowUs(), std::memory_order_release);
                if (r.echo) {
                    r.pendingBytes.push_back(protocol::room::encode(
                        protocol::room::Request{protocol::room::RaiseEvent{code, std::move(payload)}}));
                    ++r.stats.sent[c];
                } else if (r.shooter->raise(code, std::move(payload))) {
                    ++r.stats.sent[c];
                }
            };
            snapshot[0].x = static_cast<float>(r.stats.sent[0]);
            raise(kSnapshot, Value(snapshot));
            if (round % 3 == 0) {
                raise(kCueRotation, Value(Quat{static_cast<float>(r.stats.sent[1]), 0, 0.38f, 0.92f}));
                raise(kCuePosition, Value(Vec3{static_cast<float>(r.stats.sent[2]), 1, 0}));
            }
            if (r.echo)
                flushEcho(r);
            else
                r.shooter->flush();
        }
    }
    double cpuEnd = cpuSeconds(serverPid), loadCpuEnd = cpuSeconds(getpid());
    stopSignIns = true;
    for (auto& t : signInThreads) t.join();
    // In-flight events land: the run waits until every raised event has arrived, or none has for two seconds,
    // so an overloaded server's seconds-deep queues count as late, not lost.
    std::int64_t raised = 0;
    for (auto& r : rooms)
        for (int c = 0; c < kCodes; ++c) raised += r->stats.sent[c];
    std::int64_t seen = arrivals.load();
    for (auto progressAt = Clock::now(); seen < raised && Clock::now() - progressAt < 2s;) {
        std::this_thread::sleep_for(50ms);
        if (std::int64_t now = arrivals.load(); now != seen) {
            seen = now;
            progressAt = Clock::now();
        }
    }

    std::int64_t delivered = 0, lost = 0, reordered = 0, sent = 0;
    std::vector<std::uint32_t> latencies;
    if (o.echo) {
        for (auto& r : rooms) r->echo->close();
    } else {
        for (auto& r : rooms) {
            r->shooter->leaveRoom();
            r->watcher->leaveRoom();
        }
        std::this_thread::sleep_for(500ms);
        for (auto& r : rooms) {
            r->shooter->disconnect();
            r->watcher->disconnect();
        }
    }
    std::this_thread::sleep_for(500ms);
    for (auto& g : guards) g.reset();
    for (auto& c : contexts) c->stop();
    for (auto& t : threads) t.join();
    for (auto& r : rooms) {
        for (int c = 0; c < kCodes; ++c) sent += r->stats.sent[c];
        delivered += r->stats.delivered;
        reordered += r->stats.reordered;
        lost += r->stats.lost;
        latencies.insert(latencies.end(), r->stats.latenciesUs.begin(), r->stats.latenciesUs.end());
    }
    // Events raised but never delivered count as lost as well as gaps seen on the way.
    lost = std::max(lost, sent - delivered - reordered);
    std::int64_t maxUs = latencies.empty() ? -1 : *std::max_element(latencies.begin(), latencies.end());
    std::int64_t p50 = percentile(latencies, 0.50), p99 = percentile(latencies, 0.99);
    const double cpu = cpuStart >= 0 && cpuEnd >= 0 ? cpuEnd - cpuStart : -1.0;
    nlohmann::json line{
        {"rooms", o.rooms},
        {"delivered", delivered},
        {"lost", lost},
        {"reordered", reordered},
        {"p50_us", p50},
        {"p99_us", p99},
        {"max_us", maxUs},
        {"server_cpu_s", cpu >= 0 ? std::round(cpu * 100) / 100 : -1.0},
        {"load_cpu_s", std::round((loadCpuEnd - loadCpuStart) * 100) / 100},
        {"raise_late_p99_us", percentile(lateUs, 0.99)},
        {"sign_in_clients", o.signInClients},
        {"sign_ins", signIns.latenciesUs.size()},
        {"sign_ins_refused", signIns.refused},
        {"sign_ins_failed", signIns.failed},
        {"sign_in_p50_us", percentile(signIns.latenciesUs, 0.50)},
        {"sign_in_p99_us", percentile(signIns.latenciesUs, 0.99)},
        {"events_per_cpu_s", cpu > 0 ? std::round(static_cast<double>(delivered) / cpu) : -1.0}};
    std::cout << line.dump() << std::endl;
    return 0;
}
