// A match interrupted: pause and resume, the connection lost and the rejoin.
#include "online/play_fab_manager.h"

namespace verdalis {

void PlayFabManager::FinalizoPartida() {}

}  // namespace verdalis
