/*
 * Turns server notices into room state and listener calls, and the game's requests into messages.
 * received() decodes a notice on the I/O strand, updates the flags that requests read and delivers
 * it; the matching on() then changes the main-thread state and notifies the listeners. startJoin()
 * records a join in pendingJoin before sending it. If the server answers that the room is
 * elsewhere, the client connects to that node, authenticates and repeats the join without the game
 * noticing. Leaving the room, a failed join or a failed connect restores the home address for the
 * next open().
 */
#include "services/room/room_client.h"

#include "protocol/limits.h"
#include "services/net/io_thread.h"
#include "services/room/disconnect_cause.h"
#include "services/room/listener_list.h"
#include "services/room/realtime_client_base.h"

#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <atomic>

namespace verdalis::services {

namespace room = protocol::room;

// Held by a shared_ptr because a delivery may outlive the RoomClient. The plain members belong to
// the main thread; the atomics are what both sides may touch.
class RoomClient::Impl : public RealtimeClientBase {
public:
    Impl(const RoomClientSettings& s, NotificationDispatch d, boost::asio::any_io_executor e)
        : RealtimeClientBase(connectionOptions(s), std::move(d), std::move(e)),
          homeHost(s.host),
          homePort(s.port),
          keepAliveMs(s.backgroundKeepAliveMs) {}

    // Main-thread state.
    ListenerList<RoomListener> listeners;
    RoomClientState state = RoomClientState::Disconnected;
    bool lobby = false;
    // Set from JoinedRoom until LeftRoom or the end of the connection, so it is still there while
    // the state is Leaving.
    std::optional<RoomSnapshot> room;
    std::string userId;
    // Merged from RoomList notices. It survives leaving the lobby; a full list or the end of the
    // connection empties it.
    std::vector<RoomListEntry> list;
    std::string lastCause;
    // The nickname and player properties outlast a connection and go out with each Authenticate,
    // so values set while disconnected are not lost.
    std::string nickname;
    Properties playerProperties;
    bool paused = false;
    AuthValues auth;  // of the last connect(), sent again to a room's node

    // The join under way, as asked, and whether the client was sent on to the room's node for it (once).
    struct PendingJoin {
        // What the game called. It stays the same when `request` is rewritten for the room's node,
        // so a failure reaches the callback the game expects.
        std::uint8_t operation = 0;
        std::string name;  // empty for a random join
        room::Request request;
        bool followed = false;
        bool lobby = false;  // in the lobby when sent on: joins it on the room's node too
    };
    std::optional<PendingJoin> pendingJoin;
    // The settings' server, and whether the client connects elsewhere now: to the node of the room it was
    // sent to, until it leaves that room or a join or a connect there fails.
    const std::string homeHost;
    const std::uint16_t homePort;
    bool away = false;
    bool authenticated = false;  // the current connection's Authenticated has been handled

    // Set on the I/O side as notices arrive, read by raise() on the main thread.
    std::atomic<bool> ioInRoom{false};
    // Raised by each applyPause(), so that a keep-alive timer from an earlier pause can tell it is
    // out of date.
    std::atomic<std::uint64_t> pauseGeneration{0};
    std::atomic<int> keepAliveMs{0};

    // Requests other than events are rare and wanted at once; events wait for the send period or flush().
    bool send(const room::Request& request) {
        if (!queue(room::encode(request))) return false;
        if (!std::holds_alternative<room::RaiseEvent>(request)) flush();
        return true;
    }

    // Null outside a room as well as for an unknown number. The pointer leads into room->actors
    // and is good only until that vector changes.
    Actor* findActor(std::int32_t number) {
        if (!room) return nullptr;
        for (Actor& a : room->actors)
            if (a.number == number) return &a;
        return nullptr;
    }

