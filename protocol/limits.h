#pragma once
// Size limits of the room and chat wire formats. A frame or field beyond them is malformed; a server closes
// the connection that sent it, a client drops the connection.

#include <cstddef>
#include <cstdint>

namespace verdalis::protocol {

// One WebSocket message holds one request or notification. A 48-vector snapshot is about 600 bytes; room
// lists of a busy lobby are the largest notifications.
inline constexpr std::size_t kMaxFrameBytes = 256 * 1024;
inline constexpr std::size_t kMaxRoomListFrameBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxStringBytes = 16 * 1024;
// Nesting of mixed arrays inside mixed arrays; the match protocol uses depth 2.
inline constexpr int kMaxValueDepth = 8;
inline constexpr std::size_t kMaxProperties = 64;
inline constexpr std::size_t kMaxNameBytes = 256;

}  // namespace verdalis::protocol
