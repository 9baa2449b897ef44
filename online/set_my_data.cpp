/*
 * Registers the match-making screen's objects with the game manager at start, and on request
 * copies the player's name and portrait from it.
 */
#include "online/set_my_data.h"

#include "engine/game_object.h"
#include "engine/render/pictures/catalog.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "match/game_manager.h"
#include "online/control_avatars.h"

namespace verdalis {

void SetMyData::start() {
    auto& g = GameManager::Instance();
    g.matchPlayerObject.reset(&gameObject());
    g.backButtonMatchPlayers = backButton;
    g.MatchPlayersCanvas = matchCanvas;
}

void SetMyData::MatchPlayer() {
    auto& g = GameManager::Instance();
    if (namePlayer) namePlayer->setText(g.nameMy);
    // Without a loaded portrait the image keeps the picture it already has, since only a present
    // one can be cut round.
    if (avatar && g.avatarMy) avatar->picture = pictures::roundPortrait(g.avatarMy);
    if (controlAvatars)
        if (auto* screen = controlAvatars->getComponent<ControlAvatars>()) screen->reset();
}

void SetMyData::setBackButton(bool visible) {
    if (backButton) backButton->setActive(visible);
}

}  // namespace verdalis
