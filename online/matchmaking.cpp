// Matchmaking: the random join, the room's creation, the opponent's identity, the start handshake and the
// room-list summary.
#include "online/play_fab_manager.h"

namespace verdalis {

void PlayFabManager::onMatchSetupEvent(MatchEvent /*event*/, const protocol::Value& /*payload*/) {}

}  // namespace verdalis
