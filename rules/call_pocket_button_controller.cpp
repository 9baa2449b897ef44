/*
 * Records the pocket a player names, shows its marker, puts the collected buttons away and,
 * online, tells the other device.
 */
#include "rules/call_pocket_button_controller.h"

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/scenes.h"
#include "match/game_manager.h"
#include "match/match_events.h"
#include "match/plain_display.h"

namespace verdalis {

void CallPocketButtonController::awake() {
    // Every button of the scene, shown or not.
    callPockets.clear();
    if (Scenes* scenes = Scenes::current()) {
        for (const auto& go : scenes->objects()) {
            if (go->alive() && go->tag() == "callPocket") callPockets.emplace_back(go.get());
        }
    }
}

void CallPocketButtonController::onPointerClick(const PointerEvent&) { press(); }

void CallPocketButtonController::press() {
    GameManager& gm = GameManager::Instance();
    Log::info("Called " + std::to_string(potNumber) + " pocket");
    gm.calledPocketID = potNumber;
    gm.calledPocket = true;
    if (GameObject* marker = calledPocket.get()) marker->setActive(true);
    // A list shorter than six means some buttons were not found when this one awoke, so the scene
    // is searched again before hiding them.
    if (callPockets.size() < 6) awake();
    for (Ref<GameObject>& button : callPockets) {
        GameObject* go = button.get();
        if (!go) continue;
        if (auto* picture = go->getComponent<PlainSprite>()) {
            // White with zero alpha wipes a button's tint, so no earlier colour is left on it when
            // it is next activated.
            picture->color[0] = picture->color[1] = picture->color[2] = 1.0f;
            picture->color[3] = 0.0f;
        }
        go->setActive(false);
    }
    // Pockets count from 1 here but from 0 in the event: pocket 6 is sent as 5.
    if (!gm.offlineMode)
        raiseStateMatchEvent(MatchEvent::PocketCalled, protocol::Value(std::int32_t(potNumber - 1)));
}

}  // namespace verdalis
