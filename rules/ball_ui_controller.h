#pragma once
// BallUIController: on each tray icon; the icon's removal animation calls moveOthersAfterPot when it ends.

#include "engine/component.h"
#include "engine/object.h"

namespace verdalis {

class PotedBallsGUIController;

class BallUIController : public Component {
public:
    Ref<PotedBallsGUIController> cont;
    void awake() override;
    void moveOthersAfterPot();
};

}  // namespace verdalis
