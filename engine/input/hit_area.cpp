#include "engine/input/hit_area.h"

#include <cmath>

#include "engine/events.h"
#include "engine/game_object.h"

namespace verdalis {

std::optional<float> HitArea::hitTest(const PointerEvent& ev) const {
    const Transform& t = transform();
    Vec3 p = t.position();
    Vec3 s = t.lossyScale();
    float dx = ev.world.x - (p.x + offset.x), dy = ev.world.y - (p.y + offset.y);
    bool inside;
    if (shape == Shape::Circle) {
        float r = radius * std::fabs(s.x);
        inside = dx * dx + dy * dy <= r * r;
    } else {
        // The box turns with the object about z.
        Vec3 local = t.rotation().conjugate().rotate({dx, dy, 0});
        inside = std::fabs(local.x) <= size.x * 0.5f * std::fabs(s.x) &&
                 std::fabs(local.y) <= size.y * 0.5f * std::fabs(s.y);
    }
    if (!inside) return std::nullopt;
    return p.z;
}

}  // namespace verdalis
