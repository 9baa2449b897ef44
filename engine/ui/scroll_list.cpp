#include "engine/ui/scroll_list.h"

#include <algorithm>
#include <cmath>

#include "engine/game_object.h"
#include "engine/input.h"
#include "engine/time.h"

namespace verdalis {

ScrollList* ScrollList::enclosing(const GameObject& go) {
    for (const Transform* t = &go.transform(); t; t = t->parent()) {
        if (auto* s = t->gameObject().getComponent<ScrollList>()) return s;
    }
    return nullptr;
}

void ScrollList::awake() {
    UiRect* r = UiRect::of(gameObject());
    if (!r) r = &gameObject().addComponent<UiRect>();
    r->raycastTarget = true;
    r->clipChildren = true;
}

float ScrollList::maxScroll() const {
    GameObject* c = content.get();
    UiRect* vr = UiRect::of(gameObject());
    UiRect* cr = c ? UiRect::of(*c) : nullptr;
    if (!vr || !cr) return 0;
    return std::max(0.0f, cr->size.y - vr->size.y);
}

void ScrollList::setScroll(float units) {
    scroll_ = std::clamp(units, 0.0f, maxScroll());
    apply();
}

void ScrollList::layout() {
    GameObject* c = content.get();
    if (!layoutChildren || !c) return;
    UiRect* cr = UiRect::of(*c);
    if (!cr) return;
    float y = padding;
    for (Transform* child : c->transform().children()) {
        GameObject& item = child->gameObject();
        if (!item.activeSelf()) continue;
        UiRect* ir = UiRect::of(item);
        if (!ir) continue;
        ir->anchor = {0.5f, 0.0f};
        ir->pivot = {0.5f, 0.0f};
        ir->setPosition({0, y});
        y += ir->size.y * child->localScale().y + spacing;
    }
    cr->size.y = std::max(y - spacing + padding, 0.0f);
}

void ScrollList::apply() {
    GameObject* c = content.get();
    if (!c) return;
    UiRect* cr = UiRect::of(*c);
    UiRect* vr = UiRect::of(gameObject());
    if (!cr || !vr) return;
    cr->anchor = {0.5f, 0.0f};
    cr->pivot = {0.5f, 0.0f};
    cr->size.x = vr->size.x;
    cr->setPosition({0, -scroll_});
}

void ScrollList::update() {
    layout();
    Input& in = Input::get();
    UiRect* vr = UiRect::of(gameObject());
    if (in.scrollDelta() != 0 && vr && vr->screenRect().contains(in.pointerScreen())) {
        scroll_ -= in.scrollDelta() * wheelStep;
        velocity_ = 0;
    }
    if (!dragging_ && velocity_ != 0) {
        float dt = Time::unscaledDeltaTime();
        scroll_ += velocity_ * dt;
        velocity_ *= std::pow(deceleration, dt);
        if (std::fabs(velocity_) < 5) velocity_ = 0;
    }
    float clamped = std::clamp(scroll_, 0.0f, maxScroll());
    if (clamped != scroll_) velocity_ = 0;
    scroll_ = clamped;
    apply();
}

void ScrollList::beginDrag(const PointerEvent& ev) {
    dragging_ = true;
    dragMoved_ = false;
    pressY_ = lastY_ = ev.screen.y;
    pressScroll_ = scroll_;
    velocity_ = 0;
}

void ScrollList::drag(const PointerEvent& ev) {
    if (!dragging_) return;
    if (std::fabs(ev.screen.y - pressY_) > kDragThresholdPixels) dragMoved_ = true;
    if (!dragMoved_) return;
    float unitsPerPixel = 1.0f / std::max(UiRect::of(gameObject())->layout().scaleY, 1e-3f);
    setScroll(pressScroll_ - (ev.screen.y - pressY_) * unitsPerPixel);
    float dt = std::max(Time::unscaledDeltaTime(), 1e-3f);
    velocity_ = -(ev.screen.y - lastY_) * unitsPerPixel / dt;
    lastY_ = ev.screen.y;
}

void ScrollList::endDrag(const PointerEvent&) {
    dragging_ = false;
    if (!dragMoved_) velocity_ = 0;
}

}  // namespace verdalis
