#include "engine/render/sprite_renderer.h"

#include <algorithm>
#include <cmath>

#include "engine/game_object.h"
#include "engine/render/radial_fill.h"

namespace verdalis {

void SpriteRenderer::screenCorners(const Camera& camera, Vec2 out[4]) const {
    const Transform& t = transform();
    Vec3 scale = t.lossyScale();
    Quat rot = t.rotation();
    Vec3 pos = t.position();
    float w = size.x * scale.x, h = size.y * scale.y;
    // Local corners with y up (world), top-left first.
    float left = -pivot.x * w, right = (1 - pivot.x) * w;
    float top = pivot.y * h, bottom = -(1 - pivot.y) * h;
    Vec3 local[4] = {{left, top, 0}, {right, top, 0}, {right, bottom, 0}, {left, bottom, 0}};
    for (int i = 0; i < 4; ++i) out[i] = camera.worldToScreen(pos + rot.rotate(local[i]));
}

void SpriteRenderer::draw(RenderContext& context) {
    Color color = this->color.withAlpha(this->color.a * opacity);
    if (color.a <= 0.0f) return;
    Vec2 corners[4];
    screenCorners(context.camera, corners);
    if (radialFill < 1.0f) {
        // The sweep moves in steps of kRadialFillSteps a turn (3°, two or three pixels of a clock's rim): a
        // clock ring running down changes the picture a few times a second, not at every frame, so a still
        // screen with a running clock is redrawn only that often.
        float shown = std::min(1.0f, std::ceil(radialFill * kRadialFillSteps) / kRadialFillSteps);
        std::vector<Vec2> poly = radialFillPolygon(shown, true);
        if (poly.size() < 3) return;
        // Bilinear map of the unit square onto the (possibly turned) corners.
        auto mapTo = [&](Vec2 p) {
            Vec2 top = corners[0] + (corners[1] - corners[0]) * p.x;
            Vec2 bottom = corners[3] + (corners[2] - corners[3]) * p.x;
            return top + (bottom - top) * p.y;
        };
        std::vector<Vertex> v;
        std::vector<int> idx;
        for (Vec2 p : poly) v.push_back({mapTo(p), color, p});
        for (int i = 1; i + 1 < int(v.size()); ++i) idx.insert(idx.end(), {0, i, i + 1});
        Vec2 covered{(corners[1] - corners[0]).length(), (corners[3] - corners[0]).length()};
        context.renderer.drawTriangles(picture.get(), covered, v.data(), int(v.size()), idx.data(),
                                       int(idx.size()));
        return;
    }
    Vec2 uvMin{flipX ? 1.0f : 0.0f, flipY ? 1.0f : 0.0f};
    Vec2 uvMax{flipX ? 0.0f : 1.0f, flipY ? 0.0f : 1.0f};
    context.renderer.drawQuad(picture.get(), corners, color, uvMin, uvMax);
}

}  // namespace verdalis
