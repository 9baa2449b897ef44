#pragma once
// A polyline drawn as a thick anti-aliased strip: each point carries the width and colour interpolated
// between the start and end values; corners are mitred (the mitre is capped at twice the width, so a sharp
// turn does not spike). Points are world positions, or local to the object when useWorldSpace is false.

#include <vector>

#include "engine/render/renderable.h"

namespace verdalis {

class LineRenderer : public Renderable {
public:
    std::vector<Vec3> positions;
    float startWidth = 0.05f;  // world units
    float endWidth = 0.05f;
    Color startColor = Color::white();
    Color endColor = Color::white();
    bool loop = false;  // joins the last point back to the first
    bool useWorldSpace = true;

    int positionCount() const { return int(positions.size()); }
    void setPositionCount(int count) { positions.resize(std::size_t(std::max(0, count))); }
    void setPosition(int index, Vec3 p);
    Vec3 getPosition(int index) const;
    void setWidth(float width) { startWidth = endWidth = width; }
    void setColor(Color c) { startColor = endColor = c; }
    // Fills segments + 1 points on a circle of `radius` in the object's own space (point i at angle
    // startDegrees + i × 360 / segments, measured from +y towards +x) and draws them locally.
    void setCircle(float radius, int segments, float startDegrees = 0);
    // The world position of point i (after the object's transform when the points are local).
    Vec3 worldPoint(int index) const;

    void draw(RenderContext& context) override;
    // The nearest world z of the points (smaller is nearer), so guide lines above the cloth sort on top.
    float depth() const override;
};

// Geometry of an anti-aliased strip through `points` (screen pixels): a solid core with a one-pixel feather
// on each side. Widths in pixels per point; strips thinner than a pixel fade instead of vanishing.
struct StripGeometry {
    std::vector<Vertex> vertices;
    std::vector<int> indices;
};
StripGeometry buildLineStrip(const std::vector<Vec2>& points, const std::vector<float>& widths,
                             const std::vector<Color>& colors, bool loop);

}  // namespace verdalis