    bool received(std::uint64_t gen, std::span<const std::uint8_t> bytes) override {
        std::optional<room::Notice> notice = room::decodeNotice(bytes);
        if (!notice) return false;
        if (!isCurrent(gen)) return true;  // a connection left for another node
        // The flags are set before deliver(): with inline notifications the handler runs inside
        // that call, and a request a listener sends from it would be refused while ioReady is
        // false.
        if (std::holds_alternative<room::Authenticated>(*notice)) ioReady = true;
        if (std::holds_alternative<room::JoinedRoom>(*notice)) ioInRoom = true;
        if (std::holds_alternative<room::LeftRoom>(*notice)) ioInRoom = false;
        // The handlers take the notice by mutable reference, since some move its contents out or
        // amend it.
        deliver(gen, [this, n = std::move(*notice)]() mutable { std::visit([&](auto& m) { on(m); }, n); });
        return true;
    }

    // raise() and setRoomProperties() then refuse at once, before the main thread has heard of the
    // end.
    void closedOnIo() override { ioInRoom = false; }

    // The app's pause (paused) applied to the current connection: heartbeats stop, at once or after the
    // background keep-alive, or go on again.
    void applyPause();

    // The state is reset before the listeners hear of it, so one of them may call connect() from
    // onDisconnected(). After a cause other than a failed connect the address is kept, and the
    // next connect() goes back to the room's node.
    void ended(const std::string& cause) override {
        pendingJoin.reset();
        authenticated = false;
        if (cause == kExceptionOnConnect) goHome();  // the room's node is gone: the next connect goes home
        state = RoomClientState::Disconnected;
        room.reset();
        lobby = false;
        list.clear();
        lastCause = cause;
        // Passes `cause` rather than lastCause, which a listener's connect() would clear.
        listeners.notify([&](RoomListener& l) { l.onDisconnected(cause); });
    }

    // Built anew for each open(), so a nickname or property changed since connect() reaches the
    // next node too.
    room::Request authenticate() const {
        return room::Authenticate{auth.idToken, auth.parameters, nickname, playerProperties};
    }

    // Changes only where the next open() goes; the present connection stays where it is.
    void goHome() {
        if (!away) return;
        away = false;
        setServer(homeHost, homePort);
    }

    // Only the answer to this client's own join under way, on its current (authenticated) connection, is
    // followed, once per join, and only to an address of the plain form parseRoomAddress takes; anything
    // else fails the join. The address never comes from anywhere but the server.
    void on(room::RoomElsewhere& n) {
        // The answer is compared with the request that was sent, not with pendingJoin->operation,
        // because the two differ once a random join has become a join by name.
        if (!authenticated || state != RoomClientState::Joining || !pendingJoin ||
            n.operation != std::visit([](const auto& r) { return r.kOp; }, pendingJoin->request) ||
            n.operation == room::CreateRoom::kOp)
            return;
        const std::optional<room::RoomAddress> target = room::parseRoomAddress(n.address);
        const bool random = pendingJoin->operation == room::JoinRandomRoom::kOp;
        // Refused here: a second redirection, an unreadable address, an empty or overlong name, or
        // another room than the one asked for by name.
        if (pendingJoin->followed || !target || n.name.empty() || n.name.size() > protocol::kMaxNameBytes ||
            (!random && n.name != pendingJoin->name)) {
            // Handled like a refusal from the server, so the join is cleared, the home address
            // restored and the game told in one place.
            room::OperationFailed refused{pendingJoin->operation,
                                          static_cast<std::int32_t>(random ? room::RoomError::NoMatchFound
                                                                           : room::RoomError::RoomNotFound),
                                          "the room's node cannot be reached"};
            on(refused);
            return;
        }
        // The node was named for one room, so a random join becomes a join by name. Sent on to
        // "r7", the request is JoinRoom{"r7", false} while the operation stays JoinRandomRoom.
        if (random) pendingJoin->request = room::JoinRoom{n.name, false};
        pendingJoin->name = n.name;
        pendingJoin->followed = true;
        pendingJoin->lobby = lobby;
        away = true;
        // Cleared by hand, because ended() does not run for the connection being left.
        authenticated = false;
        setServer(target->host, target->port);
        // Taken before open() replaces it and closed after open() has raised the generation, so
        // its end is dropped and the game hears of no disconnect.
        std::shared_ptr<RealtimeConnection> left = connection();
        open(room::encode(authenticate()));
        if (left) left->close(kDisconnectByClientLogic);
        if (paused)
            applyPause();  // paused meanwhile: the new connection goes quiet too (keep-alive from now)
    }

