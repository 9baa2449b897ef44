#include "engine/physics/cushion_collider.h"

#include "engine/game_object.h"
#include "engine/physics/physics_system.h"

namespace verdalis {

CushionCollider::~CushionCollider() = default;

physics::ColliderId CushionCollider::addSegment(physics::CushionDesc desc) {
    PhysicsSystem* sys = PhysicsSystem::current();
    if (!sys) return {};
    desc.tag = gameObject().tag();
    desc.layer = gameObject().layer();
    physics::ColliderId id = sys->world().addCushion(desc);
    adopt(id);
    return id;
}

void CushionCollider::adopt(physics::ColliderId id) {
    PhysicsSystem* sys = PhysicsSystem::current();
    if (!sys || !sys->world().valid(id)) return;
    segments_.push_back(id);
    sys->registerCollider(id, gameObject(), *this);
}

void CushionCollider::onDestroy() {
    if (PhysicsSystem* sys = PhysicsSystem::current()) {
        for (physics::ColliderId id : segments_) {
            sys->unregisterCollider(id);
            sys->world().destroyCollider(id);
        }
    }
    segments_.clear();
}

PocketTrigger::~PocketTrigger() = default;

void PocketTrigger::create(float radius) {
    PhysicsSystem* sys = PhysicsSystem::current();
    if (!sys) return;
    physics::PocketDesc desc;
    desc.centre = physics::DVec3(transform().position());
    desc.radius = radius;
    desc.tag = gameObject().tag();
    desc.layer = gameObject().layer();
    adopt(sys->world().addPocket(desc));
}

void PocketTrigger::adopt(physics::ColliderId id) {
    PhysicsSystem* sys = PhysicsSystem::current();
    if (!sys || !sys->world().valid(id)) return;
    collider_ = id;
    sys->registerCollider(id, gameObject(), *this);
}

void PocketTrigger::onDestroy() {
    if (PhysicsSystem* sys = PhysicsSystem::current()) {
        sys->unregisterCollider(collider_);
        sys->world().destroyCollider(collider_);
    }
    collider_ = {};
}

}  // namespace verdalis
