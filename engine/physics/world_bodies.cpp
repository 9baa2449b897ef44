// PhysicsWorld's body API: creating and destroying bodies, their state setters and getters, sleep,
// constraints and impulses. Every change restarts the body's motion from the current time.
#include "engine/physics/physics_world.h"

#include <algorithm>

#include "engine/physics/physics_world_internal.h"

namespace verdalis::physics {

using namespace detail;

BodyId PhysicsWorld::createBody(const BodyDesc& desc) {
    std::uint32_t index = 0;
    while (index < w_->bodies_.size() && w_->bodies_[index].alive) ++index;
    if (index == w_->bodies_.size()) w_->bodies_.emplace_back();
    w_->growPairs(static_cast<std::uint32_t>(w_->bodies_.size()));
    Body& b = w_->bodies_[index];
    std::uint32_t gen = b.generation + 1;
    b = Body{};
    b.generation = gen;
    b.alive = true;
    b.mass = desc.mass > 0 ? desc.mass : 1.0;
    b.radius = desc.radius > 0 ? desc.radius : 0.19;
    b.maxAngular = desc.maxAngularVelocity;
    b.freezeZ = desc.freezeZ;
    b.userData = desc.userData;
    b.t0 = w_->time_;
    b.p0 = desc.position;
    w_->restartMotion(index);
    for (std::uint32_t j = 0; j < w_->capacity_; ++j) {
        w_->pairSlot(index, j) = kNever;
        w_->pairSlot(j, index) = kNever;
    }
    return {index, gen};
}

void PhysicsWorld::destroyBody(BodyId id) {
    Body* b = w_->bodyPtr(id);
    if (!b) return;
    if (b->collider != kNoIndex) destroyCollider({b->collider, w_->colliders_[b->collider].generation});
    b->alive = false;
    for (std::uint32_t j = 0; j < w_->capacity_; ++j) {
        w_->pairSlot(id.index, j) = kNever;
        w_->pairSlot(j, id.index) = kNever;
    }
    for (std::uint32_t j = 0; j < w_->bodies_.size(); ++j)
        if (w_->bodies_[j].alive) w_->refreshBest(j);
    w_->anyDirty_ = true;
}

#define VERDALIS_BODY_OR_RETURN(ret) \
    Body* b = w_->bodyPtr(id);       \
    if (!b) return ret

DVec3 PhysicsWorld::positionExact(BodyId id) const {
    const Body* b = w_->bodyPtr(id);
    return b ? w_->posAt(*b, w_->time_) : DVec3{};
}
DVec3 PhysicsWorld::velocityExact(BodyId id) const {
    const Body* b = w_->bodyPtr(id);
    return b ? w_->velAt(*b, w_->time_) : DVec3{};
}
DVec3 PhysicsWorld::angularVelocityExact(BodyId id) const {
    const Body* b = w_->bodyPtr(id);
    return b ? w_->angAt(*b, w_->time_) : DVec3{};
}

void PhysicsWorld::setPosition(BodyId id, DVec3 p) {
    VERDALIS_BODY_OR_RETURN();
    w_->rebase(*b);
    b->p0 = p;
    b->sleeping = false;
    w_->restartMotion(id.index);
}
void PhysicsWorld::setVelocity(BodyId id, DVec3 v) {
    VERDALIS_BODY_OR_RETURN();
    w_->rebase(*b);
    b->v0 = v;
    b->sleeping = false;
    w_->restartMotion(id.index);
}
void PhysicsWorld::setAngularVelocity(BodyId id, DVec3 w) {
    VERDALIS_BODY_OR_RETURN();
    w_->rebase(*b);
    b->w0 = w;
    w_->clampSpin(*b);
    b->sleeping = false;
    w_->restartMotion(id.index);
}

Quat PhysicsWorld::orientation(BodyId id) const {
    const Body* b = w_->bodyPtr(id);
    if (!b) return Quat::identity();
    double q[4];
    w_->orientationAt(*b, w_->time_, q);
    return {static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]),
            static_cast<float>(q[3])};
}
void PhysicsWorld::setOrientation(BodyId id, Quat q) {
    VERDALIS_BODY_OR_RETURN();
    w_->rebase(*b);
    b->qx = q.x;
    b->qy = q.y;
    b->qz = q.z;
    b->qw = q.w;
}