    // For a followed join the state stays Joining and onConnectedToMaster() is not called; the
    // game is still waiting for its room.
    void on(room::Authenticated& n) {
        authenticated = true;
        if (state == RoomClientState::Joining && pendingJoin && pendingJoin->followed) {
            // On the room's node: the same join again, behind the lobby if the client was in it.
            userId = n.userId;
            if (pendingJoin->lobby) send(room::JoinLobby{});
            // Without this the client would stay in Joining, waiting for an answer to a request
            // that never left.
            if (!send(pendingJoin->request)) {
                room::OperationFailed refused{pendingJoin->operation,
                                              static_cast<std::int32_t>(room::RoomError::RoomNotFound),
                                              "the join could not be sent to the room's node"};
                on(refused);
            }
            return;
        }
        userId = n.userId;
        state = RoomClientState::ConnectedToMaster;
        listeners.notify([](RoomListener& l) { l.onConnectedToMaster(); });
    }
    void on(room::JoinedLobby&) {
        // Joined again on the room's node: the game has heard it already.
        if (lobby && pendingJoin && pendingJoin->followed) return;
        lobby = true;
        listeners.notify([](RoomListener& l) { l.onJoinedLobby(); });
    }
    void on(room::LeftLobby&) {
        lobby = false;
        listeners.notify([](RoomListener& l) { l.onLeftLobby(); });
    }
    void on(room::RoomList& n) {
        // A full list replaces the known rooms; otherwise the entries are changes matched by name.
        // With A and B known, a notice that removes A and brings C leaves B and C. Listeners get
        // the notice's entries, and roomList() the merged result.
        if (n.full) list.clear();
        for (const RoomListEntry& e : n.rooms) {
            auto it = std::find_if(list.begin(), list.end(),
                                   [&](const RoomListEntry& x) { return x.name == e.name; });
            if (e.removed) {
                if (it != list.end()) list.erase(it);
            } else if (it != list.end()) {
                *it = e;
            } else {
                list.push_back(e);
            }
        }
        listeners.notify([&](RoomListener& l) { l.onRoomListUpdate(n.rooms); });
    }
    // The operations that startJoin() is used for, and so the ones whose failure ends pendingJoin.
    static bool joinOperation(std::uint8_t op) {
        return op == room::CreateRoom::kOp || op == room::JoinRoom::kOp ||
               op == room::JoinOrCreateRoom::kOp || op == room::JoinRandomRoom::kOp;
    }

