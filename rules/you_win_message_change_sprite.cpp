#include "rules/you_win_message_change_sprite.h"

#include "engine/engine.h"
#include "engine/game_object.h"
#include "match/game_manager.h"
#include "match/plain_display.h"

namespace verdalis {

void YouWinMessageChangeSprite::changeSprite() {
    if (auto* picture = gameObject().getComponent<PlainSprite>()) picture->picture = other;
}

void YouWinMessageChangeSprite::loadWinnerScene() {
    GameManager& gm = GameManager::Instance();
    Scenes& scenes = Engine::current()->scenes();
    if (!gm.offlineMode) {
        scenes.loadScene("WinnerScene");
        return;
    }
    // The session manager's own room-owner flag is cleared by it once it exists in this build.
    gm.roomOwner = false;
    gm.resetAllData();
    scenes.loadScene("Menu");
}

}  // namespace verdalis
