#include "engine/ui/ui_rect.h"

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/scroll_list.h"

namespace verdalis {

UiRect* UiRect::of(const GameObject& go) { return go.getComponent<UiRect>(); }

UiLayout UiRect::screenLayout() {
    UiLayout l;
    const Camera& cam = Engine::current()->camera();
    float s = Canvas::scale();
    l.rect = {0, 0, float(cam.screenWidth), float(cam.screenHeight)};
    l.scaleX = l.scaleY = s;
    return l;
}

UiLayout UiRect::layoutIn(const UiLayout& parent) const {
    UiLayout l;
    Vec3 ls = transform().localScale();
    Vec3 lp = transform().localPosition();
    l.scaleX = parent.scaleX * ls.x;
    l.scaleY = parent.scaleY * ls.y;
    l.opacity = parent.opacity * opacity;
    l.interactable = parent.interactable && interactable;
    const Rect& p = parent.rect;
    if (stretch) {
        float mx = margin * parent.scaleX, my = margin * parent.scaleY;
        float w = (p.w - 2 * mx) * ls.x, h = (p.h - 2 * my) * ls.y;
        Vec2 c{p.x + p.w * 0.5f + lp.x * parent.scaleX, p.y + p.h * 0.5f + lp.y * parent.scaleY};
        l.rect = {c.x - w * 0.5f, c.y - h * 0.5f, w, h};
        return l;
    }
    Vec2 at{p.x + anchor.x * p.w + lp.x * parent.scaleX, p.y + anchor.y * p.h + lp.y * parent.scaleY};
    float w = size.x * l.scaleX, h = size.y * l.scaleY;
    l.rect = {at.x - pivot.x * w, at.y - pivot.y * h, w, h};
    return l;
}

UiLayout UiRect::layout() const {
    if (gameObject().getComponent<Canvas>()) {
        UiLayout l = screenLayout();
        l.opacity = opacity;
        l.interactable = interactable;
        return l;
    }
    Transform* parent = transform().parent();
    UiRect* parentRect = parent ? UiRect::of(parent->gameObject()) : nullptr;
    return layoutIn(parentRect ? parentRect->layout() : screenLayout());
}

void UiRect::setPosition(Vec2 p) {
    Vec3 lp = transform().localPosition();
    transform().setLocalPosition({p.x, p.y, lp.z});
}

Vec2 UiRect::position() const {
    Vec3 lp = transform().localPosition();
    return {lp.x, lp.y};
}

std::optional<float> UiRect::hitTest(const PointerEvent& ev) const {
    if (!raycastTarget) return std::nullopt;
    UiLayout l = layout();
    if (l.opacity <= 0.001f || !l.rect.contains(ev.screen)) return std::nullopt;
    for (Transform* t = transform().parent(); t; t = t->parent()) {
        UiRect* r = UiRect::of(t->gameObject());
        if (r && r->clipChildren && !r->screenRect().contains(ev.screen)) return std::nullopt;
    }
    int order = Canvas::drawOrder(gameObject());
    if (order < 0) return std::nullopt;
    return -float(order);
}

namespace {
ScrollList* itemList(const GameObject& go) {
    if (go.getComponent<ScrollList>()) return nullptr;  // the list gets the event itself
    return ScrollList::enclosing(go);
}
}  // namespace

void UiRect::onPointerDown(const PointerEvent& ev) {
    if (ScrollList* s = itemList(gameObject())) s->beginDrag(ev);
}
void UiRect::onPointerDrag(const PointerEvent& ev) {
    if (ScrollList* s = itemList(gameObject())) s->drag(ev);
}
void UiRect::onPointerUp(const PointerEvent& ev) {
    if (ScrollList* s = itemList(gameObject())) s->endDrag(ev);
}

}  // namespace verdalis
