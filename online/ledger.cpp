// The coin ledger of a match: the stake, the prize, the commission settlement and the game record.
#include "engine/log.h"
#include "match/game_manager.h"
#include "online/play_fab_manager.h"

namespace verdalis {

void PlayFabManager::removeCoinsRequest(std::int64_t /*price*/) {
    Log::info("ERROR ::> Bought chat error");
    GameManager::Instance().managerUpdatePay = false;
}

void PlayFabManager::GameUpdateRegister() {}

bool PlayFabManager::registrarPartida(std::shared_ptr<Game> game) {
    if (!game) return false;
    startRoutine(internalRegisterGame(std::move(game)));
    return true;
}

Routine PlayFabManager::internalRegisterGame(std::shared_ptr<Game> /*game*/) { co_return; }

}  // namespace verdalis
