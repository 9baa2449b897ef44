#include "server/realtime/room_directory.h"

#include "protocol/value_codec.h"
#include "server/net/server_log.h"
#include "server/storage/storable_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace verdalis::server::realtime {

namespace {

using nlohmann::json;

constexpr int kEntryVersion = 1;
constexpr auto kRetryPause = std::chrono::seconds(1);

// Typed values keep their wire form (a JSON number would not say int from float), as hex text.
std::string hex(const protocol::Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::optional<protocol::Bytes> unhex(const std::string& text) {
    if (text.size() % 2 != 0) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    protocol::Bytes out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return out;
}

template <class T>
std::string encodeField(const T& value) {
    protocol::WireWriter w;
    protocol::putField(w, value);
    return hex(w.bytes());
}

template <class T>
bool decodeField(const json& text, T& value) {
    if (!text.is_string()) return false;
    std::optional<protocol::Bytes> bytes = unhex(text.get<std::string>());
    if (!bytes) return false;
    protocol::WireReader r(*bytes);
    protocol::getField(r, value);
    return r.atEnd();
}

}  // namespace

std::int64_t wallNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string encodeDirectoryRoom(const DirectoryRoom& room) {
    json players = json::array();
    for (const DirectoryPlayer& p : room.players) {
        players.push_back({{"actor", p.actor},
                           {"userId", p.userId},
                           {"nickname", p.nickname},
                           {"properties", encodeField(p.properties)},
                           {"placeExpiresAtMs", p.placeExpiresAtMs}});
    }
    json entry = {{"version", kEntryVersion},
                  {"name", room.name},
                  {"creator", room.creator},
                  {"order", room.order},
                  {"options", encodeField(room.options)},
                  {"players", std::move(players)},
                  {"nextActor", room.nextActor},
                  {"master", room.master},
                  {"emptySinceMs", room.emptySinceMs},
                  {"game", room.game},
                  {"gamePlayers", room.gamePlayers},
                  {"gameStake", room.gameStake},
                  {"cancelAskedBy", room.cancelAskedBy},
                  {"cancelAccepted", room.cancelAccepted}};
    // Plain ASCII whatever a client sent (text that is not UTF-8 is replaced), so every back end stores it.
    return entry.dump(-1, ' ', true, json::error_handler_t::replace);
}

std::optional<DirectoryRoom> decodeDirectoryRoom(const std::string& text) {
    json entry = json::parse(text, nullptr, false);
    if (!entry.is_object()) return std::nullopt;
    try {
        if (entry.at("version").get<int>() != kEntryVersion) return std::nullopt;
        DirectoryRoom room;
        room.name = entry.at("name").get<std::string>();
        room.creator = entry.at("creator").get<std::string>();
        room.order = entry.at("order").get<std::uint64_t>();
        if (!decodeField(entry.at("options"), room.options)) return std::nullopt;
        for (const json& p : entry.at("players")) {
            DirectoryPlayer player;
            player.actor = p.at("actor").get<std::int32_t>();
            player.userId = p.at("userId").get<std::string>();
            player.nickname = p.at("nickname").get<std::string>();
            player.placeExpiresAtMs = p.at("placeExpiresAtMs").get<std::int64_t>();
            if (!decodeField(p.at("properties"), player.properties)) return std::nullopt;
            room.players.push_back(std::move(player));
        }
        room.nextActor = entry.at("nextActor").get<std::int32_t>();
        room.master = entry.at("master").get<std::int32_t>();
        room.emptySinceMs = entry.at("emptySinceMs").get<std::int64_t>();
        room.game = entry.at("game").get<std::string>();
        room.gamePlayers = entry.at("gamePlayers").get<std::vector<std::string>>();
        room.gameStake = entry.at("gameStake").get<std::int64_t>();
        room.cancelAskedBy = entry.at("cancelAskedBy").get<std::int32_t>();
        room.cancelAccepted = entry.at("cancelAccepted").get<bool>();
        return room;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

bool reopenRoom(DirectoryRoom& room, std::int64_t restartMs, int defaultEmptyRoomTtlMs) {
    bool anyPresent = false;
    for (DirectoryPlayer& p : room.players) {
        if (p.placeExpiresAtMs != 0) continue;
        // The player's connection ended with the server: it keeps its place as a dropped connection does,
        // for the time-to-live from now (none at all when the room keeps no places).
        anyPresent = true;
        p.placeExpiresAtMs = restartMs + std::max(0, room.options.playerTtlMs);
    }
    std::erase_if(room.players, [&](const DirectoryPlayer& p) { return p.placeExpiresAtMs <= restartMs; });
    if (anyPresent) room.emptySinceMs = restartMs;
    if (!room.players.empty()) return true;
    const int ttl = room.options.emptyRoomTtlMs >= 0 ? room.options.emptyRoomTtlMs : defaultEmptyRoomTtlMs;
    return restartMs - room.emptySinceMs < ttl;
}

RoomDirectory::RoomDirectory(Storage& storage, std::string node)
    : storage_(storage), node_(std::move(node)), writer_([this] { run(); }) {}

RoomDirectory::~RoomDirectory() { close(); }

std::vector<DirectoryRoom> RoomDirectory::load(int defaultEmptyRoomTtlMs) {
    const std::int64_t now = wallNowMs();
    std::vector<DirectoryRoom> rooms;
    std::vector<std::string> gone;
    for (const StoredRoom& stored : storage_.loadRooms(node_)) {
        std::optional<DirectoryRoom> room = decodeDirectoryRoom(stored.entry);
        if (!room || room->name != stored.name) {
            serverLog("warn", "room directory entry unreadable; the room is dropped",
                      {{"room", stored.name}});
            gone.push_back(stored.name);
            continue;
        }
        const std::size_t kept = room->players.size();
        if (!reopenRoom(*room, now, defaultEmptyRoomTtlMs)) {
            serverLog("info", "room expired while the server was down", {{"room", stored.name}});
            gone.push_back(stored.name);
            continue;
        }
        serverLog("info", "room restored",
                  {{"room", room->name},
                   {"players", room->players.size()},
                   {"placesExpired", kept - room->players.size()}});
        rooms.push_back(std::move(*room));
    }
    if (!gone.empty()) storage_.saveRooms(node_, {}, gone);
    return rooms;
}

void RoomDirectory::put(DirectoryRoom room) {
    // A name PostgreSQL could not store would fail every write it is in; such a room lives in memory only.
    if (!storableText(room.name)) return;
    std::lock_guard lock(mutex_);
    if (closed_) return;
    std::string name = room.name;
    pending_[std::move(name)] = std::move(room);
    wake_.notify_one();
}

void RoomDirectory::remove(const std::string& name) {
    if (!storableText(name)) return;
    std::lock_guard lock(mutex_);
    if (closed_) return;
    pending_[name] = std::nullopt;
    wake_.notify_one();
}

void RoomDirectory::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        wake_.notify_one();
    }
    // Joined here rather than by the destructor alone: the room service may outlive the server's run (a
    // connection's handler still holding it at exit), and its writes must be done before the process ends.
    std::call_once(joined_, [this] { writer_.join(); });
}

RoomDirectory::Stats RoomDirectory::stats() const {
    std::lock_guard lock(mutex_);
    return {pending_.size() + writing_, writes_, failures_};
}

void RoomDirectory::onOtherNodes(std::function<void(const std::vector<RemoteRoom>&)> heard) {
    std::lock_guard lock(mutex_);
    heard_ = std::move(heard);
}

void RoomDirectory::shareWithNodes(std::string address) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    address_ = std::move(address);
    wake_.notify_one();
}

