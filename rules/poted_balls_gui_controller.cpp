/*
 * Builds the tray and keeps it in step with the potted balls. showPotedBalls discards earlier
 * icons and has addBall place seven per side; hidePotedBall records a drop and starts that icon's
 * animation, whose end calls moveOtherBalls to close the gap. Drops are recorded even before the
 * tray exists, so a later build can leave those balls out.
 */
#include "rules/poted_balls_gui_controller.h"

#include <algorithm>

#include "engine/game_object.h"
#include "engine/log.h"
#include "match/game_manager.h"
#include "match/plain_display.h"
#include "rules/change_balls_message_text.h"

namespace verdalis {
namespace {
bool listed(const std::vector<int>& list, int k) {
    return std::find(list.begin(), list.end(), k) != list.end();
}
}  // namespace

void PotedBallsGUIController::showPotedBalls(bool ownSolidIn) {
    GameManager& gm = GameManager::Instance();
    // The left half lies under plate 1. Online that is this device's player, whose group the caller names;
    // on one device it is Jugador 1, whoever potted first.
    ownSolid = gm.offlineMode ? gm.offlinePlayer1OwnSolid : ownSolidIn;
    if (!gm.offlineMode) gm.ownSolids = ownSolidIn;
    if (!parent) parent = GameObject::findAny("PotedBallsGUI");

    potedBallsVisible = true;
    if (balls) {
        for (Ref<GameObject>& icon : *balls) GameObject::destroy(icon.get());
    }
    balls = std::vector<Ref<GameObject>>(kSlots);
    if (GameObject* message = ballsTypeMessage.get()) {
        message->setActive(true);
        // On one device the picture follows the player at the table: if Jugador 1 owns solids and
        // it is turn 2, no switch is made.
        bool solidsPicture = gm.offlineMode ? (gm.offlinePlayerTurn == 1 && gm.offlinePlayer1OwnSolid) ||
                                                  (gm.offlinePlayerTurn == 2 && !gm.offlinePlayer1OwnSolid)
                                            : ownSolid;
        if (solidsPicture) {
            if (auto* text = message->getComponent<ChangeBallsMessageText>()) text->changeSprite();
        }
        if (auto* anim = message->getComponent<PlainAnimator>()) anim->play("BallsMessageAnimation");
    }
    // cc counts the places used in one half, so it restarts for each.
    cc = 0;
    for (int i = 0; i < 7; ++i) addBall(false, i);
    cc = 0;
    for (int i = 0; i < 7; ++i) addBall(true, i);
}

void PotedBallsGUIController::addBall(bool isRight, int i) {
    GameObject* anchor = parent.get();
    if (!anchor || !iconTemplate) return;
    int k = isRight ? 14 - i : i;
    GameObject& icon = iconTemplate(*anchor);
    Vec3 base = anchor->transform().position();
    float X = base.x;
    float n = float(cc);
    float x;
    if (ownSolid)
        x = isRight ? X + addPos + kIconStep * n : X - 3.0f - addPos + kIconStep * n;
    else
        x = isRight ? X - addPos - kIconStep * n : X + addPos + 3.0f - kIconStep * n;
    icon.transform().setPosition({x, base.y, base.z});
    (*balls)[std::size_t(k)] = Ref<GameObject>(&icon);
    cc += 1;
    if (listed(removedBallsSolid, k) || listed(removedBallsStriped, k)) {
        icon.setActive(false);
    } else if (auto* picture = icon.getComponent<PlainSprite>()) {
        // Stripes read the pictures from the end, so with fifteen entries i = 0 takes entry 14,
        // the same as its slot.
        std::size_t entry = isRight ? sprite.size() - 1 - std::size_t(i) : std::size_t(i);
        if (entry < sprite.size()) picture->picture = sprite[entry];
    }
}

void PotedBallsGUIController::hidePotedBall(int i) {
    potedBallNumber = i;
    Log::info("REMOVE_REMOVE: " + std::to_string(i));
    if (i < 7)
        removedBallsSolid.push_back(i);
    else if (i > 7)
        removedBallsStriped.push_back(i);
    if (!balls || i < 0 || i >= kSlots) return;
    if (GameObject* icon = (*balls)[std::size_t(i)].get()) {
        // Only the picture is hidden; the object stays active because the end of its animation
        // triggers moveOtherBalls.
        if (auto* picture = icon->getComponent<PlainSprite>()) picture->visible = false;
        if (auto* anim = icon->getComponent<PlainAnimator>()) anim->play("PotedBallsGUIAnimation");
    }
}

void PotedBallsGUIController::moveOtherBalls() {
    if (!balls) return;
    int n = potedBallNumber;
    int low;
    float dx;
    if (n < 7) {
        low = 0;
        dx = ownSolid ? kIconStep : -kIconStep;
    } else if (n > 8) {
        low = 8;
        dx = ownSolid ? -kIconStep : kIconStep;
    } else {
        return;
    }
    // Lower slots lie on the outer side of the gap and step inwards: with ownSolid, potting index
    // 3 moves slots 0 to 2 by +0.5, and index 11 moves slots 8 to 10 by -0.5. Index 8 has no lower
    // stripe, so it returns above.
    for (int k = n - 1; k >= low; --k) {
        if (GameObject* icon = (*balls)[std::size_t(k)].get()) icon->transform().translate({dx, 0, 0});
    }
}

}  // namespace verdalis
