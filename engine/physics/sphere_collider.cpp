#include "engine/physics/sphere_collider.h"

#include "engine/game_object.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/rigidbody.h"

namespace verdalis {

using physics::DVec3;

SphereCollider::~SphereCollider() {
    if (PhysicsSystem* sys = PhysicsSystem::current()) sys->unregisterSphere(*this);
}

float SphereCollider::worldRadius() const { return radius_ * transform().lossyScale().x; }

void SphereCollider::attach() {
    PhysicsSystem* sys = PhysicsSystem::current();
    if (!sys || !collider_.isNull()) return;
    physics::PhysicsWorld& w = sys->world();
    physics::BodyId body;
    if (Rigidbody* rb = gameObject().getComponent<Rigidbody>()) {
        body = rb->body();
    } else {
        // A fixed probe: a body held asleep on the bed at the transform's position.
        physics::BodyDesc desc;
        desc.position = DVec3(transform().position());
        desc.radius = worldRadius();
        ownBody_ = w.createBody(desc);
        w.sleep(ownBody_);
        probePosition_ = transform().position();
        body = ownBody_;
    }
    physics::SphereDesc desc;
    desc.radius = worldRadius();
    desc.isTrigger = isTrigger_;
    desc.layer = gameObject().layer();
    desc.tag = gameObject().tag();
    desc.material = material_;
    collider_ = w.addSphere(body, desc);
    layer_ = desc.layer;
    tag_ = desc.tag;
    appliedRadius_ = desc.radius;
    sys->registerCollider(collider_, gameObject(), *this);
    sys->registerSphere(*this);
}

void SphereCollider::detach() {
    PhysicsSystem* sys = PhysicsSystem::current();
    if (!sys) return;
    sys->unregisterCollider(collider_);
    sys->world().destroyCollider(collider_);
    sys->world().destroyBody(ownBody_);
    collider_ = {};
    ownBody_ = {};
}

void SphereCollider::syncFromObject() {
    PhysicsSystem* sys = PhysicsSystem::current();
    if (!sys || collider_.isNull()) return;
    physics::PhysicsWorld& w = sys->world();
    if (gameObject().layer() != layer_) {
        layer_ = gameObject().layer();
        w.setLayer(collider_, layer_);
    }
    if (gameObject().tag() != tag_) {
        tag_ = gameObject().tag();
        w.setTag(collider_, tag_);
    }
    double r = worldRadius();
    if (r != appliedRadius_) {
        appliedRadius_ = r;
        w.setSphereRadius(collider_, r);
    }
    if (!ownBody_.isNull() && transform().position() != probePosition_) {
        probePosition_ = transform().position();
        w.setPosition(ownBody_, probePosition_);
        w.sleep(ownBody_);
    }
}

void SphereCollider::setRadius(float localRadius) {
    radius_ = localRadius;
    syncFromObject();
}

void SphereCollider::setTrigger(bool trigger) {
    isTrigger_ = trigger;
    if (PhysicsSystem* sys = PhysicsSystem::current()) sys->world().setTrigger(collider_, trigger);
}

void SphereCollider::setMaterial(const physics::PhysicsMaterial& m) {
    material_ = m;
    if (PhysicsSystem* sys = PhysicsSystem::current()) sys->world().setMaterial(collider_, m);
}

void SphereCollider::onEnable() { attach(); }
void SphereCollider::onDisable() { detach(); }
void SphereCollider::onDestroy() { detach(); }

}  // namespace verdalis
