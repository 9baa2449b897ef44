#include "rules/match_events.h"

namespace verdalis {

bool raiseMatchEvent(std::uint8_t /*code*/, const protocol::Value& /*payload*/) {
    // No room client is connected in this build: the room service refuses every raise.
    return false;
}

bool raiseMatchEventRetryOnce(std::uint8_t code, const protocol::Value& payload) {
    return raiseMatchEvent(code, payload) || raiseMatchEvent(code, payload);
}

}  // namespace verdalis
