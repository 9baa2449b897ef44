#pragma once
// ShotPowerScript: the power slider at the side of the table. Pulling its handle down (along -y, from the
// rest position to `posEnd`) sets the power and slides the table cue back; letting go strikes with power
// steps = |travel fraction| x 50, truncated (0..50).

#include "base/math.h"
#include "engine/component.h"
#include "engine/object.h"

namespace verdalis {

class CueController;
class PlainAnimator;
class PlainSprite;

class ShotPowerScript : public Component {
public:
    Ref<CueController> cueScript;
    Ref<GameObject> cue;     // the handle; moves along y only
    Ref<GameObject> posEnd;  // bottom of the handle's travel
    Vec3 initialPos;
    float initYPos = 0;
    Ref<GameObject> cueMain;        // the table cue
    Ref<GameObject> cueMainMoveTo;  // marker behind the table cue on its axis
    Vec3 initMainCuePos, initMainCouPositionDetector;
    Ref<PlainSprite> shotColorIndicator;
    float initColor[4] = {1, 1, 1, 1};
    Ref<GameObject> mainObject;
    Ref<PlainAnimator> anim;
    bool mouseDown = false;
    bool deactivateDone = false;
    bool FinishPunch = true;

    void start() override;
    void update() override;
    void onPointerDown(const PointerEvent& ev) override;
    void onPointerUp(const PointerEvent& ev) override;

    void resetCue();
    void deactivate() { mouseDown = false; }
    void FinishPunchs() { FinishPunch = true; }
    void setIndicatorColor();
    // Handle travel as a fraction 0 (rest) .. 1 (posEnd).
    float pullFraction() const;
};

}  // namespace verdalis
