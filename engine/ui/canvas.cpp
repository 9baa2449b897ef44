#include "engine/ui/canvas.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/time.h"
#include "engine/ui/graphic.h"

namespace verdalis {
namespace {

std::vector<Canvas*>& registry() {
    static std::vector<Canvas*> canvases;
    return canvases;
}

struct OrderCache {
    std::uint64_t frame = ~0ull;
    bool rebuiltThisFrame = false;
    std::unordered_map<const GameObject*, int> order;
};

OrderCache& orderCache() {
    static OrderCache c;
    return c;
}

std::vector<Canvas*> sortedCanvases() {
    std::vector<Canvas*> v;
    for (Canvas* c : registry())
        if (c->alive() && c->isActiveAndEnabled()) v.push_back(c);
    std::stable_sort(v.begin(), v.end(),
                     [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    return v;
}

// Depth-first over the active UI tree, parents before children.
void visit(GameObject& go, const UiLayout& parent,
           const std::function<void(GameObject&, const UiLayout&)>& fn) {
    if (!go.alive() || !go.activeSelf()) return;
    UiRect* r = UiRect::of(go);
    UiLayout l = r ? (go.getComponent<Canvas>() ? r->layout() : r->layoutIn(parent)) : parent;
    fn(go, l);
    for (Transform* child : std::vector<Transform*>(go.transform().children()))
        visit(child->gameObject(), l, fn);
}

void rebuildOrder() {
    OrderCache& c = orderCache();
    c.order.clear();
    int n = 0;
    for (Canvas* canvas : sortedCanvases()) {
        visit(canvas->gameObject(), UiRect::screenLayout(),
              [&](GameObject& go, const UiLayout&) { c.order[&go] = n++; });
    }
}

}  // namespace

float Canvas::scale() {
    Engine* e = Engine::current();
    int h = e ? e->camera().screenHeight : int(kReferenceHeight);
    return h > 0 ? float(h) / kReferenceHeight : 1.0f;
}

Vec2 Canvas::sizeInUnits() {
    Engine* e = Engine::current();
    float aspect = e ? e->camera().aspect() : 16.0f / 9.0f;
    return {kReferenceHeight * aspect, kReferenceHeight};
}

void Canvas::awake() {
    if (std::find(registry().begin(), registry().end(), this) == registry().end()) registry().push_back(this);
    if (!UiRect::of(gameObject())) gameObject().addComponent<UiRect>();
}

void Canvas::onDestroy() { std::erase(registry(), this); }

const std::vector<Canvas*>& Canvas::all() { return registry(); }

int Canvas::drawOrder(const GameObject& go) {
    OrderCache& c = orderCache();
    std::uint64_t frame = Time::frameCount();
    if (c.frame != frame) {
        c.frame = frame;
        c.rebuiltThisFrame = false;
        rebuildOrder();
    }
    auto it = c.order.find(&go);
    if (it == c.order.end() && !c.rebuiltThisFrame) {
        // An object made during this frame: rebuild once, not once per miss.
        c.rebuiltThisFrame = true;
        rebuildOrder();
        it = c.order.find(&go);
    }
    return it == c.order.end() ? -1 : it->second;
}

void Canvas::drawAll(RenderContext& context) {
    for (Canvas* canvas : sortedCanvases()) {
        std::function<void(GameObject&, const UiLayout&, const Rect*)> walk =
            [&](GameObject& go, const UiLayout& parent, const Rect* clip) {
                if (!go.alive() || !go.activeSelf()) return;
                UiRect* r = UiRect::of(go);
                UiLayout l = r ? (go.getComponent<Canvas>() ? r->layout() : r->layoutIn(parent)) : parent;
                if (l.opacity > 0.001f) {
                    UiDrawContext dc{context.renderer, l};
                    for (Graphic* g : go.getComponents<Graphic>())
                        if (g->enabled()) g->drawUi(dc);
                }
                Rect childClip;
                const Rect* next = clip;
                if (r && r->clipChildren) {
                    childClip = l.rect;
                    if (clip) {
                        float x0 = std::max(clip->x, childClip.x), y0 = std::max(clip->y, childClip.y);
                        float x1 = std::min(clip->x + clip->w, childClip.x + childClip.w);
                        float y1 = std::min(clip->y + clip->h, childClip.y + childClip.h);
                        childClip = {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
                    }
                    next = &childClip;
                    context.renderer.setClip(next);
                }
                for (Transform* child : std::vector<Transform*>(go.transform().children()))
                    walk(child->gameObject(), l, next);
                if (next != clip) context.renderer.setClip(clip);
            };
        walk(canvas->gameObject(), UiRect::screenLayout(), nullptr);
    }
}

}  // namespace verdalis
