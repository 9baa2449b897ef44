/*
 * Runs the rooms of one server node: it lets clients authenticate, browse a lobby, create, join
 * and leave rooms, and pass events to each other. A frame arrives in onMessage, which either
 * relays it straight to the room's other connections or decodes it and calls the matching handle
 * overload under one mutex. Handlers change the room state and queue replies in a RoomOutbox,
 * which is flushed after the lock is released, so no client is written to while the state is
 * locked. Each lasting change to a room is copied to the optional RoomDirectory, from which
 * restore rebuilds the rooms at start. A timer on a strand runs sweep, which expires kept places,
 * removes empty rooms and sends the lobby its list changes. The coin ledger hears of a match
 * through a note that is recorded before the outbox is flushed.
 */
#include "server/realtime/room_service.h"

#include "protocol/catalogue.h"
#include "protocol/limits.h"
#include "protocol/message_codec.h"
#include "protocol/value_codec.h"
#include "server/net/metrics.h"
#include "server/net/server_log.h"
#include "server/realtime/outbox.h"
#include "server/realtime/ws_connection.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <type_traits>
#include <unordered_map>

namespace verdalis::server::realtime {

namespace asio = boost::asio;
namespace room = protocol::room;
using protocol::Properties;
using protocol::Value;
using Clock = std::chrono::steady_clock;

namespace {

struct Room;

// One client connection and what is known of its user. room and actor are set and cleared
// together, and the Player in that room points back here, so the two own each other until
// leaveRoom or a takeover in enterExisting breaks the link. nickname and properties live here too,
// because a client may set them before it is in a room; addPlayer copies them into the place.
struct Session {
    std::shared_ptr<WsConnection> conn;
    bool authenticated = false;
    bool closed = false;
    std::string userId;
    std::string nickname;
    Properties properties;
    bool inLobby = false;
    std::shared_ptr<Room> room;
    std::int32_t actor = 0;
};

// A place in a room, which may outlive the connection that took it. When a player goes but the
// place is kept, session becomes null and the rest stays, so the same user can come back under the
// same actor number.
struct Player {
    std::int32_t actor = 0;
    std::string userId;
    std::string nickname;
    Properties properties;
    std::shared_ptr<Session> session;  // null while inactive
    // Has a meaning only while session is null. The sweep measures the player time-to-live from
    // here.
    Clock::time_point inactiveSince;
    bool active() const { return session != nullptr; }
};

// A room held by this node, shared by byName_, byOrder_ and the sessions inside it. Its fields are
// read and written under Impl's mutex once it is in those maps.
struct Room {
    std::string name;
    std::string creator;  // user id of the player who created it (counted against the per-player cap)
    // Key in byOrder_, unique on this node because createAndEnter takes the next number each time.
    // It also fixes which room a random join tries first.
    std::uint64_t order = 0;
    room::RoomOptions options;
    // The order holds because addPlayer appends with a growing number and leaving only erases.
    // ensureMaster relies on it to find the lowest active actor by taking the first one.
    std::vector<Player> players;  // ascending actor numbers
    // Only ever counts up, so the number of a player who left is not given to someone else in the
    // same room.
    std::int32_t nextActor = 1;
    std::int32_t master = 0;
    // When the last active player went; leaveRoom sets it. Kept places may still exist at that
    // time, so the empty-room time-to-live runs alongside the players' own.
    Clock::time_point emptySince;
    bool listed = false;  // lobby members have been told about it and not yet of its removal
    // Set once by removeRoom. From then on storeRoom ignores the room, so a late change cannot put
    // its row back, and its list entry says it is gone.
    bool removed = false;
    // The game being played here, as the coin ledger knows it, and how far a cancel of it has got.
    std::string game;
    std::vector<std::string> gamePlayers;  // who plays it, as announced
    std::int64_t gameStake = 0;
    std::int32_t cancelAskedBy = 0;  // the actor who asked, 0 for none
    bool cancelAccepted = false;

    // The pointer goes into the players vector, so it must not be kept across a push or an erase.
    Player* player(std::int32_t actor) {
        for (Player& p : players)
            if (p.actor == actor) return &p;
        return nullptr;
    }
    // Finds absent players too. A user has at most one place in a room, because enterExisting
    // hands an existing place back instead of adding a second.
    Player* playerOfUser(const std::string& userId) {
        for (Player& p : players)
            if (p.userId == userId) return &p;
        return nullptr;
    }
    // Counts connected players only, whereas players.size() also counts kept places. The first
    // decides when a room is empty, the second whether it is full.
    std::size_t activeCount() const {
        return static_cast<std::size_t>(
            std::count_if(players.begin(), players.end(), [](const Player& p) { return p.active(); }));
    }
};

// Messages and log lines of one request, sent after the lock is released.
struct RoomOutbox : Outbox<Session, room::Notice, room::OperationFailed> {
    RoomOutbox() : Outbox("room request refused") {}
    std::optional<MatchNote> note;  // for the coin ledger, kept before anything is sent
};

// The events the coin ledger hears of (match/match_events.h): they take the general path, not the relay's.
bool ledgerEvent(std::uint8_t code) {
    switch (code) {
        case 3:    // a player left the match: the other won
        case 19:   // the shooter won
        case 20:   // the shooter lost
        case 85:   // cancel asked
        case 86:   // cancel answered
        case 87:   // cancel confirmed
        case 195:  // rematch: a new game id, or its acceptance
        case 199:  // match start, with the game id
            return true;
        default: return false;
    }
}

// A game id as the game makes them; anything else is not a key the ledger takes.
bool gameIdShape(const std::string& id) {
    // Accepts 1 to 160 characters from letters, digits, underscore and hyphen. A room name is held
    // to the same rule when it stands in for a game id: "room-7" passes, "room 7" with a space
    // does not.
    return !id.empty() && id.size() <= 160 &&
           id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-") ==
               std::string::npos;
}

// The operation's name in the metrics.
template <typename R>
const char* requestName(const R&) {
    // Picks the name from the type at compile time. The results are string literals, so onMessage
    // can keep the pointer after the request itself has been moved from. A new request type is
    // counted as "other" until it gets a line here.
    if constexpr (std::is_same_v<R, room::Authenticate>) return "authenticate";
    if constexpr (std::is_same_v<R, room::JoinLobby>) return "join_lobby";
    if constexpr (std::is_same_v<R, room::LeaveLobby>) return "leave_lobby";
    if constexpr (std::is_same_v<R, room::CreateRoom>) return "create_room";
    if constexpr (std::is_same_v<R, room::JoinRoom>) return "join_room";
    if constexpr (std::is_same_v<R, room::JoinOrCreateRoom>) return "join_or_create_room";
    if constexpr (std::is_same_v<R, room::JoinRandomRoom>) return "join_random_room";
    if constexpr (std::is_same_v<R, room::LeaveRoom>) return "leave_room";
    if constexpr (std::is_same_v<R, room::SetRoomProperties>) return "set_room_properties";
    if constexpr (std::is_same_v<R, room::SetPlayerProperties>) return "set_player_properties";
    if constexpr (std::is_same_v<R, room::SetNickname>) return "set_nickname";
    if constexpr (std::is_same_v<R, room::RaiseEvent>) return "raise_event";
    return "other";
}

// The op goes back with the error so that the client can tell which of its requests was refused.
room::OperationFailed failure(std::uint8_t op, room::RoomError code, std::string message) {
    return {op, static_cast<std::int32_t>(code), std::move(message)};
}

// Bytes the properties take on the wire, near enough to hold them to a budget.
std::size_t propertyBytes(const Properties& properties) {
    // Encodes every value just to measure it, so the cost grows with the data. A key of 3 bytes
    // whose value encodes to 5 counts as 4 + 3 + 5 = 12.
    std::size_t total = 0;
    for (const auto& [key, value] : properties) total += 4 + key.size() + protocol::encodeValue(value).size();
    return total;
}

// An estimate like propertyBytes: a fixed 16 for the small fields, then the name and the
// properties shown. fullList and sweep compare the sums with maxRoomListBytes.
std::size_t listEntryBytes(const room::RoomListEntry& e) {
    return 16 + e.name.size() + propertyBytes(e.properties);
}

// A room's line in the lobby, whichever node holds it.
room::RoomListEntry listEntryOf(const std::string& name, const room::RoomOptions& options,
                                std::size_t playerCount, bool removed) {
    room::RoomListEntry e;
    e.name = name;
    // Only properties named in lobbyProperties reach the lobby. A listed key that has no value at
    // present is left out, not sent as empty.
    for (const std::string& key : options.lobbyProperties) {
        auto it = options.customProperties.find(key);
        if (it != options.customProperties.end()) e.properties[key] = it->second;
    }
    // The count travels in one byte, so it is clamped: 300 players show as 255, where a plain cast
    // would wrap to 44.
    e.playerCount = static_cast<std::uint8_t>(std::min<std::size_t>(playerCount, 255));
    e.maxPlayers = options.maxPlayers;
    e.open = options.open;
    // A hidden room is reported as removed, so clients that had it in their list drop it.
    e.removed = removed || !options.visible;
    return e;
}

// A maxPlayers of 0 means no limit. Callers pass the number of places, absent players included: a
// room for two with one player connected and one place kept is full.
bool enterable(const room::RoomOptions& options, std::size_t playerCount) {
    return options.open && (options.maxPlayers == 0 || playerCount < options.maxPlayers);
}

// A random join's filter: every key a listed property of the room with an equal value.
bool matchesFilter(const room::RoomOptions& options, const Properties& filter) {
    // An empty filter matches any room. A key that the room has but does not list for the lobby
    // counts as a mismatch, so a random join cannot select on properties the lobby does not show.
    for (const auto& [key, wanted] : filter) {
        const auto& listedKeys = options.lobbyProperties;
        auto value = options.customProperties.find(key);
        if (std::find(listedKeys.begin(), listedKeys.end(), key) == listedKeys.end() ||
            value == options.customProperties.end() || !(value->second == wanted))
            return false;
    }
    return true;
}

// A room of another node as this node knows it, and whether lobby members were told of it.
struct RemoteListing {
    RemoteRoom remote;
    bool listed = false;
    // Lets a random join pass over a room where the user already has a place, present or kept.
    bool hasPlayer(const std::string& userId) const {
        return std::any_of(remote.room.players.begin(), remote.room.players.end(),
                           [&](const DirectoryPlayer& p) { return p.userId == userId; });
    }
};

// A steady-clock time on the wall clock and back, both read at one moment: the directory keeps wall-clock
// times, which mean the same to the next process.
std::int64_t toWallMs(Clock::time_point t, Clock::time_point steadyNow, std::int64_t wallNow) {
    // With wallNow at 10000 and t three seconds before steadyNow, the result is 10000 - 3000 =
    // 7000.
    return wallNow + std::chrono::duration_cast<std::chrono::milliseconds>(t - steadyNow).count();
}

Clock::time_point fromWallMs(std::int64_t ms, Clock::time_point steadyNow, std::int64_t wallNow) {
    // The reverse: 7000 with wallNow at 10000 gives a point three seconds before steadyNow. A time
    // still to come lands after steadyNow in the same way.
    return steadyNow + std::chrono::milliseconds(ms - wallNow);
}

void mergeProperties(Properties& into, const Properties& changes) {
    // An empty value deletes its key. Merging {a: empty, b: 2} into {a: 1, c: 3} leaves {b: 2, c:
    // 3}, and deleting a key that is not there does nothing.
    for (const auto& [key, value] : changes) {
        if (value.isEmpty())
            into.erase(key);
        else
            into[key] = value;
    }
}

}  // namespace

// The state and work behind RoomService. mutex_ guards the rooms and sessions against the threads
// that deliver frames, the sweep and the directory's thread; the strand serves only the timer and
// stopped_. It is held by shared pointer because connection callbacks may outlive the RoomService
// that made it.
class RoomService::Impl : public std::enable_shared_from_this<RoomService::Impl> {
public:
    Impl(asio::any_io_executor executor, IdTokenVerifier verifier, RealtimeSettings settings,
         MatchRecorder recorder, std::shared_ptr<RoomDirectory> directory)
        : strand_(asio::make_strand(executor)),
          timer_(strand_),
          verifier_(std::move(verifier)),
          settings_(settings),
          recorder_(std::move(recorder)),
          directory_(std::move(directory)) {}

