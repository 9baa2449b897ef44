#include "table/dont_go_throught_things.h"

#include "engine/game_object.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/sphere_collider.h"

namespace verdalis {

void DontGoThroughtThings::awake() { TAG = gameObject().tag(); }

void DontGoThroughtThings::start() {
    myRigidbody = gameObject().getComponent<Rigidbody>();
    myCollider = gameObject().getComponent<SphereCollider>();
    radius = myCollider ? myCollider->worldRadius() : 0.0f;
    previousPosition = transform().position();
    // A sphere's bounding box has the same half-size on every axis: its radius.
    minimumExtent = radius;
    partialExtent = minimumExtent * (1.0f - skinWidth);
    sqrMinimumExtent = minimumExtent * minimumExtent;
}

void DontGoThroughtThings::fixedUpdate() {
    Vec3 now = transform().position();
    Vec3 m = now - previousPosition;
    PhysicsSystem* physics = PhysicsSystem::current();
    if (physics && m.sqrMagnitude() > sqrMinimumExtent) {
        float length = m.magnitude();
        auto hit = physics->sphereCast(previousPosition, radius, m / length, length, layerMask);
        if (hit && hit->tag != TAG) {
            if (!hit->collider) return;  // keeps previousPosition for the next step's check
            transform().setPosition(previousPosition + (m / length) * hit->distance);
        }
    }
    previousPosition = transform().position();
}

}  // namespace verdalis