void RoomDirectory::run() {
    std::unique_lock lock(mutex_);
    std::chrono::steady_clock::time_point nextRead{};
    for (;;) {
        auto due = [&] {
            return closed_ || !pending_.empty() ||
                   (!address_.empty() && std::chrono::steady_clock::now() >= nextRead);
        };
        if (address_.empty())
            wake_.wait(lock, due);
        else
            wake_.wait_until(lock, nextRead, due);
        if (!pending_.empty() && !writePending(lock)) {
            if (closed_) {
                serverLog("error", "room directory not written before the stop",
                          {{"rooms", pending_.size()}});
                pending_.clear();
                break;
            }
            wake_.wait_for(lock, kRetryPause, [&] { return closed_; });
        }
        if (closed_ && pending_.empty()) break;
        // Reads wait for no write and no write for them longer than one round: a steady stream of changes
        // still leaves a read each period.
        if (!address_.empty() && std::chrono::steady_clock::now() >= nextRead) {
            nextRead = std::chrono::steady_clock::now() + kNodeReadPeriod;
            readOtherNodes(lock);
        }
    }
    if (address_.empty()) return;
    lock.unlock();
    try {
        storage_.retireNode(node_);
    } catch (const std::exception& e) {
        serverLog("warn", "room directory could not say this node is gone", {{"error", e.what()}});
    }
}