    // The directory's rooms back, every player absent with its place kept (RoomDirectory::load).
    void restore() {
        // Without a directory the rooms live in memory only and there is nothing to bring back.
        if (!directory_) return;
        // Reads the storage before the lock is taken. An exception from here passes through
        // restore and out of create, so the service does not start with its rooms unread.
        std::vector<DirectoryRoom> rooms = directory_->load(settings_.emptyRoomTtlMs);
        std::lock_guard lock(mutex_);
        const Clock::time_point steadyNow = Clock::now();
        const std::int64_t wallNow = wallNowMs();
        for (DirectoryRoom& d : rooms) {
            if (byName_.count(d.name)) continue;
            auto r = std::make_shared<Room>();
            r->name = std::move(d.name);
            r->creator = std::move(d.creator);
            r->order = d.order;
            r->options = std::move(d.options);
            // Session stays null, so each player comes back absent. inactiveSince is worked back
            // from the expiry: a place that expires at 90000 with a time-to-live of 60000 gives
            // 30000, and with the wall clock at 50000 that is 20 seconds ago, so the sweep drops
            // it 40 seconds from now.
            for (DirectoryPlayer& dp : d.players) {
                Player p;
                p.actor = dp.actor;
                p.userId = std::move(dp.userId);
                p.nickname = std::move(dp.nickname);
                p.properties = std::move(dp.properties);
                // The sweep expires a place its time-to-live after the player went.
                p.inactiveSince =
                    fromWallMs(dp.placeExpiresAtMs - r->options.playerTtlMs, steadyNow, wallNow);
                r->players.push_back(std::move(p));
            }
            r->nextActor = d.nextActor;
            r->master = d.master;
            r->emptySince = fromWallMs(d.emptySinceMs, steadyNow, wallNow);
            r->game = std::move(d.game);
            r->gamePlayers = std::move(d.gamePlayers);
            r->gameStake = d.gameStake;
            r->cancelAskedBy = d.cancelAskedBy;
            r->cancelAccepted = d.cancelAccepted;
            // Restored rooms count against their creator's limit like new ones. removeRoom takes
            // the count down again, so each room must be counted exactly once here.
            ++roomsByCreator_[r->creator];
            // Keeps the counter at or above every restored order, so that the next room created
            // gets a fresh key in byOrder_ and sorts after the old ones.
            nextOrder_ = std::max(nextOrder_, r->order);
            byName_[r->name] = r;
            byOrder_[r->order] = r;
            listChanged(*r);
            // Stored as reopened, so another restart counts the places from this one.
            storeRoom(*r);
        }
    }

    // The other nodes' rooms as the directory last read them (RoomDirectory::onOtherNodes): lobby members
    // hear what appeared, changed or went, as of the local rooms.
    void heardOtherNodes(const std::vector<RemoteRoom>& rooms) {
        // Runs on the directory's thread, so it needs the lock like any request. The new set is
        // built beside the old one, because both are needed to tell what changed.
        std::lock_guard lock(mutex_);
        std::map<std::string, RemoteListing> next;
        for (const RemoteRoom& r : rooms) {
            RemoteListing listing{r, false};
            auto old = remote_.find(r.room.name);
            // Whether the lobby knows of the room is this node's own knowledge and is not in the
            // row read, so it is carried over from the previous set. Otherwise a room hidden later
            // would not be reported as gone.
            if (old != remote_.end()) listing.listed = old->second.listed;
            // An unchanged room causes no list entry. This comes before the listing is moved into
            // the new set, since remoteListChanged updates its listed flag.
            if (old == remote_.end() || !(old->second.remote == r)) remoteListChanged(listing, false);
            next.emplace(r.room.name, std::move(listing));
        }
        // What the old set had and the new one lacks has gone, either removed or on a node no
        // longer heard from.
        for (auto& [name, old] : remote_)
            if (!next.count(name)) remoteListChanged(old, true);
        remote_.swap(next);
    }

