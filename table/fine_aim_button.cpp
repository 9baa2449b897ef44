#include "table/fine_aim_button.h"

#include "engine/game_object.h"
#include "engine/input.h"
#include "engine/time.h"
#include "table/cue_controller.h"

namespace verdalis {

void FineAimButton::onPointerDown(const PointerEvent&) {
    CueController* cc = table.get();
    if (!cc || !cc->aimTakesInput()) return;
    held_ = true;
    heldFor_ = 0;
    cc->turnCueBy(direction * kStepDegrees);
}

void FineAimButton::onPointerUp(const PointerEvent&) { held_ = false; }

void FineAimButton::update() {
    if (!held_) return;
    CueController* cc = table.get();
    if (!cc || !cc->aimTakesInput() || !Input::get().pointerHeld()) {
        held_ = false;
        return;
    }
    float dt = Time::deltaTime();
    heldFor_ += dt;
    if (heldFor_ > kHoldDelay) cc->turnCueBy(direction * kHoldRate * dt);
}

bool FineAimButton::acceptsPress() const {
    const CueController* cc = table.get();
    return gameObject().activeInHierarchy() && cc && cc->aimTakesInput();
}

}  // namespace verdalis
