// The cancel exchange: both players agree to abandon the match (85 -> 86 -> 87).
#include "online/play_fab_manager.h"

namespace verdalis {

void PlayFabManager::onCancelEvent(MatchEvent /*event*/, const protocol::Value& /*payload*/) {}

}  // namespace verdalis
