#pragma once
// PhysicsWorld: the billiards rigid-body world. It owns bodies (balls) and colliders (ball spheres,
// cushion segments, pocket triggers) addressed by handles, and advances them by exact, event-based motion.
//
// Model (docs/physics.md): a ball on the bed slides (kinetic friction at the contact point), rolls
// (rolling resistance), spins about z and rests; each phase change and every contact happens at its exact
// time inside a step, found from the analytic motion. A body whose z is free falls under gravity (a pocketed
// ball) and never touches the bed's balls or cushions again; in the return tray it rolls down a channel.
//
// Rules for callers:
// - `step(dt)` advances exactly dt seconds. It never calls out; afterwards `contactEvents()` and
//   `triggerEvents()` list what happened, valid until the next step.
// - Any setter may be called between steps; it takes effect from the current time. Calls during a step are
//   impossible (nothing calls out), so the engine hands events to components only after it.
// - Getters of float vectors round the double state; the `...Exact` forms return it unrounded.
// - Deterministic: the same sequence of calls gives the same bits, on any platform with IEEE doubles.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/math.h"
#include "engine/physics/dvec3.h"
#include "engine/physics/physics_types.h"

namespace verdalis::physics {

namespace detail {
struct World;  // physics_world_internal.h
// The part of the world's state every caller reads after every step: the clock, the step's events and
// figures, and whether anything is left to move. World derives from it; PhysicsWorld keeps a pointer to it
// so that those getters stay inline (a step loop calls several of them at each of its 240 steps a second).
struct StepResults {
    double time_ = 0;
    bool anyDirty_ = true;
    double nextEventTime_ = 0;  // earliest pending event after the last step
    std::vector<ContactEvent> contacts_;
    std::vector<TriggerEvent> triggers_;
    StepStats stats_;
};
}  // namespace detail

class PhysicsWorld {
public:
    explicit PhysicsWorld(const WorldSettings& settings = {});
    ~PhysicsWorld();
    // A copy is an independent world in the same state (same handles, same future bits).
    PhysicsWorld(const PhysicsWorld& other);
    PhysicsWorld& operator=(const PhysicsWorld& other);

    const WorldSettings& settings() const;
    void setSettings(const WorldSettings& s);

    // ---- Bodies -------------------------------------------------------------------------------------------
    BodyId createBody(const BodyDesc& desc);
    void destroyBody(BodyId id);  // also destroys its sphere collider
    bool valid(BodyId id) const;

    void setPosition(BodyId id, Vec3 p) { setPosition(id, DVec3(p)); }
    void setPosition(BodyId id, DVec3 p);  // wakes the body
    Vec3 position(BodyId id) const { return positionExact(id).toFloat(); }
    DVec3 positionExact(BodyId id) const;

    void setVelocity(BodyId id, Vec3 v) { setVelocity(id, DVec3(v)); }
    void setVelocity(BodyId id, DVec3 v);  // the z part is dropped while z is frozen
    Vec3 velocity(BodyId id) const { return velocityExact(id).toFloat(); }
    DVec3 velocityExact(BodyId id) const;  // exactly zero while asleep or at rest

    void setAngularVelocity(BodyId id, Vec3 w) { setAngularVelocity(id, DVec3(w)); }
    void setAngularVelocity(BodyId id, DVec3 w);  // clamped to the maximum angular velocity
    Vec3 angularVelocity(BodyId id) const { return angularVelocityExact(id).toFloat(); }
    DVec3 angularVelocityExact(BodyId id) const;

    // Orientation from the angular velocity (for drawing; it never feeds back into the motion).
    Quat orientation(BodyId id) const;
    void setOrientation(BodyId id, Quat q);

    void setMass(BodyId id, double mass);
    double mass(BodyId id) const;
    void setMaxAngularVelocity(BodyId id, double radPerSecond);
    double maxAngularVelocity(BodyId id) const;

    // Sleep sets both velocities to exactly zero until something wakes the body: wake(), a velocity or
    // position set, an impulse, or an impact from a moving body. A body that comes to rest by itself is
    // put to sleep too.
    void sleep(BodyId id);
    void wake(BodyId id);
    bool isSleeping(BodyId id) const;
    // Not moving at all (asleep, or at rest with zero velocities); its state changes only from outside.
    bool isAtRest(BodyId id) const;

