#include "engine/render/sprite_renderer.h"

#include "engine/game_object.h"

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
    if (color.a <= 0.0f) return;
    Vec2 corners[4];
    screenCorners(context.camera, corners);
    Vec2 uvMin{flipX ? 1.0f : 0.0f, flipY ? 1.0f : 0.0f};
    Vec2 uvMax{flipX ? 0.0f : 1.0f, flipY ? 0.0f : 1.0f};
    context.renderer.drawQuad(picture.get(), corners, color, uvMin, uvMax);
}

}  // namespace verdalis
