/*
 * Turns a drag on the spin selector into the cue controller's spin values. A press records the
 * reference positions, each pointer move shifts both circles and recomputes the spin, and release
 * closes the selector. Presses and moves count only on the device whose turn it is to shoot, as
 * told by isServer; the other device just shows the marker it receives.
 */
#include "table/spin_controller.h"

#include <cmath>

#include "engine/game_object.h"
#include "match/game_manager.h"
#include "match/match_events.h"
#include "match/plain_display.h"
#include "table/cue_controller.h"
#include "table/pointer_area.h"

namespace verdalis {
namespace {
CueController* tableController() {
    GameObject* ball = GameObject::findAny("WhiteBall");
    return ball ? ball->getComponent<CueController>() : nullptr;
}
}  // namespace

void SpinController::start() {
    if (!anim) anim = gameObject().getComponent<PlainAnimator>();
    if (!cueControllerScript) cueControllerScript = tableController();
    if (GameObject* c2 = circle2.get()) initialPosStart = c2->transform().localPosition();
    if (GameObject* c1 = circle1.get()) localPosInit = c1->transform().localPosition();
    if (GameObject* rect = blackRect.get()) {
        rectCollider = rect->getComponent<PointerArea>();
        anim2 = rect->getComponent<PlainAnimator>();
    }
}

// The two flags last for different times. hideController clears firstTouchDone, so the
// displacement origin is read afresh at the next opening, while fT stays set and centerStart keeps
// the centre from the very first press.
void SpinController::onPointerDown(const PointerEvent&) {
    CueController* cc = cueControllerScript.get();
    GameObject* c1 = circle1.get();
    GameObject* c2 = circle2.get();
    if (!cc || !cc->isServer || !c1 || !c2) return;
    if (!firstTouchDone) {
        initialPos = c1->transform().position();
        initialPosCircle2 = c2->transform().localPosition();
        firstTouchDone = true;
    }
    if (!fT) {
        centerStart = c1->transform().position();
        fT = true;
    }
    mouseDown = true;
}

void SpinController::onPointerOver(const PointerEvent& ev) {
    CueController* cc = cueControllerScript.get();
    GameObject* c1 = circle1.get();
    GameObject* c2 = circle2.get();
    if (!mouseDown || !cc || !cc->isServer || !c1 || !c2 || !centerStart) return;
    Vec3 p{ev.world.x, ev.world.y, c1->transform().position().z};
    float dx = p.x - centerStart->x, dy = p.y - centerStart->y;
    float len = std::sqrt(dx * dx + dy * dy);
    // Beyond the limit the marker stays on the rim in the drag's direction: a drag of (3.3, 0) is
    // scaled by 1.65 / 3.3 and ends at (1.65, 0).
    if (len > kMaxOffset) {
        p.x = centerStart->x + dx / len * kMaxOffset;
        p.y = centerStart->y + dy / len * kMaxOffset;
    }
    c1->transform().setPosition(p);
    Vec3 local = c2->transform().localPosition();
    c2->transform().setLocalPosition(
        {initialPosCircle2.x + (p.x - initialPos.x), initialPosCircle2.y + (p.y - initialPos.y), local.z});
    if (!GameManager::Instance().offlineMode)
        raiseMatchEvent(MatchEvent::SpinMarker, protocol::Value(c2->transform().localPosition()));
    Vec3 d = c2->transform().localPosition() - initialPosStart;
    // Both signs are flipped: an offset of 1.65 to the right gives a side value of -0.0825.
    cc->trickShotSide = -d.x * kOffsetPerUnit;
    cc->trickShotHeight = -d.y * kOffsetPerUnit;
    Vec3 u{std::cos(cc->aimAngle() * kDeg2Rad), std::sin(cc->aimAngle() * kDeg2Rad), 0};
    cc->trickShotAdd = cc->spinOffsetFor(u);
}

void SpinController::onPointerUp(const PointerEvent&) { hideController(); }

// Does nothing once spinShowed is off, so a repeated call does not replay the fade.
void SpinController::hideController() {
    CueController* cc = cueControllerScript.get();
    if (!cc || !cc->spinShowed) return;
    firstTouchDone = false;
    mouseDown = false;
    cc->spinShowed = false;
    if (PlainAnimator* a = anim.get()) a->play("CueSpinFadeOut");
    if (PlainAnimator* a = anim2.get()) a->play("ChangeAlphaBackwards");
    if (PointerArea* rect = rectCollider.get()) rect->setEnabled(false);
    // The faded selector takes no presses until it is opened again.
    if (auto* area = gameObject().getComponent<PointerArea>()) area->setEnabled(false);
}

// Puts the marker and the spin values back together; moving the circles alone would leave the old
// spin on the next shot.
void SpinController::resetPositions() {
    if (GameObject* c1 = circle1.get()) c1->transform().setLocalPosition(localPosInit);
    if (GameObject* c2 = circle2.get()) c2->transform().setLocalPosition(initialPosStart);
    if (CueController* cc = cueControllerScript.get()) {
        cc->trickShotAdd = {};
        cc->trickShotSide = cc->trickShotHeight = 0;
    }
}

// Moves the picture only. The position is the sender's circle2 in local space, and the spin values
// here stay untouched.
void SpinController::changePositionOpponent(Vec3 pos) {
    if (GameObject* c2 = circle2.get()) c2->transform().setLocalPosition(pos);
    if (GameObject* c1 = circle1.get()) c1->transform().setLocalPosition(pos);
}

}  // namespace verdalis
