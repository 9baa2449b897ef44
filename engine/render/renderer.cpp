/*
 * Renderer code that needs no graphics library: a quad split into two indexed triangles, a code
 * point count, and text measuring by a fixed advance built on that count.
 */
#include "engine/render/renderer.h"

#include <algorithm>
#include <cmath>

namespace verdalis {

void Renderer::drawQuad(const Picture* picture, const Vec2 corners[4], Color color, Vec2 uvMin, Vec2 uvMax) {
    Vertex v[4] = {{corners[0], color, {uvMin.x, uvMin.y}},
                   {corners[1], color, {uvMax.x, uvMin.y}},
                   {corners[2], color, {uvMax.x, uvMax.y}},
                   {corners[3], color, {uvMin.x, uvMax.y}}};
    static const int kIndices[6] = {0, 1, 2, 0, 2, 3};
    // The size the whole picture would have: an edge 100 pixels long showing u from 0 to 0.5 gives
    // 200. The 1e-3 floor avoids dividing by zero when the uv range is empty.
    Vec2 covered{(corners[1] - corners[0]).length() / std::max(std::fabs(uvMax.x - uvMin.x), 1e-3f),
                 (corners[3] - corners[0]).length() / std::max(std::fabs(uvMax.y - uvMin.y), 1e-3f)};
    drawTriangles(picture, covered, v, 4, kIndices, 6);
}

std::size_t utf8Length(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

Vec2 NullRenderer::measureText(std::string_view text, const TextStyle& style) {
    return {0.6f * style.pixelSize * float(utf8Length(text)), 1.2f * style.pixelSize};
}

}  // namespace verdalis
