#pragma once
// DontGoThroughtThings: a guard for a fast body against passing through thin colliders. Each physics step,
// when the body has moved further than its smallest extent since the last step, a sphere of its radius is
// cast along that move; a solid collider (other than one with the body's own tag) in the way puts the body
// back where it would have touched it. The billiards world finds every contact at its time of impact, so the
// match scene carries none of these; a scene may.

#include <cstdint>
#include <string>

#include "base/math.h"
#include "engine/component.h"
#include "engine/object.h"

namespace verdalis {

class Rigidbody;
class SphereCollider;

class DontGoThroughtThings : public Component {
public:
    std::uint32_t layerMask = 0xffffffffu;
    float skinWidth = 0.1f;
    float minimumExtent = 0;
    float partialExtent = 0;
    float sqrMinimumExtent = 0;
    Vec3 previousPosition;
    Ref<Rigidbody> myRigidbody;
    Ref<SphereCollider> myCollider;
    float radius = 0;
    std::string TAG;

    void awake() override;
    void start() override;
    void fixedUpdate() override;
};

}  // namespace verdalis
