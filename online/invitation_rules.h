#pragma once
// The plain rules of a challenge between friends, with no engine: the private messages' texts, how a received
// text is read, and the presence list. A private message arrives from another device, so it is taken only
// when it has exactly the fields of its kind, names the two players it joins in its room, and (for an
// invitation) names a table of the price list with that table's own stake; anything else is dropped and
// changes nothing.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace verdalis::invitation {

inline constexpr const char* kChannel = "invitationsChannel";
inline constexpr const char* kChannelText = "So Long, and Thanks for All the Fish!";

// Presence status codes of the chat service.
inline constexpr int kOffline = 0;
inline constexpr int kOnline = 2;

enum class Kind { Send, Accept, Reject, Start, Stop };
// "INVITE_SEND", "INVITE_ACCEPT", …
const char* kindText(Kind kind);

struct Message {
    Kind kind = Kind::Send;
    std::string room;  // the invitation's base name (SEND, REJECT) or the friend's room (ACCEPT, START, STOP)
    std::string name;  // the sender's display name
    std::int64_t stake = 0;  // SEND only
    int table = 0;           // SEND only
};

// A display name as it may travel in a field: ";" would shift the fields, so it becomes ",".
std::string fieldName(std::string_view name);

// "INVITE_SEND;" + friend id + own id + ";" + name + ";" + stake + ";" + table.
std::string sendText(std::string_view friendId, std::string_view ownId, std::string_view name,
                     std::int64_t stake, int table);
// The kind, ";", the room, ";", the name (ACCEPT, REJECT, START, STOP).
std::string replyText(Kind kind, std::string_view room, std::string_view name);

// Reads a private message `text` that `sender` sent to `ownId`. Nothing when it comes from oneself, names no
// known kind (tested by substring in the order SEND, ACCEPT, REJECT, START, STOP), has other fields than its
// kind's, or names another pair of players or a room of another form, or (SEND) a table that is not on the
// price list or a stake that is not that table's.
std::optional<Message> read(std::string_view text, std::string_view sender, std::string_view ownId);

// Replaces or appends [user, status as decimal text] in the presence list.
void recordStatus(std::vector<std::vector<std::string>>& statuses, const std::string& user, int status);

// The pause before the chat connects again after a disconnection with `cause`, the `failures`-th in a row
// (1 s doubling to 30 s); nothing when it must not connect again: the app closed it
// ("DisconnectByClientLogic") or another device of the same account took the connection over ("Replaced"),
// where connecting again would only take it back and start an endless exchange between the two.
std::optional<std::chrono::milliseconds> chatReconnectDelay(std::string_view cause, int failures);

}  // namespace verdalis::invitation
