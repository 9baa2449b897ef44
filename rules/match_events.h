#pragma once
// Raising match events to the other device of the room, through the room client of the match. The owner of
// the room connection (the session manager) names its client here while it lives; with none named, or when
// the client is not in a room, the raise is refused (false) and nothing is sent. Offline matches never
// raise: their callers check `offlineMode` first. Main thread only.

#include <cstdint>

#include "protocol/value.h"

namespace verdalis {

namespace services {
class RoomClient;
}

// The room client match events go through; null (the default) refuses every raise. The client must outlive
// its registration: clear it (null) before destroying the client.
void setMatchRoomClient(services::RoomClient* client);
services::RoomClient* matchRoomClient();

// Queues `payload` as event `code` with reliable delivery; false when the room service refused it.
bool raiseMatchEvent(std::uint8_t code, const protocol::Value& payload = {});
// The same, raised a second time at once when the first raise is refused (no further retry).
bool raiseMatchEventRetryOnce(std::uint8_t code, const protocol::Value& payload = {});

}  // namespace verdalis