bool RoomDirectory::writePending(std::unique_lock<std::mutex>& lock) {
    std::map<std::string, std::optional<DirectoryRoom>> batch;
    batch.swap(pending_);
    writing_ = batch.size();
    lock.unlock();
    // Encoded here, not under the room service's lock.
    const std::int64_t now = wallNowMs();
    std::vector<StoredRoom> rooms;
    std::vector<std::string> removed;
    for (const auto& [name, room] : batch) {
        if (room)
            rooms.push_back({name, node_, encodeDirectoryRoom(*room), now});
        else
            removed.push_back(name);
    }
    bool written = true;
    try {
        storage_.saveRooms(node_, rooms, removed);
    } catch (const std::exception& e) {
        written = false;
        serverLog("error", "room directory write failed; tried again shortly",
                  {{"rooms", batch.size()}, {"error", e.what()}});
    }
    lock.lock();
    writing_ = 0;
    if (written) {
        ++writes_;
        return true;
    }
    ++failures_;
    // What changed meanwhile is newer than what failed.
    for (auto& [name, room] : batch) pending_.try_emplace(name, std::move(room));
    return false;
}

void RoomDirectory::readOtherNodes(std::unique_lock<std::mutex>& lock) {
    const std::string address = address_;
    auto heard = heard_;
    lock.unlock();
    std::vector<NodeRoom> rows;
    bool read = true;
    try {
        storage_.announceNode(node_, address);
        rows = storage_.loadOtherNodesRooms(node_, static_cast<int>(kNodeSilenceLimit.count()));
    } catch (const std::exception& e) {
        read = false;
        // Once per run of failures; what was read last stands meanwhile.
        if (!readFailing_) serverLog("error", "other nodes' rooms not read", {{"error", e.what()}});
    }
    readFailing_ = !read;
    if (read) {
        bool changed = !remoteHeard_ || rows.size() != remote_.size();
        std::map<std::string, std::pair<StoredRoom, std::optional<RemoteRoom>>> next;
        for (NodeRoom& row : rows) {
            auto known = remote_.find(row.room.name);
            if (known != remote_.end() && known->second.first.node == row.room.node &&
                known->second.first.updatedAtMs == row.room.updatedAtMs &&
                (!known->second.second || known->second.second->address == row.address)) {
                next.insert(remote_.extract(known));
                continue;
            }
            changed = true;
            std::optional<RemoteRoom> room;
            if (std::optional<DirectoryRoom> decoded = decodeDirectoryRoom(row.room.entry);
                decoded && decoded->name == row.room.name)
                room = RemoteRoom{std::move(*decoded), row.room.node, row.address};
            else
                serverLog("warn", "another node's room entry unreadable; not listed",
                          {{"room", row.room.name}, {"node", row.room.node}});
            std::string name = row.room.name;
            row.room.entry.clear();  // kept decoded, not as text
            next.emplace(std::move(name), std::make_pair(std::move(row.room), std::move(room)));
        }
        remote_.swap(next);
        if (changed && heard) {
            std::vector<RemoteRoom> rooms;
            rooms.reserve(remote_.size());
            for (const auto& [name, entry] : remote_)
                if (entry.second) rooms.push_back(*entry.second);
            heard(rooms);
        }
        remoteHeard_ = true;
    }
    lock.lock();
}

}  // namespace verdalis::server::realtime
