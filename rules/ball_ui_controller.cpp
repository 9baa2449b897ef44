/*
 * Forwards the end of an icon's removal animation to the tray, found by name on awake; without a
 * tray the call does nothing.
 */
#include "rules/ball_ui_controller.h"

#include "engine/game_object.h"
#include "rules/poted_balls_gui_controller.h"

namespace verdalis {

void BallUIController::awake() {
    if (GameObject* tray = GameObject::findAny("PotedBallsGUI"))
        cont = tray->getComponent<PotedBallsGUIController>();
}

void BallUIController::moveOthersAfterPot() {
    if (PotedBallsGUIController* tray = cont.get()) tray->moveOtherBalls();
}

}  // namespace verdalis
