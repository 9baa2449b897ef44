#pragma once
// A fine-aim button beside the table: each press turns the cue a tenth of a degree, and held it keeps
// turning slowly, for the small corrections a swipe overshoots. Two of them, one each way, sit in the strip
// right of the table; they turn the cue only when the shooter may aim (CueController::aimTakesInput).

#include <string>

#include "engine/component.h"
#include "engine/object.h"
#include "engine/press_target.h"

namespace verdalis {

class CueController;

class FineAimButton : public Component, public PressTarget {
public:
    static constexpr float kStepDegrees = 0.1f;  // one press
    static constexpr float kHoldDelay = 0.35f;   // seconds held before it turns on its own
    static constexpr float kHoldRate = 1.5f;     // degrees a second while held after that
    float direction = 1;                         // +1 counter-clockwise, -1 clockwise
    std::string operation;                       // "fineAimLeft" / "fineAimRight"
    Ref<CueController> table;

    void onPointerDown(const PointerEvent& ev) override;
    void onPointerUp(const PointerEvent& ev) override;
    void update() override;

    const std::string& boundOperation() const override { return operation; }
    std::string shownLabel() const override { return {}; }
    bool acceptsPress() const override;

private:
    bool held_ = false;
    float heldFor_ = 0;
};

}  // namespace verdalis
