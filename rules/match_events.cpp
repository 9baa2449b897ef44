/*
 * Holds one process-wide pointer to the room client, null until set and not owned, and sends
 * events through it.
 */
#include "rules/match_events.h"

#include "services/room/room_client.h"

namespace verdalis {
namespace {
services::RoomClient*& client() {
    static services::RoomClient* c = nullptr;
    return c;
}
}  // namespace

void setMatchRoomClient(services::RoomClient* c) { client() = c; }
services::RoomClient* matchRoomClient() { return client(); }

bool raiseMatchEvent(std::uint8_t code, const protocol::Value& payload) {
    services::RoomClient* c = client();
    return c != nullptr && c->raise(code, payload);
}

// The second raise runs only after a refusal, so an accepted event is not queued twice.
bool raiseMatchEventRetryOnce(std::uint8_t code, const protocol::Value& payload) {
    return raiseMatchEvent(code, payload) || raiseMatchEvent(code, payload);
}

}  // namespace verdalis
