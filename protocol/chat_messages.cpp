/*
 * Names private channels and passes chat messages through the shared codec.
 */
#include "protocol/chat_messages.h"

#include "protocol/message_codec.h"

namespace verdalis::protocol::chat {

std::string privateChannelName(const std::string& a, const std::string& b) {
    // Sorting gives both users the same name whoever asks. The order is by character, so "u2" and
    // "u10" give "u10:u2".
    return a < b ? a + ":" + b : b + ":" + a;
}

Bytes encode(const Request& request) { return encodeMessage(request); }
Bytes encode(const Notice& notice) { return encodeMessage(notice); }
std::optional<Request> decodeRequest(std::span<const std::uint8_t> bytes) {
    return decodeMessage<Request>(bytes);
}
std::optional<Notice> decodeNotice(std::span<const std::uint8_t> bytes) {
    return decodeMessage<Notice>(bytes);
}

}  // namespace verdalis::protocol::chat
