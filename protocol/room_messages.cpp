#include "protocol/room_messages.h"

#include "protocol/message_codec.h"

namespace verdalis::protocol::room {

Bytes encodeBatch(const std::vector<std::span<const std::uint8_t>>& messages) {
    WireWriter w;
    w.u8(Batch::kOp);
    w.u32(static_cast<std::uint32_t>(messages.size()));
    for (auto m : messages) {
        w.u32(static_cast<std::uint32_t>(m.size()));
        w.bytes().insert(w.bytes().end(), m.begin(), m.end());
    }
    return w.take();
}

Bytes encode(const Request& request) { return encodeMessage(request); }
Bytes encode(const Notice& notice) { return encodeMessage(notice); }
std::optional<Request> decodeRequest(std::span<const std::uint8_t> bytes) {
    return decodeMessage<Request>(bytes);
}
std::optional<Notice> decodeNotice(std::span<const std::uint8_t> bytes) {
    return decodeMessage<Notice>(bytes);
}

}  // namespace verdalis::protocol::room
