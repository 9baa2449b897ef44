#include "protocol/room_messages.h"

#include "protocol/message_codec.h"

namespace verdalis::protocol::room {

Bytes encode(const Request& request) { return encodeMessage(request); }
Bytes encode(const Notice& notice) { return encodeMessage(notice); }
std::optional<Request> decodeRequest(std::span<const std::uint8_t> bytes) { return decodeMessage<Request>(bytes); }
std::optional<Notice> decodeNotice(std::span<const std::uint8_t> bytes) { return decodeMessage<Notice>(bytes); }

}  // namespace verdalis::protocol::room
