#pragma once
// PotedBallsGUIController: the potted-ball tray, on the object "PotedBallsGUI" (its anchor). Once the groups
// are decided it shows fourteen icons: the local player's group on the left (x from X - 5.3 to X - 2.3, X the
// anchor's x), the other group on the right (X + 2.3 to X + 5.3), 0.5 apart; the 8 is never shown. Slot k
// holds the icon of ball k + 1. A dropped ball's icon disappears and its neighbours close the gap. Each half
// lies under the plate of the player who owns that group: on one device the left half is Jugador 1's.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/object.h"

namespace verdalis {

class PotedBallsGUIController : public Component {
public:
    static constexpr float kIconStep = 0.5f;
    static constexpr int kSlots = 15;

    // Creates one icon under `parent` (the scene's icon template); the icon carries a PlainSprite, a
    // PlainAnimator whose "PotedBallsGUIAnimation" ends in BallUIController::moveOthersAfterPot, and a
    // BallUIController.
    std::function<GameObject&(GameObject& parent)> iconTemplate;
    Ref<GameObject> parent;
    std::vector<std::string> sprite;  // icon k shows ball k + 1
    float addPos = 2.3f;
    std::optional<std::vector<Ref<GameObject>>> balls;  // none until the tray is built
    bool ownSolid = false;
    int potedBallNumber = 0;
    Ref<GameObject> ballsTypeMessage;
    std::vector<int> removedBallsSolid;
    std::vector<int> removedBallsStriped;
    int cc = 0;
    bool potedBallsVisible = false;

    void showPotedBalls(bool ownSolidIn);
    void hidePotedBall(int i);
    void moveOtherBalls();
    void setOwnSolid(bool solid) { ownSolid = solid; }
    void AsignarBalls(std::vector<Ref<GameObject>> list) { balls = std::move(list); }
    const std::optional<std::vector<Ref<GameObject>>>& Balls() const { return balls; }
    bool built() const { return balls.has_value(); }

private:
    void addBall(bool isRight, int i);
};

}  // namespace verdalis
