#pragma once
// SpinController: the spin selector ("cueSpinBallBig"), a picture of the cue ball on which the shooter drags
// a marker. The marker's offset from the selector's centre, up to 1.65 units, sets where the cue meets the
// ball: a sideways drag moves the contact point across the aim (left drag, left of the ball's centre as the
// shot runs), a vertical drag above or below the centre as the camera sees it. Offset / 20 in world units.

#include <optional>

#include "base/math.h"
#include "engine/component.h"
#include "engine/object.h"

namespace verdalis {

class CueController;
class PlainAnimator;
class PointerArea;

class SpinController : public Component {
public:
    static constexpr float kMaxOffset = 1.65f;
    static constexpr float kOffsetPerUnit = 1.0f / 20.0f;

    Ref<GameObject> circle1;  // the dragged marker
    Ref<GameObject> circle2;  // repeats circle1's displacement in its own space; its offset is the spin
    bool mouseDown = false;
    bool firstTouchDone = false;
    bool fT = false;
    Vec3 initialPos, initialPosCircle2, initialPosStart, localPosInit;
    std::optional<Vec3> centerStart;
    Ref<CueController> cueControllerScript;
    Ref<GameObject> blackRect;
    Ref<PlainAnimator> anim2;
    Ref<PointerArea> rectCollider;
    Ref<PlainAnimator> anim;

    void start() override;
    void onPointerDown(const PointerEvent& ev) override;
    void onPointerOver(const PointerEvent& ev) override;
    void onPointerUp(const PointerEvent& ev) override;

    void hideController();
    void resetPositions();
    void changePositionOpponent(Vec3 pos);
};

}  // namespace verdalis
