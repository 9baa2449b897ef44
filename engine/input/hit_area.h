#pragma once
// A world-space area that takes pointer presses for objects without a physics collider (the power slider's
// handle, the spin selector, a picture that acts as a button): a circle of `radius` or a box of `size`
// (world units, times the object's scale) around the object. The hit depth is the object's world z, so the
// nearer area wins; UI elements still come first.

#include <optional>

#include "base/math.h"
#include "engine/component.h"

namespace verdalis {

class HitArea : public Component {
public:
    enum class Shape { Circle, Box };
    HitArea() = default;
    explicit HitArea(float circleRadius) : radius(circleRadius) {}
    explicit HitArea(Vec2 boxSize) : shape(Shape::Box), size(boxSize) {}

    Shape shape = Shape::Circle;
    float radius = 0.5f;
    Vec2 size{1, 1};
    Vec2 offset{0, 0};  // from the object's position, world units

    std::optional<float> hitTest(const PointerEvent& ev) const override;
};

}  // namespace verdalis
