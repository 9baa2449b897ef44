#include "engine/ui/image.h"

#include <algorithm>
#include <cmath>

#include "engine/game_object.h"

namespace verdalis {

void Graphic::awake() {
    if (!UiRect::of(gameObject())) gameObject().addComponent<UiRect>();
}

void Image::awake() {
    Graphic::awake();
    rect()->raycastTarget = true;
}

void Image::drawUi(UiDrawContext& context) {
    Color base = color * stateTint;
    Color c = base.withAlpha(base.a * context.layout.opacity);
    if (c.a <= 0.0f) return;
    Rect r = context.layout.rect;
    if (preserveAspect && picture) {
        float a = picture->aspect();
        if (r.w / std::max(r.h, 1e-3f) > a) {
            float w = r.h * a;
            r = {r.x + (r.w - w) * 0.5f, r.y, w, r.h};
        } else {
            float h = r.w / a;
            r = {r.x, r.y + (r.h - h) * 0.5f, r.w, h};
        }
    }
    Vec2 covered{r.w, r.h};
    float amount = std::clamp(fillAmount, 0.0f, 1.0f);
    if (fillMethod == FillMethod::Radial360) {
        std::vector<Vec2> poly = radialFillPolygon(amount, fillClockwise);
        if (poly.size() < 3) return;
        std::vector<Vertex> v;
        std::vector<int> idx;
        for (Vec2 p : poly) v.push_back({{r.x + p.x * r.w, r.y + p.y * r.h}, c, p});
        for (int i = 1; i + 1 < int(v.size()); ++i) idx.insert(idx.end(), {0, i, i + 1});
        context.renderer.drawTriangles(picture.get(), covered, v.data(), int(v.size()), idx.data(),
                                       int(idx.size()));
        return;
    }
    Vec2 uvMin{0, 0}, uvMax{1, 1};
    Rect d = r;
    if (fillMethod == FillMethod::Horizontal) {
        if (amount <= 0) return;
        d.w = r.w * amount;
        uvMax.x = amount;
    } else if (fillMethod == FillMethod::Vertical) {
        if (amount <= 0) return;
        d.h = r.h * amount;
        d.y = r.y + r.h - d.h;
        uvMin.y = 1 - amount;
    }
    Vec2 corners[4] = {{d.x, d.y}, {d.x + d.w, d.y}, {d.x + d.w, d.y + d.h}, {d.x, d.y + d.h}};
    context.renderer.drawQuad(picture.get(), corners, c, uvMin, uvMax);
}

}  // namespace verdalis