    // Position constraints: a frozen z keeps the body on the bed; releasing lets it fall.
    void freezeZ(BodyId id);
    void releaseConstraints(BodyId id);
    bool isZFrozen(BodyId id) const;

    // Impulse (mass x velocity) through the centre, or at a world point (adds the spin the lever implies).
    void addImpulse(BodyId id, DVec3 impulse);
    void addImpulseAtPoint(BodyId id, Vec3 impulse, Vec3 point) {
        addImpulseAtPoint(id, DVec3(impulse), DVec3(point));
    }
    void addImpulseAtPoint(BodyId id, DVec3 impulse, DVec3 point);

    void setUserData(BodyId id, std::uint64_t data);
    std::uint64_t userData(BodyId id) const;
    ColliderId bodyCollider(BodyId id) const;

    // ---- Colliders ----------------------------------------------------------------------------------------
    // A body carries at most one sphere; adding a second replaces the first.
    ColliderId addSphere(BodyId body, const SphereDesc& desc);
    ColliderId addCushion(const CushionDesc& desc);
    ColliderId addPocket(const PocketDesc& desc);
    void destroyCollider(ColliderId id);
    bool valid(ColliderId id) const;

    ColliderKind colliderKind(ColliderId id) const;
    BodyId colliderBody(ColliderId id) const;
    void setSphereRadius(ColliderId id, double radius);
    double sphereRadius(ColliderId id) const;
    void setTrigger(ColliderId id, bool isTrigger);
    bool isTrigger(ColliderId id) const;
    void setLayer(ColliderId id, int layer);
    int layer(ColliderId id) const;
    void setTag(ColliderId id, const std::string& tag);
    TagId tag(ColliderId id) const;
    void setMaterial(ColliderId id, const PhysicsMaterial& m);
    PhysicsMaterial material(ColliderId id) const;
    void setColliderUserData(ColliderId id, std::uint64_t data);
    std::uint64_t colliderUserData(ColliderId id) const;

    // ---- Tags and layers ----------------------------------------------------------------------------------
    TagId internTag(const std::string& tag);
    const std::string& tagName(TagId id) const;
    // Whether colliders on layers a and b interact (contacts and triggers). All pairs start enabled.
    void setLayerCollision(int a, int b, bool collide);
    bool layersCollide(int a, int b) const;

    // ---- Tray ---------------------------------------------------------------------------------------------
    void setTrayChannel(const TrayChannelDesc& tray);

    // ---- Simulation ---------------------------------------------------------------------------------------
    void step(double dt);
    double time() const { return results_->time_; }
    const std::vector<ContactEvent>& contactEvents() const { return results_->contacts_; }
    const std::vector<TriggerEvent>& triggerEvents() const { return results_->triggers_; }
    const StepStats& lastStepStats() const { return results_->stats_; }
    // True when nothing moves and nothing changed since the last step: every body rests or sleeps.
    bool atRest() const {
        return !results_->anyDirty_ && !(results_->nextEventTime_ < std::numeric_limits<double>::infinity());
    }
    // Hash of every live body's exact state (FNV-1a over the bits), for determinism checks.
    std::uint64_t stateHash() const;

    // ---- Queries (current state) --------------------------------------------------------------------------
    // First collider touched by a sphere of `radius` moving from `origin` along `direction` (normalised here)
    // up to `maxDistance`, among colliders whose layer bit is set in `layerMask`. Colliders already
    // overlapping the sphere at the origin are ignored; triggers only when asked. Cushions are walls of
    // unlimited height.
    std::optional<CastHit> sphereCast(DVec3 origin, double radius, DVec3 direction, double maxDistance,
                                      std::uint32_t layerMask = 0xffffffffu,
                                      bool includeTriggers = false) const;
    // Colliders overlapping a sphere, in handle order.
    std::vector<ColliderId> overlapSphere(DVec3 centre, double radius, std::uint32_t layerMask = 0xffffffffu,
                                          bool includeTriggers = false) const;
    // Colliders overlapping an axis-aligned box (cushions and pockets are tested in x-y), in handle order.
    std::vector<ColliderId> overlapBox(DVec3 centre, DVec3 halfExtents, std::uint32_t layerMask = 0xffffffffu,
                                       bool includeTriggers = false) const;

private:
    std::unique_ptr<detail::World> w_;  // never null
    detail::StepResults* results_;      // w_'s StepResults part
};

}  // namespace verdalis::physics
