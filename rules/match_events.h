#pragma once
// Raising match events to the other device of the room. Every raise goes through the room client; until the
// room client is part of this build, and whenever no room service is connected, the raise is refused (false)
// and nothing is sent. Offline matches never raise: their callers check `offlineMode` first.

#include <cstdint>

#include "protocol/value.h"

namespace verdalis {

// Queues `payload` as event `code` with reliable delivery; false when the room service refused it.
bool raiseMatchEvent(std::uint8_t code, const protocol::Value& payload = {});
// The same, raised a second time at once when the first raise is refused (no further retry).
bool raiseMatchEventRetryOnce(std::uint8_t code, const protocol::Value& payload = {});

}  // namespace verdalis
