/*
 * Writes and reads the semicolon-separated private messages of a challenge, and holds the rules
 * for the presence list and for the pause before the chat reconnects. sendText and replyText put
 * the fields in the order in which read takes them apart, so a change to one side needs the same
 * change on the other. read narrows step by step: sender, kind, field count, then the room and,
 * for an invitation, the price. The first check that fails ends it with nothing. No state is kept
 * between calls; recordStatus changes just the list it is given.
 */
#include "online/invitation_rules.h"

#include "online/matchmaking_rules.h"
#include "protocol/catalogue.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace verdalis::invitation {

namespace {

constexpr std::array<Kind, 5> kOrder{Kind::Send, Kind::Accept, Kind::Reject, Kind::Start, Kind::Stop};

// Empty fields are kept, so "a;;b" gives three and an empty text gives one empty field; read
// relies on this when it compares the count. The views point into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    while (true) {
        std::size_t at = text.find(';', from);
        fields.push_back(
            text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return fields;
        from = at + 1;
    }
}

// The whole field has to be the number: "12x", "+5", " 5" and a value too large for T all give
// nothing, while "-5" is read as a number.
template <typename T>
std::optional<T> number(std::string_view field) {
    T value{};
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size() || field.empty()) return std::nullopt;
    return value;
}

// The friend's room: "PARTIDA" + friend id + challenger id + "-" + time, of the form the game makes.
bool friendRoom(std::string_view room, std::string_view friendId, std::string_view challengerId) {
    // The closing "-" ends the pair of ids, so a challenger id that merely starts with the
    // expected one does not match. Friend "F1" and challenger "C2" need a room starting with
    // "PARTIDAF1C2-".
    std::string prefix = "PARTIDA" + std::string(friendId) + std::string(challengerId) + "-";
    return matchmaking::plausibleRoomName(room) && room.substr(0, prefix.size()) == prefix;
}

}  // namespace

const char* kindText(Kind kind) {
    switch (kind) {
        case Kind::Send: return "INVITE_SEND";
        case Kind::Accept: return "INVITE_ACCEPT";
        case Kind::Reject: return "INVITE_REJECT";
        case Kind::Start: return "INVITE_START";
        case Kind::Stop: return "INVITE_STOP";
    }
    return "";
}

std::string fieldName(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c == ';') c = ',';
    return out;
}

// The receiver's id comes first in the room field. read rebuilds it on the other device as own id
// + sender, which gives the same string.
std::string sendText(std::string_view friendId, std::string_view ownId, std::string_view name,
                     std::int64_t stake, int table) {
    return std::string(kindText(Kind::Send)) + ";" + std::string(friendId) + std::string(ownId) + ";" +
           fieldName(name) + ";" + std::to_string(stake) + ";" + std::to_string(table);
}

std::string replyText(Kind kind, std::string_view room, std::string_view name) {
    return std::string(kindText(kind)) + ";" + std::string(room) + ";" + fieldName(name);
}

std::optional<Message> read(std::string_view text, std::string_view sender, std::string_view ownId) {
    if (sender.empty() || sender == ownId) return std::nullopt;
    std::optional<Kind> kind;
    for (Kind k : kOrder) {
        if (text.find(kindText(k)) != std::string_view::npos) {
            kind = k;
            break;
        }
    }
    if (!kind) return std::nullopt;
    std::vector<std::string_view> fields = split(text);
    const std::size_t expected = *kind == Kind::Send ? 5 : 3;
    // The search above also finds a kind's text inside a later field, such as the name, so the
    // first field must equal it exactly.
    if (fields.size() != expected || fields[0] != kindText(*kind)) return std::nullopt;
    Message m{*kind, std::string(fields[1]), std::string(fields[2])};
    // If C invites F, the room is "FC". F checks the invitation against own + sender, and C checks
    // F's rejection against sender + own; both give "FC".
    const std::string pairAtReceiver = std::string(ownId) + std::string(sender);  // invited here
    const std::string pairAtSender = std::string(sender) + std::string(ownId);    // invited there
    switch (*kind) {
        case Kind::Send: {
            if (m.room != pairAtReceiver) return std::nullopt;
            auto stake = number<std::int64_t>(fields[3]);
            auto table = number<int>(fields[4]);
            if (!stake || !table) return std::nullopt;
            std::optional<std::int64_t> listed = catalogue::stakeOfTable(*table);
            if (!listed || *listed != *stake) return std::nullopt;
            m.stake = *stake;
            m.table = *table;
            break;
        }
        case Kind::Reject:
            if (m.room != pairAtSender) return std::nullopt;
            break;
        case Kind::Accept:
            // An acceptance travels from the friend to the challenger, so the sender is the friend
            // here; START and STOP travel the other way and swap the two ids.
            if (!friendRoom(m.room, sender, ownId)) return std::nullopt;
            break;
        case Kind::Start:
        case Kind::Stop:
            if (!friendRoom(m.room, ownId, sender)) return std::nullopt;
            break;
    }
    return m;
}

void recordStatus(std::vector<std::vector<std::string>>& statuses, const std::string& user, int status) {
    for (auto& pair : statuses) {
        // Entries that do not have exactly two strings are passed over and left as they are; the
        // first match is updated in place.
        if (pair.size() == 2 && pair[0] == user) {
            pair[1] = std::to_string(status);
            return;
        }
    }
    statuses.push_back({user, std::to_string(status)});
}

std::optional<std::chrono::milliseconds> chatReconnectDelay(std::string_view cause, int failures) {
    if (cause == "DisconnectByClientLogic" || cause == "Replaced") return std::nullopt;
    std::chrono::milliseconds delay{1000};
    // Zero or one failure gives 1 s, five give 16 s, and six reach 32 s, which the last line cuts
    // to 30 s. Stopping once 30 s is reached also keeps a large `failures` from overflowing the
    // delay.
    for (int i = 1; i < failures && delay < std::chrono::seconds(30); ++i) delay *= 2;
    return std::min<std::chrono::milliseconds>(delay, std::chrono::seconds(30));
}

}  // namespace verdalis::invitation