void PhysicsWorld::setMass(BodyId id, double mass) {
    VERDALIS_BODY_OR_RETURN();
    if (mass > 0) b->mass = mass;
}
double PhysicsWorld::mass(BodyId id) const {
    const Body* b = w_->bodyPtr(id);
    return b ? b->mass : 0.0;
}
void PhysicsWorld::setMaxAngularVelocity(BodyId id, double radPerSecond) {
    VERDALIS_BODY_OR_RETURN();
    w_->rebase(*b);
    b->maxAngular = std::max(0.0, radPerSecond);
    DVec3 before = b->w0;
    w_->clampSpin(*b);
    if (!(before == b->w0)) {
        w_->restartMotion(id.index);
    }
}
double PhysicsWorld::maxAngularVelocity(BodyId id) const {
    const Body* b = w_->bodyPtr(id);
    return b ? b->maxAngular : 0.0;
}

void PhysicsWorld::sleep(BodyId id) {
    VERDALIS_BODY_OR_RETURN();
    w_->rebase(*b);
    b->sleeping = true;
    w_->restartMotion(id.index);
}
void PhysicsWorld::wake(BodyId id) {
    VERDALIS_BODY_OR_RETURN();
    if (!b->sleeping) return;
    w_->rebase(*b);
    b->sleeping = false;
    w_->restartMotion(id.index);
}
bool PhysicsWorld::isAtRest(BodyId id) const {
    const Body* b = w_->bodyPtr(id);
    return b && b->phase == Phase::Rest;
}
bool PhysicsWorld::isSleeping(BodyId id) const {
    const Body* b = w_->bodyPtr(id);
    return b && b->sleeping;
}

void PhysicsWorld::freezeZ(BodyId id) {
    VERDALIS_BODY_OR_RETURN();
    if (b->freezeZ) return;
    w_->rebase(*b);
    b->freezeZ = true;
    w_->restartMotion(id.index);
}
void PhysicsWorld::releaseConstraints(BodyId id) {
    VERDALIS_BODY_OR_RETURN();
    if (!b->freezeZ) return;
    w_->rebase(*b);
    b->freezeZ = false;
    w_->restartMotion(id.index);
}
bool PhysicsWorld::isZFrozen(BodyId id) const {
    const Body* b = w_->bodyPtr(id);
    return b && b->freezeZ;
}

void PhysicsWorld::addImpulse(BodyId id, DVec3 impulse) {
    VERDALIS_BODY_OR_RETURN();
    addImpulseAtPoint(id, impulse, w_->posAt(*b, w_->time_));
}
void PhysicsWorld::addImpulseAtPoint(BodyId id, DVec3 impulse, DVec3 point) {
    VERDALIS_BODY_OR_RETURN();
    w_->rebase(*b);
    DVec3 dv = impulse / b->mass;
    if (b->freezeZ) dv.z = 0;
    double inertia = momentOfInertia(*b);
    b->v0 += dv;
    b->w0 += (point - b->p0).cross(impulse) / inertia;
    w_->clampSpin(*b);
    b->sleeping = false;
    w_->restartMotion(id.index);
}

void PhysicsWorld::setUserData(BodyId id, std::uint64_t data) {
    VERDALIS_BODY_OR_RETURN();
    b->userData = data;
}
std::uint64_t PhysicsWorld::userData(BodyId id) const {
    const Body* b = w_->bodyPtr(id);
    return b ? b->userData : 0;
}
ColliderId PhysicsWorld::bodyCollider(BodyId id) const {
    const Body* b = w_->bodyPtr(id);
    if (!b || b->collider == kNoIndex) return {};
    return {b->collider, w_->colliders_[b->collider].generation};
}

}  // namespace verdalis::physics
