/*
 * Passes room messages through the shared codec, packs encoded messages into a batch and parses
 * the address of another node. The batch is written by hand but read back as an ordinary Batch, so
 * its layout must match the codec's.
 */
#include "protocol/room_messages.h"

#include "protocol/message_codec.h"

namespace verdalis::protocol::room {

// Writes the code, a 32-bit count, then each message's 32-bit length and bytes, straight from the
// spans. Messages of 3 and 5 bytes make 1 + 4 + 7 + 9 = 21 bytes.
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

std::optional<RoomAddress> parseRoomAddress(std::string_view text) {
    constexpr std::string_view kScheme = "ws://";
    if (text.substr(0, kScheme.size()) != kScheme) return std::nullopt;
    text.remove_prefix(kScheme.size());
    RoomAddress address;
    std::string_view rest;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        // Needs at least two characters between the brackets: "[::]" closes at 3 and passes.
        if (close == std::string_view::npos || close < 3) return std::nullopt;
        const std::string_view host = text.substr(1, close - 1);
        if (host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) return std::nullopt;
        address.host = std::string(host);
        rest = text.substr(close + 1);
    } else {
        const std::size_t colon = text.find(':');
        // The colon's position is the host's length, and 253 is the longest DNS name in text form.
        if (colon == std::string_view::npos || colon == 0 || colon > 253) return std::nullopt;
        const std::string_view host = text.substr(0, colon);
        if (host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") !=
                std::string_view::npos ||
            host.front() == '-' || host.front() == '.')
            return std::nullopt;
        address.host = std::string(host);
        rest = text.substr(colon);
    }
    // Both branches leave rest starting at the colon, so 2 to 6 characters allow one to five port
    // digits. That bound also keeps the sum below, at most 99999, from overflowing.
    if (rest.size() < 2 || rest.size() > 6 || rest.front() != ':') return std::nullopt;
    rest.remove_prefix(1);
    if (rest.front() == '0' || rest.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    unsigned port = 0;
    for (char digit : rest) port = port * 10 + static_cast<unsigned>(digit - '0');
    if (port == 0 || port > 65535) return std::nullopt;
    address.port = static_cast<std::uint16_t>(port);
    return address;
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