    // Arms the timer for one sweep and again after that sweep ends, so two sweeps cannot overlap;
    // the period is the pause between them. The wait holds only a weak pointer, so a pending timer
    // does not keep the service alive.
    void startSweep() {
        timer_.expires_after(std::chrono::milliseconds(settings_.sweepPeriodMs));
        timer_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
            auto self = weak.lock();
            // A cancelled wait arrives with an error. stopped_ covers the other case, where the
            // wait had already completed when stop cancelled the timer.
            if (ec || !self || self->stopped_) return;
            self->sweep();
            self->startSweep();
        });
    }

    void stop() {
        // Closed before anything else, so that players dropped during the shutdown are not stored
        // as having left. It must not be called with mutex_ held: it waits for the directory's
        // thread, which may itself be waiting for mutex_ in heardOtherNodes.
        if (directory_) directory_->close();
        // The flag and the timer belong to the strand, so they are touched there. The captured
        // pointer keeps Impl alive until this has run. An explicit stop followed by the destructor
        // posts it twice, which changes nothing the second time.
        asio::post(strand_, [self = shared_from_this()] {
            self->stopped_ = true;
            self->timer_.cancel();
        });
    }

    // Starts a connection for an upgraded request. Its two callbacks tie the frames and the final
    // close to one Session, and hold Impl alive while the connection has them.
    void accept(boost::beast::tcp_stream stream,
                boost::beast::http::request<boost::beast::http::string_body> request, ConnectionLease lease) {
        auto session = std::make_shared<Session>();
        session->conn = std::make_shared<WsConnection>(std::move(stream), settings_, protocol::kMaxFrameBytes,
                                                       std::move(lease), "room");
        bool full = false;
        {
            std::lock_guard lock(mutex_);
            // Compared before the increment: with a limit of 100, the 101st connection reads 100
            // and is refused. It is counted all the same, because onClosed takes one off for every
            // connection, refused ones included.
            full = connections_ >= static_cast<std::size_t>(settings_.maxConnections);
            ++connections_;
        }
        session->conn->start(std::move(request),
                             {[self = shared_from_this(), session](std::span<const std::uint8_t> bytes) {
                                  self->onMessage(session, bytes);
                              },
                              [self = shared_from_this(), session] { self->onClosed(session); }});
        // Closed after the start, so the client is given a reason instead of a dropped socket.
        if (full) session->conn->close("ServerFull", "too many connections");
    }

    Stats stats() const {
        std::lock_guard lock(mutex_);
        // Rooms counts those of this node, including rooms where only kept places are left.
        return {connections_, byName_.size(), eventsRelayed_.load()};
    }

    std::string renderMetrics() const {
        std::string text = metrics_.render();
        if (!directory_) return text;
        RoomDirectory::Stats d = directory_->stats();
        text +=
            "# TYPE verdalis_room_directory_pending gauge\nverdalis_room_directory_pending " +
            std::to_string(d.pending) +
            "\n# TYPE verdalis_room_directory_writes_total counter\nverdalis_room_directory_writes_total " +
            std::to_string(d.writes) +
            "\n# TYPE verdalis_room_directory_write_failures_total counter\n"
            "verdalis_room_directory_write_failures_total " +
            std::to_string(d.failures) + "\n";
        return text;
    }

