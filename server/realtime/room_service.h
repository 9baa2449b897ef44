#pragma once
// The room service: matchmaking, rooms, room and player properties, the lobby's room list and in-room events.
// Clients reach it through a WebSocket on "/v1/room" (protocol/room_messages.h).
//
// All room state sits behind one mutex held only for bookkeeping; messages are encoded under it and sent
// after it is released. Each connection runs its handlers one at a time (on its event loop's thread, see
// WsConnection). Events from one sender are handled one at a time on the sender's thread and queued for each
// receiver in that order, so they arrive once and in order.
//
// Rules kept here:
// - A client must authenticate first; the id token must be valid and the parameter "userID" must equal the
//   token's user. That user id is the player's user id in every room.
// - A player who leaves as inactive or disconnects keeps its place and actor number for the room's player
//   time-to-live (when non-zero) and may rejoin; then it is removed and the others are told.
// - A room without active players lives for its empty-room time-to-live and as long as an inactive player
//   may still come back.
// - The master client is the active player with the lowest actor number once its holder is gone.
// - What decides coins passes through here and is told to the coin ledger before the room hears it: a game's
//   id announced (the match start, a rematch request), a frame's end (the shooter won or lost, a player left
//   the match) and an agreed cancel (asked, accepted, confirmed). The room's "tbl" gives the stake.
// - With a room directory (room_directory.h) every change of a room but its events is handed to it, and the
//   rooms it kept are back at the start with every player absent, so a match survives a restart: both
//   devices rejoin within the player time-to-live and go on through their reconnection path.

#include "protocol/room_messages.h"
#include "server/database/match_note.h"
#include "server/realtime/realtime_settings.h"
#include "server/realtime/room_directory.h"
#include "server/seams.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <functional>
#include <memory>

namespace verdalis::server::realtime {

// Keeps a note durably before it returns (RealtimeDatabase::recordMatch); empty: nothing is kept.
using MatchRecorder = std::function<void(const MatchNote&)>;

class RoomService : public std::enable_shared_from_this<RoomService> {
public:
    // `directory`, when given, keeps the rooms across restarts; its rooms are loaded here (this throws
    // when the storage cannot be read).
    static std::shared_ptr<RoomService> create(boost::asio::any_io_executor executor,
                                               IdTokenVerifier verifier, RealtimeSettings settings,
                                               MatchRecorder recorder = {},
                                               std::shared_ptr<RoomDirectory> directory = {});
    ~RoomService();

    // The handler to register for the room path; it keeps the service alive while connections exist.
    UpgradeHandler upgradeHandler();
    // Stops the sweep timer and the directory's writes (the rooms stay stored as they were before the stop);
    // connections finish on their own.
    void stop();

    struct Stats {
        std::size_t connections = 0;
        std::size_t rooms = 0;
        std::uint64_t eventsRelayed = 0;
    };
    Stats stats() const;
    // Request counts and handling times in the Prometheus text format, for /metrics.
    std::string renderMetrics() const;

    class Impl;

private:
    RoomService() = default;
    std::shared_ptr<Impl> impl_;
};

}  // namespace verdalis::server::realtime
