#include "engine/render/line_renderer.h"

#include <algorithm>
#include <cmath>

#include "engine/game_object.h"

namespace verdalis {
namespace {

Vec2 normalOf(Vec2 a, Vec2 b) {
    Vec2 d = b - a;
    float len = d.length();
    if (len < 1e-6f) return {0, 0};
    return {-d.y / len, d.x / len};
}

}  // namespace

void LineRenderer::setPosition(int index, Vec3 p) {
    if (index < 0) return;
    if (std::size_t(index) >= positions.size()) positions.resize(std::size_t(index) + 1);
    positions[std::size_t(index)] = p;
}

Vec3 LineRenderer::getPosition(int index) const {
    return index >= 0 && std::size_t(index) < positions.size() ? positions[std::size_t(index)] : Vec3{};
}

void LineRenderer::setCircle(float radius, int segments, float startDegrees) {
    segments = std::max(3, segments);
    useWorldSpace = false;
    positions.clear();
    for (int i = 0; i <= segments; ++i) {
        float a = (startDegrees + float(i) * 360.0f / float(segments)) * kDeg2Rad;
        positions.push_back({std::sin(a) * radius, std::cos(a) * radius, 0});
    }
}

Vec3 LineRenderer::worldPoint(int index) const {
    Vec3 p = getPosition(index);
    return useWorldSpace ? p : transform().transformPoint(p);
}

float LineRenderer::depth() const {
    if (positions.empty()) return transform().position().z;
    float z = worldPoint(0).z;
    for (int i = 1; i < positionCount(); ++i) z = std::min(z, worldPoint(i).z);
    return z;
}

void LineRenderer::draw(RenderContext& context) {
    int n = positionCount();
    if (n < 2) return;
    std::vector<Vec2> pts;
    std::vector<float> widths;
    std::vector<Color> colors;
    float ppu = context.camera.pixelsPerUnit();
    float scale = useWorldSpace ? 1.0f : transform().lossyScale().x;
    for (int i = 0; i < n; ++i) {
        float t = n > 1 ? float(i) / float(n - 1) : 0.0f;
        pts.push_back(context.camera.worldToScreen(worldPoint(i)));
        widths.push_back((startWidth + (endWidth - startWidth) * t) * ppu * scale);
        Color c = Color::lerp(startColor, endColor, t);
        colors.push_back(c.withAlpha(c.a * opacity));
    }
    StripGeometry g = buildLineStrip(pts, widths, colors, loop);
    if (g.indices.empty()) return;
    context.renderer.drawTriangles(nullptr, {}, g.vertices.data(), int(g.vertices.size()), g.indices.data(),
                                   int(g.indices.size()));
}

StripGeometry buildLineStrip(const std::vector<Vec2>& inPoints, const std::vector<float>& widths,
                             const std::vector<Color>& colors, bool loop) {
    StripGeometry g;
    // Drop repeated points: they have no direction.
    std::vector<std::size_t> keep;
    for (std::size_t i = 0; i < inPoints.size(); ++i) {
        if (keep.empty() || (inPoints[i] - inPoints[keep.back()]).length() > 1e-3f) keep.push_back(i);
    }
    if (loop && keep.size() > 2 && (inPoints[keep.front()] - inPoints[keep.back()]).length() <= 1e-3f)
        keep.pop_back();
    std::size_t n = keep.size();
    if (n < 2) return g;
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t i = keep[k];
        Vec2 p = inPoints[i];
        bool hasPrev = k > 0 || loop, hasNext = k + 1 < n || loop;
        Vec2 prev = inPoints[keep[(k + n - 1) % n]], next = inPoints[keep[(k + 1) % n]];
        Vec2 n0 = hasPrev ? normalOf(prev, p) : normalOf(p, next);
        Vec2 n1 = hasNext ? normalOf(p, next) : n0;
        Vec2 m = n0 + n1;
        float ml = m.length();
        Vec2 miter = ml > 1e-4f ? m * (1.0f / ml) : n0;
        float cosHalf = miter.x * n0.x + miter.y * n0.y;
        float miterScale = std::min(1.0f / std::max(cosHalf, 0.5f), 2.0f);
        float w = std::max(widths[i], 0.0f);
        Color c = colors[i];
        if (w < 1.0f) c.a *= w;  // thinner than a pixel: fade
        float core = std::max(w * 0.5f - 0.5f, 0.0f);
        float outer = std::max(w * 0.5f, 0.5f) + 0.5f;
        Color edge = c.withAlpha(0);
        Vec2 dCore = miter * (core * miterScale), dOuter = miter * (outer * miterScale);
        g.vertices.push_back({p + dOuter, edge, {}});
        g.vertices.push_back({p + dCore, c, {}});
        g.vertices.push_back({p - dCore, c, {}});
        g.vertices.push_back({p - dOuter, edge, {}});
    }
    std::size_t segments = loop ? n : n - 1;
    for (std::size_t s = 0; s < segments; ++s) {
        int a = int(s * 4), b = int(((s + 1) % n) * 4);
        for (int lane = 0; lane < 3; ++lane) {
            int a0 = a + lane, a1 = a + lane + 1, b0 = b + lane, b1 = b + lane + 1;
            g.indices.insert(g.indices.end(), {a0, b0, b1, a0, b1, a1});
        }
    }
    return g;
}

}  // namespace verdalis
