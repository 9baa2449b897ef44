#pragma once
// CushionCollider: cushion noses (line segments in the bed plane, world coordinates) carried by one object,
// whose tag ("bumper" on the match table) and layer the segments take. Segments face their left side when
// going from `from` to `to`.

#include <vector>

#include "engine/component.h"
#include "engine/physics/physics_types.h"

namespace verdalis {

class CushionCollider : public Component {
public:
    ~CushionCollider() override;

    // Adds a segment; tag and layer come from the object.
    physics::ColliderId addSegment(physics::CushionDesc desc);
    // Takes over a collider the world already holds (built by the match table).
    void adopt(physics::ColliderId id);
    const std::vector<physics::ColliderId>& segments() const { return segments_; }

    void onDestroy() override;

private:
    std::vector<physics::ColliderId> segments_;
};

// PocketTrigger: a pocket's drop zone, a vertical cylinder of `radius` around the object's x-y position;
// a ball's sphere enters it when their centres come closer than radius + the ball's radius. Tagged
// "Pot1".."Pot6" on the match table.
class PocketTrigger : public Component {
public:
    ~PocketTrigger() override;

    void create(float radius);
    void adopt(physics::ColliderId id);
    physics::ColliderId collider() const { return collider_; }

    void onDestroy() override;

private:
    physics::ColliderId collider_;
};

}  // namespace verdalis
