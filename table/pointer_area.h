#pragma once
// The region of an object that takes pointer presses: a circle or a box around the object's world position,
// in world units on the table plane. UI areas (slider, spin selector, buttons) win over world objects.

#include <cmath>
#include <optional>

#include "engine/component.h"
#include "engine/transform.h"

namespace verdalis {

class PointerArea : public Component {
public:
    enum class Shape { Circle, Box };

    Shape shape = Shape::Circle;
    float radius = 0.5f;        // Circle: world units
    Vec2 halfSize{0.5f, 0.5f};  // Box: world units, axis-aligned
    bool ui = false;

    std::optional<float> hitTest(const PointerEvent& ev) const override {
        Vec3 c = transform().position();
        float dx = ev.world.x - c.x, dy = ev.world.y - c.y;
        bool inside = shape == Shape::Circle ? dx * dx + dy * dy <= radius * radius
                                             : std::fabs(dx) <= halfSize.x && std::fabs(dy) <= halfSize.y;
        if (!inside) return std::nullopt;
        return c.z;
    }
    bool isUiElement() const override { return ui; }
};

}  // namespace verdalis