private:
    // Entry point for each frame of a connection. Events try the fast path first; the rest is
    // decoded, handled under the lock and then answered. A frame that cannot be decoded closes the
    // connection.
    void onMessage(const std::shared_ptr<Session>& session, std::span<const std::uint8_t> bytes) {
        // When relayEvent returns false it has sent nothing, so the same bytes can go through the
        // general path without being delivered twice.
        if (!bytes.empty() && bytes[0] == room::RaiseEvent::kOp && relayEvent(session, bytes)) return;
        std::optional<room::Request> request = room::decodeRequest(bytes);
        if (!request) {
            session->conn->close("BadRequest", "malformed request or unknown operation " +
                                                   std::to_string(protocol::operationOf(bytes)));
            return;
        }
        // Handled apart from the other requests because it is the one allowed before
        // authentication, and so that the token is verified without holding mutex_.
        if (auto* auth = std::get_if<room::Authenticate>(&*request)) {
            authenticate(session, std::move(*auth));
            return;
        }
        // Needs no answer, no lock and no metrics.
        if (std::holds_alternative<room::Heartbeat>(*request)) return;
        const auto began = Clock::now();
        const char* name = std::visit([](const auto& r) { return requestName(r); }, *request);
        RoomOutbox out;
        {
            std::lock_guard lock(mutex_);
            if (!session->authenticated) {
                session->conn->close("NotAuthenticated", "authenticate first");
                return;
            }
            // Handlers only queue their replies in out. Whatever they must read or change in the
            // shared state has to happen here, as the lock ends with this block.
            std::visit([&](auto& r) { handle(session, r, out); }, *request);
        }
        // Recorded after the lock is released, so a slow ledger does not hold up other rooms, and
        // before the flush, so players do not hear of a result the ledger has not been given. If
        // it throws, the error is logged and the replies still go out.
        if (out.note && recorder_) {
            try {
                recorder_(*out.note);
            } catch (const std::exception& e) {
                out.log("error", "the coin ledger could not keep a match note", {{"error", e.what()}});
            }
        }
        out.flush();
        // The time covers waiting for the lock, the ledger and the flush as well as the handler.
        metrics_.record(name, out.failureCode(),
                        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began).count());
    }

    // Reused per I/O thread so relaying an event allocates only its bytes.
    static std::vector<std::shared_ptr<WsConnection>>& relayScratch() {
        thread_local std::vector<std::shared_ptr<WsConnection>> scratch;
        return scratch;
    }

    // The hot path: an event is checked in place and its code and payload bytes are passed on as they came,
    // behind the notice code and the sender's actor number. Returns false to let the general path answer.
    bool relayEvent(const std::shared_ptr<Session>& session, std::span<const std::uint8_t> bytes) {
        // Skips the operation byte, then walks over the event code and one value without building
        // them. Ledger events, trailing bytes and senders with no room return false, and the
        // general path then handles or refuses them.
        protocol::WireReader r(bytes.subspan(1));
        if (ledgerEvent(r.u8())) return false;
        protocol::skipValue(r);
        if (!r.atEnd()) return false;
        // Only the recipients are looked up under the lock; the copy and the sends happen outside it.
        std::int32_t actor = 0;
        std::vector<std::shared_ptr<WsConnection>>& recipients = relayScratch();
        // The vector is shared by successive events on this thread, so it starts empty here and is
        // cleared again after the sends. Left filled, it would keep closed connections alive until
        // the next event.
        recipients.clear();
        {
            std::lock_guard lock(mutex_);
            if (!session->authenticated || !session->room) return false;
            actor = session->actor;
            for (Player& p : session->room->players)
                if (p.session && p.session != session && !p.session->closed)
                    recipients.push_back(p.session->conn);
        }
        if (!recipients.empty()) {
            protocol::WireWriter w;
            // The one operation byte is replaced by a notice code and a four-byte actor number, so
            // the size grows by 4: an event of 10 bytes becomes 1 + 4 + 9 = 14.
            w.bytes().reserve(bytes.size() + 4);
            w.u8(room::EventReceived::kOp);
            w.i32(actor);
            w.bytes().insert(w.bytes().end(), bytes.begin() + 1, bytes.end());
            // One immutable buffer serves every recipient, so a larger room costs more sends but
            // no more copies.
            auto shared = std::make_shared<const protocol::Bytes>(w.take());
            for (auto& conn : recipients) conn->send(shared);
            recipients.clear();
        }
        // A plain count that orders nothing else, so relaxed is enough. An event with nobody else
        // connected to hear it counts too.
        eventsRelayed_.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

    // Checks the token, then that the client's own userID parameter names the same user, then the
    // size limits, and only after that marks the session as authenticated. A refusal closes the
    // connection, so there is no second try on it.
    void authenticate(const std::shared_ptr<Session>& session, room::Authenticate auth) {
        if (session->authenticated) {
            session->conn->close("BadRequest", "already authenticated");
            return;
        }
        // With no verifier configured the result is empty, and everyone is refused.
        std::optional<std::string> tokenUser = verifier_ ? verifier_(auth.idToken) : std::nullopt;
        auto claimed = std::find_if(auth.parameters.begin(), auth.parameters.end(),
                                    [](const room::AuthParameter& p) { return p.key == "userID"; });
        if (!tokenUser || tokenUser->empty()) {
            session->conn->close("CustomAuthenticationFailed", "invalid or expired id token");
            metrics_.record("authenticate", 1, 0);
            return;
        }
        if (claimed == auth.parameters.end() || claimed->value != *tokenUser) {
            session->conn->close("CustomAuthenticationFailed", "userID does not match the id token");
            metrics_.record("authenticate", 1, 0);
            return;
        }
        if (auth.nickname.size() > protocol::kMaxNameBytes) {
            session->conn->close("BadRequest", "nickname too long");
            return;
        }
        // The same bounds as in SetPlayerProperties, so a client cannot bring in with its login
        // what it could not set later.
        if (auth.playerProperties.size() > protocol::kMaxProperties ||
            propertyBytes(auth.playerProperties) > settings_.maxPlayerPropertyBytes) {
            session->conn->close(
                "BadRequest",
                "player properties beyond " + std::to_string(settings_.maxPlayerPropertyBytes) + " bytes");
            return;
        }
        RoomOutbox out;
        {
            // The user id is taken from the token. The nickname and properties wait in the session
            // until the client takes a place in a room.
            std::lock_guard lock(mutex_);
            session->authenticated = true;
            session->userId = *tokenUser;
            session->nickname = std::move(auth.nickname);
            session->properties = std::move(auth.playerProperties);
            out.add(session, room::Authenticated{session->userId});
        }
        session->conn->markAuthenticated(session->userId);
        out.log("info", "room client authenticated", {{"user", session->userId}});
        out.flush();
        metrics_.record("authenticate", 0, 0);
    }

    // Undoes what accept and the handlers registered. A lost connection asks for its place to be
    // kept, so the player can return within the room's player time-to-live. If a newer connection
    // took the place over, room is already null and the room is left alone.
    void onClosed(const std::shared_ptr<Session>& session) {
        RoomOutbox out;
        {
            std::lock_guard lock(mutex_);
            session->closed = true;
            --connections_;
            lobby_.erase(session);
            if (session->room) leaveRoom(session, /*becomeInactive=*/true, /*tellLeaver=*/false, out);
        }
        out.flush();
    }

    // ---- requests (mutex held) ----
    void handle(const std::shared_ptr<Session>&, room::Authenticate&, RoomOutbox&) {}
    // onMessage answers these before it visits the request. The empty overloads exist because
    // std::visit needs a handler for each type the request can hold.
    void handle(const std::shared_ptr<Session>&, room::Heartbeat&, RoomOutbox&) {}
    void handle(const std::shared_ptr<Session>&, room::Batch&, RoomOutbox&) {}  // unpacked by the connection

    // Joining the member set and building the full list happen under one lock, so no change can
    // fall between them. A change still pending may be sent again later; entries go by room name,
    // so it merely repeats. Joining twice just yields the list again.
    void handle(const std::shared_ptr<Session>& s, room::JoinLobby&, RoomOutbox& out) {
        s->inLobby = true;
        lobby_.insert(s);
        out.add(s, room::JoinedLobby{});
        out.add(s, fullList());
    }

    void handle(const std::shared_ptr<Session>& s, room::LeaveLobby&, RoomOutbox& out) {
        s->inLobby = false;
        lobby_.erase(s);
        out.add(s, room::LeftLobby{});
    }

    // Refusals come before anything is changed. checkOptions also rewrites the times-to-live in
    // r.options, so it must run before the options are moved into the room.
    void handle(const std::shared_ptr<Session>& s, room::CreateRoom& r, RoomOutbox& out) {
        if (!checkCanJoin(s, r.kOp, out) || !checkOptions(s, r.kOp, r.options, out)) return;
        if (r.name.empty()) {
            // A name of this node's count, past those the other nodes hold.
            std::uint64_t number = nextOrder_ + 1;
            do r.name = "room-" + std::to_string(number++);
            while (remote_.count(r.name));
        }
        if (r.name.size() > protocol::kMaxNameBytes) {
            out.add(s, failure(r.kOp, room::RoomError::BadArguments, "room name too long"));
            return;
        }
        // Names held by other nodes are refused too, since a join by name could reach only one of
        // the two rooms.
        if (byName_.count(r.name) || remote_.count(r.name)) {
            out.add(s, failure(r.kOp, room::RoomError::RoomExists, "a room named " + r.name + " exists"));
            return;
        }
        if (!checkRoomQuota(s, r.kOp, out)) return;
        createAndEnter(s, r.name, std::move(r.options), out);
    }

    // A local room wins over a remote one of the same name. If neither exists, the error depends
    // on the wish: a rejoin is told its place is gone, a plain join that there is no such room.
    void handle(const std::shared_ptr<Session>& s, room::JoinRoom& r, RoomOutbox& out) {
        if (!checkCanJoin(s, r.kOp, out)) return;
        auto it = byName_.find(r.name);
        if (it == byName_.end() && sendElsewhere(s, r.name, r.kOp, out)) return;
        if (it == byName_.end()) {
            out.add(s,
                    failure(r.kOp, r.rejoin ? room::RoomError::RejoinRefused : room::RoomError::RoomNotFound,
                            "no room named " + r.name));
            return;
        }
        enterExisting(s, it->second, r.rejoin, r.kOp, out);
    }

    // The options and the creator's quota matter only when a room has to be made, so they are
    // checked after both the local and the remote lookup have failed. Joining an existing room
    // ignores the options sent.
    void handle(const std::shared_ptr<Session>& s, room::JoinOrCreateRoom& r, RoomOutbox& out) {
        if (!checkCanJoin(s, r.kOp, out)) return;
        if (r.name.empty() || r.name.size() > protocol::kMaxNameBytes) {
            out.add(s, failure(r.kOp, room::RoomError::BadArguments, "join-or-create needs a room name"));
            return;
        }
        auto it = byName_.find(r.name);
        if (it != byName_.end()) {
            enterExisting(s, it->second, false, r.kOp, out);
            return;
        }
        if (sendElsewhere(s, r.name, r.kOp, out)) return;
        if (!checkOptions(s, r.kOp, r.options, out) || !checkRoomQuota(s, r.kOp, out)) return;
        createAndEnter(s, r.name, std::move(r.options), out);
    }

    void handle(const std::shared_ptr<Session>& s, room::JoinRandomRoom& r, RoomOutbox& out) {
        if (!checkCanJoin(s, r.kOp, out)) return;
        // Goes from the oldest room on, so older rooms fill up before newer ones are used.
        for (auto& [order, candidate] : byOrder_) {
            Room& c = *candidate;
            if (!c.options.visible || !enterable(c.options, c.players.size())) continue;
            // Without this, enterExisting would give the user back an old place, or refuse one who
            // is still active there, instead of finding a new match.
            if (c.playerOfUser(s->userId)) continue;
            if (!matchesFilter(c.options, r.filter)) continue;
            enterExisting(s, candidate, false, r.kOp, out);
            return;
        }
        // This node's rooms first: no second connection. The room's node decides whether it still has the
        // place the stored row shows.
        for (auto& [name, listing] : remote_) {
            const DirectoryRoom& c = listing.remote.room;
            if (byName_.count(name) || !c.options.visible || !enterable(c.options, c.players.size()))
                continue;
            if (listing.hasPlayer(s->userId) || !matchesFilter(c.options, r.filter)) continue;
            sendElsewhere(s, name, r.kOp, out);
            return;
        }
        out.add(s, failure(r.kOp, room::RoomError::NoMatchFound, "No match found"));
    }

    void handle(const std::shared_ptr<Session>& s, room::LeaveRoom& r, RoomOutbox& out) {
        if (!s->room) {
            out.add(s, failure(r.kOp, room::RoomError::NotInRoom, "not in a room"));
            return;
        }
        // Must come before leaveRoom, which clears s->room and may remove the room altogether.
        noteWalkover(s, out);
        leaveRoom(s, r.becomeInactive, true, out);
    }

    // A player who leaves while its opponent has gone (inactive, or removed) has been told it won: the
    // opponent's countdown ran out with no event. A frame that ended already counts nothing more.
    void noteWalkover(const std::shared_ptr<Session>& s, RoomOutbox& out) {
        Room& rm = *s->room;
        // Set by announce in noteForLedger. A room where no game for coins was announced leaves no
        // walkover.
        if (rm.game.empty() || rm.gamePlayers.size() != 2 || rm.gameStake <= 0) return;
        // Looks among the announced players, not the room's present ones, because the opponent's
        // place may have expired by now. Someone who entered the room later and is not in the game
        // wins nothing.
        auto self = std::find(rm.gamePlayers.begin(), rm.gamePlayers.end(), s->userId);
        if (self == rm.gamePlayers.end()) return;
        const std::string& other = rm.gamePlayers[self == rm.gamePlayers.begin() ? 1 : 0];
        // An opponent who is still connected means no walkover. One with a kept place and one with
        // no place left are treated alike.
        if (const Player* o = rm.playerOfUser(other); o && o->active()) return;
        out.note = MatchNote{MatchNote::Kind::won, rm.game, rm.name, rm.gamePlayers, s->userId, rm.gameStake};
    }

    void handle(const std::shared_ptr<Session>& s, room::SetRoomProperties& r, RoomOutbox& out) {
        if (!s->room) {
            out.add(s, failure(r.kOp, room::RoomError::NotInRoom, "not in a room"));
            return;
        }
        Room& rm = *s->room;
        // Works on a copy, so that a refusal leaves the room exactly as it was. The limits apply
        // to the merged result, not to the change alone: many small changes cannot add up past
        // them.
        Properties merged = rm.options.customProperties;
        mergeProperties(merged, r.properties);
        if (merged.size() > protocol::kMaxProperties) {
            out.add(s, failure(r.kOp, room::RoomError::BadArguments, "too many room properties"));
            return;
        }
        if (propertyBytes(merged) > settings_.maxRoomPropertyBytes) {
            out.add(s, failure(r.kOp, room::RoomError::BadArguments,
                               "room properties beyond " + std::to_string(settings_.maxRoomPropertyBytes) +
                                   " bytes"));
            return;
        }
        rm.options.customProperties = std::move(merged);
        storeRoom(rm);
        // Carries only the changes, with empty values for deleted keys, encoded once for everyone.
        // The sender gets it as well, which tells it that the change was accepted.
        auto bytes = std::make_shared<const protocol::Bytes>(
            room::encode(room::Notice{room::RoomPropertiesChanged{r.properties}}));
        for (Player& p : rm.players) out.add(p.session, bytes);
        // The lobby is told only when a property it can see was part of the request. Other changes
        // stay inside the room.
        bool listedChanged = std::any_of(r.properties.begin(), r.properties.end(), [&](const auto& kv) {
            return std::find(rm.options.lobbyProperties.begin(), rm.options.lobbyProperties.end(),
                             kv.first) != rm.options.lobbyProperties.end();
        });
        if (listedChanged) listChanged(rm);
    }

    // Works outside a room too: the session keeps the properties and the next place copies them.
    // Inside a room the session and its place are updated together, so they do not drift apart.
    void handle(const std::shared_ptr<Session>& s, room::SetPlayerProperties& r, RoomOutbox& out) {
        Properties merged = s->properties;
        mergeProperties(merged, r.properties);
        if (merged.size() > protocol::kMaxProperties) {
            out.add(s, failure(r.kOp, room::RoomError::BadArguments, "too many player properties"));
            return;
        }
        if (propertyBytes(merged) > settings_.maxPlayerPropertyBytes) {
            out.add(s, failure(r.kOp, room::RoomError::BadArguments,
                               "player properties beyond " +
                                   std::to_string(settings_.maxPlayerPropertyBytes) + " bytes"));
            return;
        }
        s->properties = merged;
        if (!s->room) return;
        if (Player* p = s->room->player(s->actor)) p->properties = merged;
        storeRoom(*s->room);
        auto bytes = std::make_shared<const protocol::Bytes>(
            room::encode(room::Notice{room::PlayerPropertiesChanged{s->actor, r.properties}}));
        for (Player& p : s->room->players) out.add(p.session, bytes);
    }

    // Like the properties, the name is kept in the session for later rooms and copied into the
    // present place, if there is one.
    void handle(const std::shared_ptr<Session>& s, room::SetNickname& r, RoomOutbox& out) {
        if (r.nickname.size() > protocol::kMaxNameBytes) {
            out.add(s, failure(r.kOp, room::RoomError::BadArguments, "nickname too long"));
            return;
        }
        s->nickname = r.nickname;
        if (!s->room) return;
        if (Player* p = s->room->player(s->actor)) p->nickname = r.nickname;
        storeRoom(*s->room);
        auto bytes = std::make_shared<const protocol::Bytes>(
            room::encode(room::Notice{room::NicknameChanged{s->actor, r.nickname}}));
        for (Player& p : s->room->players) out.add(p.session, bytes);
    }

    // Takes the ledger's events and those that relayEvent turned down. The sender does not get its
    // own event back, as on the fast path.
    void handle(const std::shared_ptr<Session>& s, room::RaiseEvent& r, RoomOutbox& out) {
        if (!s->room) {
            out.add(s, failure(r.kOp, room::RoomError::NotInRoom, "not in a room"));
            return;
        }
        if (ledgerEvent(r.code)) {
            // Must run before the payload is moved into the notice below, since it reads it. The
            // room is stored afterwards because the note may have changed the game or the state of
            // its cancel.
            noteForLedger(s, r, out);
            storeRoom(*s->room);  // the game and its cancel, as the ledger knows them
        }
        auto bytes = std::make_shared<const protocol::Bytes>(
            room::encode(room::Notice{room::EventReceived{s->actor, r.code, std::move(r.payload)}}));
        for (Player& p : s->room->players)
            if (p.session && p.session != s) out.add(p.session, bytes);
        eventsRelayed_.fetch_add(1, std::memory_order_relaxed);
    }

    // What an event tells the coin ledger (mutex held). Only a room of two players at a table the catalogue
    // knows plays for coins.
    void noteForLedger(const std::shared_ptr<Session>& s, const room::RaiseEvent& r, RoomOutbox& out) {
        Room& rm = *s->room;
        auto table = rm.options.customProperties.find("tbl");
        const std::int32_t* number =
            table == rm.options.customProperties.end() ? nullptr : table->second.get<std::int32_t>();
        std::optional<std::int64_t> stake = number ? catalogue::stakeOfTable(*number) : std::nullopt;
        // Places are counted, not connections, so a match goes on being followed while one player
        // is briefly away.
        if (!stake || rm.players.size() != 2) return;
        MatchNote note;
        note.room = rm.name;
        note.stake = *stake;
        for (const Player& p : rm.players) note.players.push_back(p.userId);
        const std::string& other =
            rm.players[0].actor == s->actor ? rm.players[1].userId : rm.players[0].userId;
        // Makes a new game the room's current one and notes its beginning. The cancel state is
        // reset, so that a cancel agreed for the previous game cannot be confirmed against this
        // one. An id of the wrong shape changes nothing.
        auto announce = [&](const std::string& game) {
            if (!gameIdShape(game)) return;
            rm.game = game;
            rm.gamePlayers = note.players;
            rm.gameStake = note.stake;
            rm.cancelAskedBy = 0;
            rm.cancelAccepted = false;
            note.kind = MatchNote::Kind::began;
            note.game = game;
            out.note = note;
        };
        // True only for a boolean payload that is true. A missing or different payload counts as a
        // no.
        const bool yes = r.payload.get<bool>() && *r.payload.get<bool>();
        switch (r.code) {
            // The id is the third of exactly three fields; any other shape is passed on to the
            // other player but not noted.
            case 199: {
                const auto* fields = r.payload.get<protocol::MixedArray>();
                if (fields && fields->size() == 3 && (*fields)[2].get<std::string>())
                    announce(*(*fields)[2].get<std::string>());
                return;
            }
            case 195:
                // Only a text payload starts a new game. An acceptance carries no id and leaves
                // the current game alone.
                if (const auto* id = r.payload.get<std::string>()) announce(*id);
                return;
            // Cancelling takes three steps. Actor 1 sends 85 with true and becomes the asker,
            // actor 2 sends 86 with true and the cancel is accepted, then actor 1 sends 87 with
            // true and the game is noted as cancelled. Each new 85 withdraws an earlier
            // acceptance.
            case 85:
                if (yes) rm.cancelAskedBy = s->actor;
                rm.cancelAccepted = false;
                return;
            // The answer counts only if someone has asked and it comes from the other player, so
            // nobody can accept their own request.
            case 86: rm.cancelAccepted = yes && rm.cancelAskedBy != 0 && rm.cancelAskedBy != s->actor; return;
            default: break;
        }
        // With no game announced, the room's name serves as the key, provided it has the shape of
        // a game id.
        note.game = rm.game.empty() ? rm.name : rm.game;
        if (!gameIdShape(note.game)) return;
        if (r.code == 87) {
            // Only the player who asked can confirm, and only once the other has accepted.
            if (!yes || !rm.cancelAccepted || rm.cancelAskedBy != s->actor) return;
            note.kind = MatchNote::Kind::cancelled;
        } else if (r.code == 3) {
            if (!yes) return;
            note.kind = MatchNote::Kind::won;
            note.winner = other;
        } else {
            // The two result events carry no payload. Code 19 makes the sender the winner, code 20
            // the other player.
            if (!r.payload.isEmpty()) return;
            note.kind = MatchNote::Kind::won;
            note.winner = r.code == 19 ? s->userId : other;
        }
        out.note = note;
    }

    // ---- room bookkeeping (mutex held) ----
    // Answers a join of a room another node holds with that node's address; false when no node known to
    // be alive holds it.
    bool sendElsewhere(const std::shared_ptr<Session>& s, const std::string& name, std::uint8_t op,
                       RoomOutbox& out) {
        // Changes nothing in the session: the client is given the address and has to connect there
        // itself. The row may be a little out of date, so the other node still decides whether the
        // join succeeds.
        auto it = remote_.find(name);
        if (it == remote_.end()) return false;
        out.add(s, room::RoomElsewhere{op, name, it->second.remote.address});
        out.log("info", "room on another node",
                {{"room", name}, {"user", s->userId}, {"node", it->second.remote.node}});
        return true;
    }

    // A session is in one room at a time. Create and each kind of join call this first.
    bool checkCanJoin(const std::shared_ptr<Session>& s, std::uint8_t op, RoomOutbox& out) {
        if (!s->room) return true;
        out.add(s, failure(op, room::RoomError::AlreadyInRoom, "already in room " + s->room->name));
        return false;
    }

    // Checks a new room's options, and cuts the times-to-live it asks for to the service's bound ("for ever",
    // -1 for a player, included), so one client cannot keep rooms alive for days.
    bool checkOptions(const std::shared_ptr<Session>& s, std::uint8_t op, room::RoomOptions& o,
                      RoomOutbox& out) {
        // When several things are wrong, the last problem found is the one reported.
        std::string problem;
        if (o.playerTtlMs < -1) problem = "player time-to-live below -1";
        if (o.emptyRoomTtlMs < -1) problem = "empty-room time-to-live below -1";
        if (o.customProperties.size() > protocol::kMaxProperties ||
            o.lobbyProperties.size() > protocol::kMaxProperties)
            problem = "too many properties";
        else if (propertyBytes(o.customProperties) > settings_.maxRoomPropertyBytes)
            problem = "room properties beyond " + std::to_string(settings_.maxRoomPropertyBytes) + " bytes";
        if (!problem.empty()) {
            out.add(s, failure(op, room::RoomError::BadArguments, problem));
            return false;
        }
        // With a cap of 300000, a player time-to-live of -1 or 900000 becomes 300000, and 60000
        // stays. An empty-room value of -1 is left as it is, because removable reads it as the
        // server's default.
        const int cap = settings_.maxRoomTtlMs;
        if (o.playerTtlMs == -1 || o.playerTtlMs > cap) o.playerTtlMs = cap;
        if (o.emptyRoomTtlMs > cap) o.emptyRoomTtlMs = cap;
        return true;
    }

    // Counts rooms by who created them, whether or not that user is still inside, until removeRoom
    // deletes them.
    bool checkRoomQuota(const std::shared_ptr<Session>& s, std::uint8_t op, RoomOutbox& out) {
        auto it = roomsByCreator_.find(s->userId);
        if (it == roomsByCreator_.end() || it->second < settings_.maxRoomsPerPlayer) return true;
        out.add(s, failure(op, room::RoomError::TooManyRooms,
                           "this user already has " + std::to_string(it->second) + " rooms"));
        return false;
    }

    // Callers have already checked the name, options and quota. The room enters both maps and the
    // creator's count together; removeRoom undoes the same three.
    void createAndEnter(const std::shared_ptr<Session>& s, const std::string& name, room::RoomOptions options,
                        RoomOutbox& out) {
        auto r = std::make_shared<Room>();
        r->name = name;
        r->creator = s->userId;
        ++roomsByCreator_[r->creator];
        r->order = ++nextOrder_;
        r->options = std::move(options);
        byName_[name] = r;
        byOrder_[r->order] = r;
        // Gives the session its actor number, 1 in a new room. The master and the snapshot below
        // both depend on it.
        addPlayer(s, r);
        r->master = s->actor;
        storeRoom(*r);
        out.add(s, room::JoinedRoom{true, snapshot(*r, *s)});
        out.log("info", "room created", {{"room", r->name}, {"user", s->userId}, {"actor", s->actor}});
        listChanged(*r);
    }

    void enterExisting(const std::shared_ptr<Session>& s, const std::shared_ptr<Room>& r, bool rejoin,
                       std::uint8_t op, RoomOutbox& out) {
        // A user who already has a place gets it back before the open and full checks: the place
        // was counted all along, so a closed or full room still lets its own players return.
        Player* mine = r->playerOfUser(s->userId);
        if (mine) {
            // A plain join does not push out the user's live connection; only an explicit rejoin
            // does.
            if (mine->active() && !rejoin) {
                out.add(s, failure(op, room::RoomError::AlreadyInRoom,
                                   "this user is already active in " + r->name));
                return;
            }
            if (mine->active()) {
                // The same user came back on a new connection before the old one timed out: the new one takes
                // the place over and the old one is dropped.
                auto old = mine->session;
                // Detached before it is closed. Otherwise the old connection's onClosed would call
                // leaveRoom for a place that now belongs to the new one.
                old->room = nullptr;
                old->actor = 0;
                old->conn->close("Replaced", "the place was taken over by a new connection");
            }
            // The place takes the nickname and properties of the new connection, while the actor
            // number stays as it was, so the others see the same player return.
            mine->session = s;
            mine->nickname = s->nickname;
            mine->properties = s->properties;
            s->room = r;
            s->actor = mine->actor;
            leaveLobbyOnJoin(s);
            // Built with no viewer, so the user id is included only if the room publishes ids.
            // That also lets one encoded notice serve all the others.
            auto entered = std::make_shared<const protocol::Bytes>(
                room::encode(room::Notice{room::PlayerEntered{actorView(*r, *mine, nullptr), true}}));
            for (Player& p : r->players)
                if (p.session && p.session != s) out.add(p.session, entered);
            // Settles the master before the snapshot is taken, as the joiner reads it from there
            // and is skipped in the notice.
            ensureMaster(*r, s, out);
            storeRoom(*r);
            out.add(s, room::JoinedRoom{false, snapshot(*r, *s)});
            out.log("info", "room rejoined", {{"room", r->name}, {"user", s->userId}, {"actor", s->actor}});
            listChanged(*r);
            return;
        }
        if (rejoin) {
            out.add(s, failure(op, room::RoomError::RejoinRefused,
                               "no place is kept for this user in " + r->name));
            return;
        }
        if (!r->options.open) {
            out.add(s, failure(op, room::RoomError::RoomClosed, "room " + r->name + " is closed"));
            return;
        }
        // Kept places count as taken, so a newcomer cannot use up the place of a player who may
        // still come back.
        if (r->options.maxPlayers != 0 && r->players.size() >= r->options.maxPlayers) {
            out.add(s, failure(op, room::RoomError::RoomFull, "room " + r->name + " is full"));
            return;
        }
        addPlayer(s, r);
        Player& added = r->players.back();
        auto entered = std::make_shared<const protocol::Bytes>(
            room::encode(room::Notice{room::PlayerEntered{actorView(*r, added, nullptr), false}}));
        for (Player& p : r->players)
            if (p.session && p.session != s) out.add(p.session, entered);
        ensureMaster(*r, s, out);
        storeRoom(*r);
        out.add(s, room::JoinedRoom{false, snapshot(*r, *s)});
        out.log("info", "room joined", {{"room", r->name}, {"user", s->userId}, {"actor", s->actor}});
        listChanged(*r);
    }

    // The caller must have checked that the user has no place here and that there is room. It
    // links session and place in both directions and takes the session out of the lobby.
    void addPlayer(const std::shared_ptr<Session>& s, const std::shared_ptr<Room>& r) {
        Player p;
        p.actor = r->nextActor++;
        p.userId = s->userId;
        p.nickname = s->nickname;
        p.properties = s->properties;
        p.session = s;
        r->players.push_back(std::move(p));
        s->room = r;
        s->actor = r->players.back().actor;
        leaveLobbyOnJoin(s);
    }

    void leaveLobbyOnJoin(const std::shared_ptr<Session>& s) {
        s->inLobby = false;
        lobby_.erase(s);
    }

    // Ends a session's stay, whether by request or by a lost connection. The place is either kept
    // without its session or erased, and then the others are told, the master is settled, and the
    // room is stored or removed.
    void leaveRoom(const std::shared_ptr<Session>& s, bool becomeInactive, bool tellLeaver, RoomOutbox& out) {
        // This copy keeps the room alive to the end of the method, even after the session and the
        // maps have let go of it.
        std::shared_ptr<Room> r = s->room;
        std::int32_t actor = s->actor;
        s->room = nullptr;
        s->actor = 0;
        if (tellLeaver) out.add(s, room::LeftRoom{});
        auto it = std::find_if(r->players.begin(), r->players.end(),
                               [&](const Player& p) { return p.actor == actor; });
        // A place now held by a different session is not this one's to give up.
        if (it == r->players.end() || it->session != s) return;
        // With a player time-to-live of 0 no place is kept, even when the leaver asks for it.
        bool keep = becomeInactive && r->options.playerTtlMs != 0;
        out.log("info", "room left",
                {{"room", r->name}, {"user", s->userId}, {"actor", actor}, {"placeKept", keep}});
        if (keep) {
            it->session = nullptr;
            it->inactiveSince = Clock::now();
        } else {
            r->players.erase(it);
        }
        auto left = std::make_shared<const protocol::Bytes>(
            room::encode(room::Notice{room::PlayerLeft{actor, keep}}));
        for (Player& p : r->players) out.add(p.session, left);
        // Has to come after the place was given up, or the leaver would still look like an active
        // master.
        ensureMaster(*r, nullptr, out);
        // Set before removable is asked. With an empty-room time-to-live of 0 and no places left,
        // the room then goes at once; otherwise the sweep takes it later.
        if (r->activeCount() == 0) r->emptySince = Clock::now();
        listChanged(*r);
        if (removable(*r, Clock::now()))
            removeRoom(r);
        else
            storeRoom(*r);
    }

    // The master is an active player; when its holder is gone the lowest active actor takes over. `joiner`,
    // if set, learns the master from its JoinedRoom instead of a notice.
    void ensureMaster(Room& r, const std::shared_ptr<Session>& joiner, RoomOutbox& out) {
        Player* current = r.player(r.master);
        // With actors 1, 2 and 3 and master 1 gone, 2 takes over. If 1 then returns, 2 is still
        // active and remains master.
        if (current && current->active()) return;
        auto next =
            std::find_if(r.players.begin(), r.players.end(), [](const Player& p) { return p.active(); });
        // With nobody active, the old number stays until the next player to enter brings this
        // method back.
        if (next == r.players.end()) return;
        r.master = next->actor;
        auto bytes = std::make_shared<const protocol::Bytes>(
            room::encode(room::Notice{room::MasterClientSwitched{r.master}}));
        for (Player& p : r.players)
            if (p.session && p.session != joiner) out.add(p.session, bytes);
    }

    // Hands the room's present form to the directory (mutex held): a copy, written on its own thread.
    void storeRoom(const Room& r) {
        // A removed room must not be queued again, since that would replace its removal and bring
        // the row back.
        if (!directory_ || r.removed) return;
        // Both clocks are read once, so every time in this copy is converted with the same offset.
        const Clock::time_point steadyNow = Clock::now();
        const std::int64_t wallNow = wallNowMs();
        DirectoryRoom d;
        d.name = r.name;
        d.creator = r.creator;
        d.order = r.order;
        d.options = r.options;
        for (const Player& p : r.players) {
            DirectoryPlayer& dp = d.players.emplace_back();
            dp.actor = p.actor;
            dp.userId = p.userId;
            dp.nickname = p.nickname;
            dp.properties = p.properties;
            // A place given up at 50000 with a time-to-live of 60000 expires at 110000. The floor
            // of 1 is there because 0 marks a player who is present.
            if (!p.active())
                dp.placeExpiresAtMs = std::max<std::int64_t>(
                    1, toWallMs(p.inactiveSince + std::chrono::milliseconds(r.options.playerTtlMs), steadyNow,
                                wallNow));
        }
        d.nextActor = r.nextActor;
        d.master = r.master;
        // Left at 0 while someone is active, as the room is not empty then.
        if (r.activeCount() == 0) d.emptySinceMs = toWallMs(r.emptySince, steadyNow, wallNow);
        d.game = r.game;
        d.gamePlayers = r.gamePlayers;
        d.gameStake = r.gameStake;
        d.cancelAskedBy = r.cancelAskedBy;
        d.cancelAccepted = r.cancelAccepted;
        directory_->put(std::move(d));
    }

    bool removable(const Room& r, Clock::time_point now) const {
        if (r.players.size() != 0) return false;  // active players, or inactive ones that may come back
        // A negative value means the server's default. The time runs from when the last active
        // player went, not from when the last place expired: with places kept for 60 seconds and
        // an empty room for 30, the sweep that drops the last place also finds the room removable.
        int ttl = r.options.emptyRoomTtlMs >= 0 ? r.options.emptyRoomTtlMs : settings_.emptyRoomTtlMs;
        return now - r.emptySince >= std::chrono::milliseconds(ttl);
    }

    // The caller must pass a pointer of its own, not a reference to the one inside byName_ or
    // byOrder_, because that one is destroyed here. The flag is set first, so that the list entry
    // made at the end says the room is gone.
    void removeRoom(const std::shared_ptr<Room>& r) {
        r->removed = true;
        if (directory_) directory_->remove(r->name);
        // Drops the creator's entry at zero, so the map does not keep users who have no rooms
        // left.
        if (auto it = roomsByCreator_.find(r->creator); it != roomsByCreator_.end() && --it->second <= 0)
            roomsByCreator_.erase(it);
        byName_.erase(r->name);
        byOrder_.erase(r->order);
        listChanged(*r);
    }

    room::Actor actorView(const Room& r, const Player& p, const Session* viewer) const {
        // Players see their own user id in any case. Others see it only if the room publishes ids.
        bool showId = r.options.publishUserId || (viewer && viewer->actor == p.actor);
        return {p.actor, showId ? p.userId : std::string(), p.nickname, p.properties, !p.active()};
    }

    // What a joiner needs to start from. It must be taken after addPlayer or the takeover and
    // after the master is settled, since it includes the joiner and names the master.
    room::RoomSnapshot snapshot(const Room& r, const Session& viewer) const {
        room::RoomSnapshot snap;
        snap.name = r.name;
        snap.properties = r.options.customProperties;
        snap.lobbyProperties = r.options.lobbyProperties;
        snap.maxPlayers = r.options.maxPlayers;
        snap.visible = r.options.visible;
        snap.open = r.options.open;
        snap.playerTtlMs = r.options.playerTtlMs;
        snap.localActor = viewer.actor;
        snap.masterActor = r.master;
        for (const Player& p : r.players) snap.actors.push_back(actorView(r, p, &viewer));
        return snap;
    }

    room::RoomListEntry listEntry(const Room& r) const {
        return listEntryOf(r.name, r.options, r.players.size(), r.removed);
    }

    // The list a player gets on joining the lobby, within the list bound: rooms that can be entered (open,
    // with a free place) first, this node's oldest first and then the other nodes' in name order, then the
    // rest while room is left.
    room::RoomList fullList() const {
        room::RoomList list{true, {}};
        std::size_t bytes = 0;
        bool truncated = false;
        // Returns false when the entry does not fit; the assignment inside the return also marks
        // the list as truncated. With a bound of 100 and entries of 40, 40 and 30, the third is
        // refused at 110 and the list ends there, even if a smaller one would have fitted.
        auto add = [&](room::RoomListEntry e) {
            std::size_t size = listEntryBytes(e);
            if (bytes + size > settings_.maxRoomListBytes) return !(truncated = true);
            bytes += size;
            list.rooms.push_back(std::move(e));
            return true;
        };
        // The first pass takes the rooms that can be entered and the second the rest, so when
        // space runs out it is the rooms nobody can join that are missing.
        for (int pass = 0; pass < 2 && !truncated; ++pass) {
            for (const auto& [order, r] : byOrder_) {
                if (!r->options.visible) continue;
                if (enterable(r->options, r->players.size()) != (pass == 0)) continue;
                if (!add(listEntry(*r))) break;
            }
            for (const auto& [name, listing] : remote_) {
                if (truncated) break;
                const DirectoryRoom& d = listing.remote.room;
                // This node's own room stands in for a remote one of the same name, which would
                // otherwise be listed twice.
                if (!d.options.visible || byName_.count(name)) continue;
                if (enterable(d.options, d.players.size()) != (pass == 0)) continue;
                if (!add(listEntryOf(name, d.options, d.players.size(), false))) break;
            }
        }
        return list;
    }

    // Records that lobby members must hear about the room at the next room-list period.
    void listChanged(Room& r) {
        bool shown = r.options.visible && !r.removed;
        // A room the lobby has not been told of needs no removal, so a hidden room stays
        // unmentioned.
        if (!shown && !r.listed) return;
        // Keyed by name, so several changes within one period leave a single entry with the latest
        // state.
        pendingList_[r.name] = listEntry(r);
        r.listed = shown;
    }

    // The same for another node's room; `gone`: it is no longer read (removed, or its node silent).
    void remoteListChanged(RemoteListing& listing, bool gone) {
        const DirectoryRoom& d = listing.remote.room;
        bool shown = !gone && d.options.visible && !byName_.count(d.name);
        if (!shown && !listing.listed) return;
        pendingList_[d.name] = listEntryOf(d.name, d.options, d.players.size(), !shown);
        listing.listed = shown;
    }

    // ---- periodic work ----
    void sweep() {
        // Runs on the timer: expires kept places, removes rooms that are due, then sends the lobby
        // the changes collected since the last list. Notices are queued under the lock and sent
        // after it, as for a request.
        RoomOutbox out;
        {
            std::lock_guard lock(mutex_);
            auto now = Clock::now();
            // Removal erases from byOrder_, which the loop is walking, so the rooms are collected
            // here and removed afterwards.
            std::vector<std::shared_ptr<Room>> gone;
            for (auto& [order, r] : byOrder_) {
                bool placesExpired = false;
                for (auto it = r->players.begin(); it != r->players.end();) {
                    // A negative time-to-live would keep the place for good, though checkOptions
                    // turns -1 into the service's bound for rooms made through it. No new master
                    // is needed when a place expires: an absent player is master only while nobody
                    // is active.
                    bool expired =
                        !it->active() && r->options.playerTtlMs >= 0 &&
                        now - it->inactiveSince >= std::chrono::milliseconds(r->options.playerTtlMs);
                    if (!expired) {
                        ++it;
                        continue;
                    }
                    std::int32_t actor = it->actor;
                    out.log("info", "room place expired",
                            {{"room", r->name}, {"user", it->userId}, {"actor", actor}});
                    it = r->players.erase(it);
                    auto left = std::make_shared<const protocol::Bytes>(
                        room::encode(room::Notice{room::PlayerLeft{actor, false}}));
                    for (Player& p : r->players) out.add(p.session, left);
                    listChanged(*r);
                    placesExpired = true;
                }
                // Asked for every room, not just those that lost a place now, because one that was
                // already empty may only now have outlasted its time.
                if (removable(*r, now))
                    gone.push_back(r);
                else if (placesExpired)
                    storeRoom(*r);
            }
            for (auto& r : gone) {
                out.log("info", "room removed", {{"room", r->name}});
                removeRoom(r);
            }
            // Changes wait for the period to pass, so a busy lobby gets one batch, not a notice
            // for each join. The period is checked only when a sweep runs, so the real gap is
            // rounded up to the next sweep.
            if (now - lastListFlush_ >= std::chrono::milliseconds(settings_.roomListPeriodMs) &&
                !pendingList_.empty()) {
                lastListFlush_ = now;
                // Changes go out in as many notices as keep each under the list bound.
                std::vector<room::RoomList> notices(1, room::RoomList{false, {}});
                std::size_t bytes = 0;
                for (auto& [name, entry] : pendingList_) {
                    std::size_t size = listEntryBytes(entry);
                    // With a bound of 100, entries of 60, 50, 120 and 10 go out as four notices:
                    // 60 + 50 is too much, 120 goes alone although it exceeds the bound, and
                    // nothing fits behind it. The test for a non-empty notice keeps an oversized
                    // first entry from leaving an empty one.
                    if (bytes + size > settings_.maxRoomListBytes && !notices.back().rooms.empty()) {
                        notices.push_back(room::RoomList{false, {}});
                        bytes = 0;
                    }
                    bytes += size;
                    notices.back().rooms.push_back(std::move(entry));
                }
                // Dropped even when the lobby is empty, because whoever joins it next gets the
                // full list.
                pendingList_.clear();
                if (!lobby_.empty()) {
                    for (auto& notice : notices) {
                        auto encoded = std::make_shared<const protocol::Bytes>(
                            room::encode(room::Notice{std::move(notice)}));
                        for (const auto& member : lobby_) out.add(member, encoded);
                    }
                }
            }
        }
        out.flush();
    }

    asio::strand<asio::any_io_executor> strand_;
    asio::steady_timer timer_;
    IdTokenVerifier verifier_;
    RealtimeSettings settings_;
    // Read and written on the strand only, so it needs no lock.
    bool stopped_ = false;

    // Guards the members from connections_ to lastListFlush_, and the rooms and sessions reached
    // through them.
    mutable std::mutex mutex_;
    std::size_t connections_ = 0;
    // Holds the same rooms as byOrder_: this one for lookups by name, the other for walking them
    // by age. A room must enter and leave both together.
    std::unordered_map<std::string, std::shared_ptr<Room>> byName_;
    std::map<std::uint64_t, std::shared_ptr<Room>> byOrder_;
    // The last order given out, not the next one.
    std::uint64_t nextOrder_ = 0;
    std::set<std::shared_ptr<Session>> lobby_;
    std::unordered_map<std::string, int> roomsByCreator_;  // rooms still existing, by creator's user id
    // List changes that wait for the next flush in sweep, at most one for each room name.
    std::map<std::string, room::RoomListEntry> pendingList_;
    std::map<std::string, RemoteListing> remote_;  // the other nodes' rooms, by name
    Clock::time_point lastListFlush_;
    // Atomic because relayEvent adds to it after it has released the lock.
    std::atomic<std::uint64_t> eventsRelayed_{0};
    // Called without the lock, so calls made for different connections may overlap.
    MatchRecorder recorder_;
    std::shared_ptr<RoomDirectory> directory_;

public:
    // Requests by operation and outcome (0, or the refusal's code) with their handling time; events are
    // counted apart (eventsRelayed_), their path being too hot for a histogram.
    Metrics metrics_{"room_request", "Room service requests handled", "op", "outcome"};
};