    void on(room::OperationFailed& n) {
        if (joinOperation(n.operation) && pendingJoin) {
            // The game hears of the join it asked for: a random join the room's node could not take found
            // no match.
            if (pendingJoin->followed && pendingJoin->operation == room::JoinRandomRoom::kOp)
                n.code = static_cast<std::int32_t>(room::RoomError::NoMatchFound);
            // On the room's node a random join was sent as JoinRoom. Putting the game's operation
            // back makes the switch below choose onJoinRandomFailed(). It must be read before
            // pendingJoin is reset.
            n.operation = pendingJoin->operation;
            pendingJoin.reset();
            goHome();
        }
        if (state == RoomClientState::Joining) state = RoomClientState::ConnectedToMaster;
        if (state == RoomClientState::Leaving && n.operation == room::LeaveRoom::kOp)
            state = RoomClientState::ConnectedToMaster;
        // A failed join is settled by now, so a listener may start another one from its callback.
        switch (n.operation) {
            case room::CreateRoom::kOp:
                listeners.notify([&](RoomListener& l) { l.onCreateRoomFailed(n.code, n.message); });
                break;
            case room::JoinRoom::kOp:
            case room::JoinOrCreateRoom::kOp:
                listeners.notify([&](RoomListener& l) { l.onJoinRoomFailed(n.code, n.message); });
                break;
            case room::JoinRandomRoom::kOp:
                listeners.notify([&](RoomListener& l) { l.onJoinRandomFailed(n.code, n.message); });
                break;
            default:
                listeners.notify(
                    [&](RoomListener& l) { l.onOperationFailed(n.operation, n.code, n.message); });
        }
    }
    // The snapshot and the state are in place before the callbacks, and a created room is
    // announced before it is reported as joined. Entering a room ends the lobby without
    // onLeftLobby(). `away` is left alone, so a reconnect after a loss goes to this room's node.
    void on(room::JoinedRoom& n) {
        pendingJoin.reset();
        room = std::move(n.room);
        state = RoomClientState::InRoom;
        lobby = false;
        if (n.created) listeners.notify([](RoomListener& l) { l.onCreatedRoom(); });
        listeners.notify([](RoomListener& l) { l.onJoinedRoom(); });
    }
    void on(room::PlayerEntered& n) {
        if (!room) return;
        // A known number is overwritten, as when an actor kept as inactive comes back, so no
        // number appears twice.
        if (Actor* a = findActor(n.actor.number))
            *a = n.actor;
        else
            room->actors.push_back(n.actor);
        listeners.notify([&](RoomListener& l) { l.onPlayerEnteredRoom(n.actor); });
    }
    // An inactive actor stays in the list with its flag set; otherwise it is erased. The copy is
    // made first because the pointer leads into the vector being changed. An unknown actor is
    // still reported, with just its number filled in.
    void on(room::PlayerLeft& n) {
        if (!room) return;
        Actor copy;
        copy.number = n.actor;
        if (Actor* a = findActor(n.actor)) {
            a->inactive = n.inactive;
            copy = *a;
            if (!n.inactive)
                room->actors.erase(std::remove_if(room->actors.begin(), room->actors.end(),
                                                  [&](const Actor& x) { return x.number == n.actor; }),
                                   room->actors.end());
        }
        listeners.notify([&](RoomListener& l) { l.onPlayerLeftRoom(copy, n.inactive); });
    }
    void on(room::MasterClientSwitched& n) {
        if (!room) return;
        room->masterActor = n.actor;
        Actor copy;
        copy.number = n.actor;
        if (Actor* a = findActor(n.actor)) copy = *a;
        listeners.notify([&](RoomListener& l) { l.onMasterClientSwitched(copy); });
    }
    void on(room::RoomPropertiesChanged& n) {
        if (!room) return;
        // An empty value deletes its key and others are merged in: {map: 1, mode: 2} with {mode:
        // empty, round: 3} becomes {map: 1, round: 3}. Listeners get the changes as sent, empty
        // values included, so they can see deletions.
        for (auto& [k, v] : n.changed) {
            if (v.isEmpty())
                room->properties.erase(k);
            else
                room->properties[k] = v;
        }
        listeners.notify([&](RoomListener& l) { l.onRoomPropertiesUpdate(n.changed); });
    }
    void on(room::PlayerPropertiesChanged& n) {
        Actor* a = findActor(n.actor);
        if (!a) return;
        for (auto& [k, v] : n.changed) {
            if (v.isEmpty())
                a->properties.erase(k);
            else
                a->properties[k] = v;
        }
        Actor copy = *a;
        listeners.notify([&](RoomListener& l) { l.onPlayerPropertiesUpdate(copy, n.changed); });
    }
    // Reported through the player properties callback with no changed properties; the new name is
    // in the actor passed along.
    void on(room::NicknameChanged& n) {
        Actor* a = findActor(n.actor);
        if (!a) return;
        a->nickname = n.nickname;
        Actor copy = *a;
        listeners.notify([&](RoomListener& l) { l.onPlayerPropertiesUpdate(copy, {}); });
    }
    void on(room::EventReceived& n) {
        listeners.notify([&](RoomListener& l) { l.onEvent(n.code, n.payload, n.sender); });
    }
    // The connection stays up and ready for another join, hence the second callback. Room and
    // state are settled before the first, so currentRoom() is already null in onLeftRoom().
    void on(room::LeftRoom&) {
        goHome();
        room.reset();
        state = RoomClientState::ConnectedToMaster;
        listeners.notify([](RoomListener& l) { l.onLeftRoom(); });
        listeners.notify([](RoomListener& l) { l.onConnectedToMaster(); });
    }
    // The connection keeps these notices to itself, but std::visit needs an overload for each
    // type.
    void on(room::Disconnect&) {}
    void on(room::Heartbeat&) {}
    void on(room::Batch&) {}  // unpacked by the connection
};

RoomClient::RoomClient(RoomClientSettings settings, NotificationDispatch dispatch)
    : RoomClient(std::move(settings), std::move(dispatch), net::IoThread::shared().executor()) {}

RoomClient::RoomClient(RoomClientSettings settings, NotificationDispatch dispatch,
                       boost::asio::any_io_executor io)
    : impl_(std::make_shared<Impl>(settings, std::move(dispatch), std::move(io))) {}

// If a listener destroys the client from inside a callback, clearing the list keeps that
// notification from the listeners still to come, and the delivery's own reference keeps the Impl
// alive until the handler returns.
RoomClient::~RoomClient() {
    impl_->listeners.clear();
    impl_->shutdown();
}

void RoomClient::addListener(RoomListener* listener) { impl_->listeners.add(listener); }
void RoomClient::removeListener(RoomListener* listener) { impl_->listeners.remove(listener); }

bool RoomClient::connect(const AuthValues& auth) {
    if (impl_->state != RoomClientState::Disconnected) return false;
    impl_->ioInRoom = false;
    // Set before open(), since with inline notifications the answer may be handled on the I/O
    // thread before open() returns.
    impl_->state = RoomClientState::Connecting;
    impl_->lastCause.clear();
    impl_->auth = auth;
    impl_->open(room::encode(impl_->authenticate()));
    // A new connection starts with heartbeats on, so a pause still in force is applied again, with
    // its keep-alive counted from now.
    if (impl_->paused) onApplicationPause(true);
    return true;
}

// The state does not change here but in ended(), once the connection has reported its end.
void RoomClient::disconnect() { impl_->disconnect(); }

void RoomClient::setNickname(std::string nickname) {
    impl_->nickname = nickname;
    // The result does not matter: if nothing could be sent, the next Authenticate carries the
    // nickname.
    impl_->send(room::SetNickname{std::move(nickname)});
}

void RoomClient::setPlayerProperties(const Properties& changes) {
    for (auto& [k, v] : changes) {
        if (v.isEmpty())
            impl_->playerProperties.erase(k);
        else
            impl_->playerProperties[k] = v;
    }
    // Sends the changes alone, empty values included, so the server can delete keys; the merged
    // set is kept for the next Authenticate.
    impl_->send(room::SetPlayerProperties{changes});
}

// inLobby() changes when the server's answer is handled, not when the request is sent.
bool RoomClient::joinLobby() { return impl_->send(room::JoinLobby{}); }
bool RoomClient::leaveLobby() { return impl_->send(room::LeaveLobby{}); }

namespace {
// The state changes before the request goes out: with inline notifications its answer can arrive on the I/O
// thread before send() returns, and a change made after it would undo the answer's.
bool startJoin(RoomClient::Impl& impl, const room::Request& request, std::string name = {}) {
    // Joins start only from ConnectedToMaster, so there is one pendingJoin at a time.
    if (impl.state != RoomClientState::ConnectedToMaster || impl.room) return false;
    impl.state = RoomClientState::Joining;
    impl.pendingJoin = RoomClient::Impl::PendingJoin{std::visit([](const auto& r) { return r.kOp; }, request),
                                                     name, request};
    if (impl.send(request)) return true;
    // Nothing went out, so no answer will come to undo these two.
    impl.pendingJoin.reset();
    impl.state = RoomClientState::ConnectedToMaster;
    return false;
}
}  // namespace

bool RoomClient::joinRandomRoom(const Properties& filter) {
    return startJoin(*impl_, room::JoinRandomRoom{filter});
}
bool RoomClient::createRoom(const std::string& name, const RoomOptions& options) {
    return startJoin(*impl_, room::CreateRoom{name, options}, name);
}
bool RoomClient::joinRoom(const std::string& name) {
    return startJoin(*impl_, room::JoinRoom{name, false}, name);
}
// The same operation as joinRoom(), so its failure arrives through onJoinRoomFailed() as well.
bool RoomClient::rejoinRoom(const std::string& name) {
    return startJoin(*impl_, room::JoinRoom{name, true}, name);
}
bool RoomClient::joinOrCreateRoom(const std::string& name, const RoomOptions& options) {
    return startJoin(*impl_, room::JoinOrCreateRoom{name, options}, name);
}

bool RoomClient::leaveRoom(bool becomeInactive) {
    if (impl_->state != RoomClientState::InRoom) return false;
    // Events and room property changes are refused from here on, without waiting for the server's
    // answer.
    impl_->ioInRoom = false;
    impl_->state = RoomClientState::Leaving;  // before the request, as in startJoin
    if (impl_->send(room::LeaveRoom{becomeInactive})) return true;
    impl_->state = RoomClientState::InRoom;
    return false;
}

bool RoomClient::setRoomProperties(const Properties& changes) {
    if (!impl_->ioInRoom) return false;
    // The local snapshot is not touched; it changes when RoomPropertiesChanged arrives.
    return impl_->send(room::SetRoomProperties{changes});
}

bool RoomClient::raise(std::uint8_t code, Value payload) {
    if (!impl_->ioInRoom) return false;
    return impl_->send(room::RaiseEvent{code, std::move(payload)});
}

void RoomClient::flush() { impl_->flush(); }

// A negative time counts as 0, which silences heartbeats as soon as the app pauses. The value is
// read when a pause is applied, so a timer already running keeps its time.
void RoomClient::setBackgroundKeepAliveMs(int ms) { impl_->keepAliveMs = std::max(ms, 0); }

void RoomClient::onApplicationPause(bool paused) {
    impl_->paused = paused;
    impl_->applyPause();
}

void RoomClient::Impl::applyPause() {
    // Raised on resume too, which disarms a waiting timer: a pause takes 1, the resume 2, and the
    // first timer finds 2 instead of 1 and does nothing.
    std::uint64_t gen = ++pauseGeneration;
    auto conn = connection();
    if (!conn) return;
    if (!paused) {
        conn->suspendHeartbeats(false);
        return;
    }
    int keepAlive = keepAliveMs;
    if (keepAlive <= 0) {
        conn->suspendHeartbeats(true);
        return;
    }
    auto timer = std::make_shared<boost::asio::steady_timer>(io, std::chrono::milliseconds(keepAlive));
    std::weak_ptr<Impl> weak = std::static_pointer_cast<Impl>(shared_from_this());
    // The handler holds the timer, which would otherwise be destroyed and cancelled when this
    // function returns. It runs on the I/O side, so it reads just the atomic, and it silences the
    // connection that was current at the pause, not a later one.
    timer->async_wait([timer, weak, gen, conn](boost::system::error_code) {
        auto self = weak.lock();
        if (self && self->pauseGeneration == gen) conn->suspendHeartbeats(true);
    });
}

RoomClientState RoomClient::state() const { return impl_->state; }
// False while Connecting, Joining or Leaving, even though the link may be up.
bool RoomClient::isConnectedAndReady() const {
    return impl_->state == RoomClientState::ConnectedToMaster || impl_->state == RoomClientState::InRoom;
}
bool RoomClient::inLobby() const { return impl_->lobby; }
bool RoomClient::inRoom() const { return impl_->room.has_value(); }
// The pointer is good until the room is left or the connection ends, so it should not be kept
// across notifications.
const RoomSnapshot* RoomClient::currentRoom() const { return impl_->room ? &*impl_->room : nullptr; }
const Actor* RoomClient::actor(std::int32_t number) const { return impl_->findActor(number); }
std::int32_t RoomClient::localActor() const { return impl_->room ? impl_->room->localActor : 0; }
bool RoomClient::isMasterClient() const {
    return impl_->room && impl_->room->masterActor == impl_->room->localActor;
}
// Keeps the last known value after a disconnect.
const std::string& RoomClient::userId() const { return impl_->userId; }
const std::vector<RoomListEntry>& RoomClient::roomList() const { return impl_->list; }
const std::string& RoomClient::lastDisconnectCause() const { return impl_->lastCause; }

}  // namespace verdalis::services
