#pragma once
// An on/off switch (the terms check box): a click flips isOn, shows or hides `checkmark` and calls
// onValueChanged with the new value. setIsOn changes the value without a person's click (and also notifies).

#include "engine/component.h"
#include "engine/object.h"
#include "engine/ui/ui_event.h"
#include "engine/ui/ui_rect.h"

namespace verdalis {

class Toggle : public Component {
public:
    bool interactable = true;
    Ref<GameObject> checkmark;
    UiEvent<bool> onValueChanged;

    bool isOn() const { return isOn_; }
    void setIsOn(bool on);

    void awake() override;
    void onPointerClick(const PointerEvent&) override;

private:
    bool isOn_ = false;
};

}  // namespace verdalis
