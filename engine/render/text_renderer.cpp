/*
 * Draws one label by measuring it at its on-screen pixel size, then aligning that box on the
 * projected position, shadow first so the text covers it.
 */
#include "engine/render/text_renderer.h"

#include <algorithm>

#include "engine/game_object.h"

namespace verdalis {

void TextRenderer::draw(RenderContext& context) {
    Color color = this->color.withAlpha(this->color.a * opacity);
    if (text.empty() || color.a <= 0) return;
    float px = std::max(4.0f, size * context.camera.pixelsPerUnit() * transform().lossyScale().y);
    TextStyle style{px, bold};
    Vec2 extent = context.renderer.measureText(text, style);
    Vec2 at = context.camera.worldToScreen(transform().position());
    float x = align == Align::Left ? at.x : align == Align::Right ? at.x - extent.x : at.x - extent.x * 0.5f;
    float y = at.y - extent.y * 0.5f;
    if (shadow.a > 0) {
        // The offset grows with the text: 3 pixels at px 50, and the 1-pixel floor below about px
        // 17.
        float off = std::max(1.0f, px * 0.06f);
        context.renderer.drawText(text, style, {x + off, y + off}, shadow.withAlpha(shadow.a * color.a));
    }
    context.renderer.drawText(text, style, {x, y}, color);
}

}  // namespace verdalis
