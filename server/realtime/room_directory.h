#pragma once
// The room directory: what of the room service's rooms outlives the server process. Each room's name, its
// options and properties, its players (user id, actor number, nickname, properties, and for an absent one
// when its kept place expires), its master and the game it plays are kept through the Storage interface, one
// row per room, beside the node that holds it; the events of a match are not (they go from device to device).
//
// The room service hands a room over whenever it changes (under its own lock: a copy, nothing more); a
// thread of the directory's own writes the latest form of every changed room in one storage transaction,
// so a burst of changes costs one commit, and the room service never waits for the disk. A failed write is
// logged and tried again a second later with whatever is newest by then.
//
// At start the node loads its rooms back with every player absent: those that were present when the server
// stopped keep their places for the room's player time-to-live counted from the restart; a place that had
// expired by then is gone, and a room left with no player whose empty-room time-to-live has run out is
// removed (from the storage too).
//
// Several nodes may share one PostgreSQL database: a room lives on one node, the one whose id its row holds,
// and a node writes only its own rows. Once told its public address (shareWithNodes), the directory's
// thread also says every second that this node is alive there and reads the other nodes' rooms, those of
// nodes heard from within the last few seconds, so the room service can list them and send players to them.

#include "protocol/room_messages.h"
#include "server/storage/storage.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace verdalis::server::realtime {

// Times are on the wall clock (milliseconds since the epoch): the steady clock of one process means nothing
// to the next.
struct DirectoryPlayer {
    std::int32_t actor = 0;
    std::string userId;
    std::string nickname;
    protocol::Properties properties;
    std::int64_t placeExpiresAtMs = 0;  // 0 while the player is present
    bool operator==(const DirectoryPlayer&) const = default;
};

struct DirectoryRoom {
    std::string name;
    std::string creator;      // user id of the player who created it
    std::uint64_t order = 0;  // creation order on its node: the lobby lists the oldest first
    protocol::room::RoomOptions options;
    std::vector<DirectoryPlayer> players;  // ascending actor numbers
    std::int32_t nextActor = 1;
    std::int32_t master = 0;
    std::int64_t emptySinceMs = 0;  // with no player present: since when (the empty-room time-to-live)
    // The game played in it as the coin ledger knows it, and how far a cancel of it has got.
    std::string game;
    std::vector<std::string> gamePlayers;
    std::int64_t gameStake = 0;
    std::int32_t cancelAskedBy = 0;
    bool cancelAccepted = false;
    bool operator==(const DirectoryRoom&) const = default;
};

// The row's entry text, and back; nothing when the text is not a room this version can read.
std::string encodeDirectoryRoom(const DirectoryRoom& room);
std::optional<DirectoryRoom> decodeDirectoryRoom(const std::string& text);

// Makes a stored room what it is after a restart at `restartMs`: every present player absent, its place
// kept for the player time-to-live from the restart; places expired by then dropped. False when the room is
// to be removed: no player left and its empty-room time-to-live (`defaultEmptyRoomTtlMs` when the room
// asks for the server's) over.
bool reopenRoom(DirectoryRoom& room, std::int64_t restartMs, int defaultEmptyRoomTtlMs);

// Milliseconds since the epoch, now.
std::int64_t wallNowMs();

// A room another node holds, as its row was last read, and where that node takes its players.
struct RemoteRoom {
    DirectoryRoom room;
    std::string node;
    std::string address;  // the node's room service (protocol::room::parseRoomAddress)
    bool operator==(const RemoteRoom&) const = default;
};

// How often a sharing node says it is alive and reads the others' rooms, and how long a node's rooms are
// still believed after its last word.
inline constexpr std::chrono::milliseconds kNodeReadPeriod{1000};
inline constexpr std::chrono::milliseconds kNodeSilenceLimit{5000};

class RoomDirectory {
public:
    // `node` names this server among those sharing the storage.
    RoomDirectory(Storage& storage, std::string node);
    // Writes what is still queued, then stops.
    ~RoomDirectory();
    RoomDirectory(const RoomDirectory&) = delete;
    RoomDirectory& operator=(const RoomDirectory&) = delete;

    const std::string& node() const { return node_; }

    // The rooms this node holds, reopened at the restart (reopenRoom). Rows that cannot be read, and rooms
    // with nothing left to come back to, are logged and removed. Throws when the storage cannot be read.
    std::vector<DirectoryRoom> load(int defaultEmptyRoomTtlMs);

    // Queue the room's latest form, or its removal; written soon on the directory's thread.
    void put(DirectoryRoom room);
    void remove(const std::string& name);
    // Writes what is queued, waits until that is done, and takes nothing more: the directory keeps the rooms
    // as they were before the server began to stop, so the players who were there come back as if the stop
    // had not happened. A sharing node then says it is gone, so the others stop sending players to it. No
    // `onOtherNodes` call runs once it returns. Never call it from under the room service's lock.
    void close();

    // Who hears the other nodes' rooms: the whole set at the first read and whenever it changed, on the
    // directory's thread, holding none of the directory's locks. Set it before shareWithNodes.
    void onOtherNodes(std::function<void(const std::vector<RemoteRoom>&)> heard);
    // Starts the sharing: this node takes its players at `address`. Only for storage other servers share.
    void shareWithNodes(std::string address);

    struct Stats {
        std::size_t pending = 0;  // rooms changed and not written yet (a write under way included)
        std::uint64_t writes = 0;
        std::uint64_t failures = 0;
    };
    Stats stats() const;

private:
    void run();
    // Both on the directory's thread, the lock held on entry and on return.
    bool writePending(std::unique_lock<std::mutex>& lock);
    void readOtherNodes(std::unique_lock<std::mutex>& lock);

    Storage& storage_;
    const std::string node_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::string, std::optional<DirectoryRoom>> pending_;  // nothing: the room was removed
    std::size_t writing_ = 0;                                      // rooms of the write under way
    bool closed_ = false;
    std::uint64_t writes_ = 0;
    std::uint64_t failures_ = 0;
    std::string address_;  // empty until shareWithNodes
    std::function<void(const std::vector<RemoteRoom>&)> heard_;
    // The directory's thread's own: the other nodes' rooms last read, decoded once per row version.
    std::map<std::string, std::pair<StoredRoom, std::optional<RemoteRoom>>> remote_;
    bool remoteHeard_ = false;
    bool readFailing_ = false;
    std::once_flag joined_;
    std::thread writer_;
};

}  // namespace verdalis::server::realtime
