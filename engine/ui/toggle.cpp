#include "engine/ui/toggle.h"

#include "engine/game_object.h"

namespace verdalis {

void Toggle::awake() {
    UiRect* r = UiRect::of(gameObject());
    if (!r) r = &gameObject().addComponent<UiRect>();
    r->raycastTarget = true;
    if (GameObject* c = checkmark.get()) c->setActive(isOn_);
}

void Toggle::setIsOn(bool on) {
    bool changed = on != isOn_;
    isOn_ = on;
    if (GameObject* c = checkmark.get()) c->setActive(on);
    if (changed) onValueChanged.invoke(on);
}

void Toggle::onPointerClick(const PointerEvent&) {
    if (interactable) setIsOn(!isOn_);
}

}  // namespace verdalis