std::shared_ptr<RoomService> RoomService::create(asio::any_io_executor executor, IdTokenVerifier verifier,
                                                 RealtimeSettings settings, MatchRecorder recorder,
                                                 std::shared_ptr<RoomDirectory> directory) {
    std::shared_ptr<RoomService> service(new RoomService());
    service->impl_ = std::make_shared<Impl>(std::move(executor), std::move(verifier), settings,
                                            std::move(recorder), directory);
    // The rooms must be back before the other nodes' are heard and before the first sweep, so that
    // both find the complete local state.
    service->impl_->restore();
    // Impl owns the directory, so a strong pointer in this callback would make the two own each
    // other and neither would be freed.
    if (directory)
        directory->onOtherNodes(
            [weak = std::weak_ptr<Impl>(service->impl_)](const std::vector<RemoteRoom>& rooms) {
                if (auto self = weak.lock()) self->heardOtherNodes(rooms);
            });
    service->impl_->startSweep();
    return service;
}

RoomService::~RoomService() {
    // Connections may still hold Impl at this point, so letting go of it is not enough: the
    // directory and the timer have to be stopped explicitly.
    if (impl_) impl_->stop();
}

UpgradeHandler RoomService::upgradeHandler() {
    // The handler shares Impl, not the RoomService, so it can still be called after the service
    // object is gone.
    return [impl = impl_](boost::beast::tcp_stream stream,
                          boost::beast::http::request<boost::beast::http::string_body> request,
                          ConnectionLease lease) {
        impl->accept(std::move(stream), std::move(request), std::move(lease));
    };
}

void RoomService::stop() { impl_->stop(); }

std::string RoomService::renderMetrics() const { return impl_->renderMetrics(); }

RoomService::Stats RoomService::stats() const { return impl_->stats(); }

}  // namespace verdalis::server::realtime
