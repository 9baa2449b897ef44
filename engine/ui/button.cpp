#include "engine/ui/button.h"

#include "engine/game_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/scroll_list.h"

namespace verdalis {

void Button::awake() {
    UiRect* r = UiRect::of(gameObject());
    if (!r) r = &gameObject().addComponent<UiRect>();
    r->raycastTarget = true;
    if (!target) target.reset(gameObject().getComponent<Graphic>());
}

void Button::lateUpdate() {
    Graphic* g = target.get();
    if (!g) return;
    g->stateTint = !interactable ? disabledColor : pressed_ ? pressedColor : normalColor;
}

void Button::onDisable() {
    pressed_ = false;
    if (Graphic* g = target.get()) g->stateTint = normalColor;
}

void Button::onPointerDown(const PointerEvent&) {
    const UiRect* r = UiRect::of(gameObject());
    pressed_ = interactable && (!r || r->layout().interactable);
}
void Button::onPointerUp(const PointerEvent&) { pressed_ = false; }

void Button::onPointerClick(const PointerEvent&) {
    if (ScrollList* list = ScrollList::enclosing(gameObject()); list && list->dragMoved()) return;
    click();
}

std::string Button::shownLabel() const {
    const Text* t = label.get();
    return t ? t->text : std::string();
}

bool Button::acceptsPress() const {
    if (!interactable || !isActiveAndEnabled()) return false;
    const UiRect* r = UiRect::of(gameObject());
    if (!r) return false;
    const UiLayout l = r->layout();
    return l.opacity > 0.001f && l.interactable && Canvas::drawOrder(gameObject()) >= 0;
}

void Button::click() {
    if (!interactable || !isActiveAndEnabled()) return;
    if (const UiRect* r = UiRect::of(gameObject()); r && !r->layout().interactable) return;
    onClick.invoke();
}

}  // namespace verdalis
