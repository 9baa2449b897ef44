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
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/math.h"
#include "engine/physics/dvec3.h"
#include "engine/physics/physics_types.h"

namespace verdalis::physics {

class PhysicsWorld {
public:
    explicit PhysicsWorld(const WorldSettings& settings = {});

    const WorldSettings& settings() const { return settings_; }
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
    double time() const { return time_; }
    const std::vector<ContactEvent>& contactEvents() const { return contacts_; }
    const std::vector<TriggerEvent>& triggerEvents() const { return triggers_; }
    const StepStats& lastStepStats() const { return stats_; }
    // True when nothing moves and nothing changed since the last step: every body rests or sleeps.
    bool atRest() const { return !anyDirty_ && !(nextEventTime_ < kNever); }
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
    enum class Mode : std::uint8_t { Bed, Free, Channel };
    enum class Phase : std::uint8_t { Sliding, Rolling, Spinning, Rest, Falling, ChannelRolling };
    enum class EventType : std::uint8_t {
        None,
        Transition,
        BallBall,
        Cushion,
        Cap,
        TriggerStatic,
        TriggerPair
    };

    struct Event {
        double time = kNever;
        EventType type = EventType::None;
        std::uint32_t other = kNoIndex;  // body index (pairs) or collider index (static)
        bool enter = true;               // trigger crossing direction
    };

    // Motion segment: p(t) = p0 + v0 tau + a tau^2 / 2, w(t) = w0 + alpha tau, with tau = t - t0; the spin
    // about z of a bed ball decays at `spinDecel` (signed) until `spinStopTau`.
    struct Body {
        std::uint32_t generation = 0;
        bool alive = false;
        double mass = 1, radius = 0.19, maxAngular = 150;
        bool freezeZ = true, sleeping = false, dirty = true;
        std::uint64_t userData = 0;
        std::uint32_t collider = kNoIndex;
        Mode mode = Mode::Bed;
        Phase phase = Phase::Rest;
        double t0 = 0;
        DVec3 p0, v0, a, w0, alpha;
        double spinDecel = 0, spinStopTau = 0;
        double segmentEnd = kNever;
        double motionEnd = kNever;  // segmentEnd, or the first cushion contact if sooner
        DVec3 boxMin, boxMax;       // swept centre over [t0, motionEnd] (clipped to a horizon)
        double qx = 0, qy = 0, qz = 0, qw = 1;
        Event staticEvent, best;
    };

    struct Collider {
        std::uint32_t generation = 0;
        bool alive = false;
        ColliderKind kind = ColliderKind::Sphere;
        std::uint32_t body = kNoIndex;
        double radius = 0.19;
        bool isTrigger = false;
        int layer = 0;
        TagId tag = 0;
        PhysicsMaterial material;
        std::uint64_t userData = 0;
        // Cushion: segment from p to q with inward normal n, unit direction d, length len.
        DVec3 p, q, n, d;
        double len = 0, noseHeight = 0.2413;
        bool roundP = false, roundQ = false;
        DVec3 boxMin, boxMax;
    };

    static constexpr double kNever = std::numeric_limits<double>::infinity();

    Body* bodyPtr(BodyId id);
    const Body* bodyPtr(BodyId id) const;
    Collider* colliderPtr(ColliderId id);
    const Collider* colliderPtr(ColliderId id) const;

    // Motion evaluation at absolute time t.
    DVec3 posAt(const Body& b, double t) const;
    DVec3 velAt(const Body& b, double t) const;
    DVec3 angAt(const Body& b, double t) const;
    // Moves the segment's origin to time_ (state unchanged) before a change.
    void rebase(Body& b);
    // Chooses the phase and motion coefficients from p0, v0, w0 at t0.
    void classify(std::uint32_t index);
    void setSweptBox(Body& b);
    void clampSpin(Body& b);
    double solidRadius(const Body& b) const;  // radius of its solid sphere, or -1
    void markDirty(std::uint32_t index);

    // Predictions.
    void predictAll(std::uint32_t index);  // static, transition, pairs with every other body
    Event predictPair(std::uint32_t i, std::uint32_t j);
    Event predictStatic(std::uint32_t i);
    void refreshBest(std::uint32_t i);
    bool interacts(const Collider& a, const Collider& b) const;

    // Event handling.
    void handleTransition(std::uint32_t i);
    void handleBallBall(std::uint32_t i, std::uint32_t j);
    // Simultaneous impact of the bed balls within `clusterGap` of the pair (i, j), reached through each
    // other; false when the pair is alone (then it is an ordinary two-ball contact).
    bool handleCluster(std::uint32_t i, std::uint32_t j);
    void handleCushion(std::uint32_t i, std::uint32_t collider, bool cap);
    void handleTrigger(std::uint32_t triggerCollider, std::uint32_t otherCollider, bool enter);
    void syncOverlaps(std::uint32_t index);  // after a teleport: compare overlaps and emit changes
    bool overlapsNow(std::uint32_t triggerCollider, std::uint32_t otherCollider) const;
    void recordContact(std::uint32_t bodyA, std::uint32_t colliderB, DVec3 point, DVec3 normal, DVec3 relVel);
    void orientationAt(const Body& b, double t, double out[4]) const;
    std::pair<std::uint32_t, std::uint32_t> overlapKey(std::uint32_t c1, std::uint32_t c2) const {
        return c1 < c2 ? std::make_pair(c1, c2) : std::make_pair(c2, c1);
    }
    double& pairSlot(std::uint32_t i, std::uint32_t j) { return pairTime_[i * capacity_ + j]; }
    void growPairs(std::uint32_t needed);

    WorldSettings settings_;
    double time_ = 0;
    bool anyDirty_ = true;
    double nextEventTime_ = 0;  // earliest pending event after the last step
    std::vector<Body> bodies_;
    std::vector<Collider> colliders_;
    std::vector<std::uint32_t> staticColliders_;  // cushions and pockets, ascending index
    // Compact copies of the static colliders for the prediction loops, rebuilt when they change.
    struct SegmentCache {
        DVec3 p, n, d;
        double len, minX, maxX, minY, maxY;
        std::uint32_t index, layerBit;
    };
    struct PointCache {
        double x, y;
        std::uint32_t code, layerBit;
    };
    struct PocketCache {
        double x, y, radius;
        std::uint32_t index, layerBit;
    };
    std::vector<SegmentCache> segmentCache_;
    std::vector<PointCache> capCache_;
    std::vector<PocketCache> pocketCache_;
    bool staticCacheDirty_ = true;
    void rebuildStaticCache();
    std::vector<std::string> tags_;
    std::uint32_t layerMatrix_[32];
    std::optional<TrayChannelDesc> tray_;
    DVec3 trayDir_, trayFloor_;
    double trayLength_ = 0, trayAccelUnit_ = 0;

    // Pair predictions: time of the next event of each body pair (symmetric), with its kind.
    std::uint32_t capacity_ = 0;
    std::vector<double> pairTime_;
    std::vector<std::uint8_t> pairKind_;                          // EventType, plus bit 7 for a trigger enter
    std::set<std::pair<std::uint32_t, std::uint32_t>> overlaps_;  // trigger overlaps, collider index pairs

    // Scratch for cluster impacts (kept to avoid allocating in a step).
    struct ClusterContact {
        std::uint32_t a, b;  // body indices, a < b
        DVec3 n;             // unit normal from a to b
        double invMass, bounce, impulse, approach;
        DVec3 relVel;  // a's velocity minus b's before the impact
        bool touching;
    };
    std::vector<std::uint32_t> clusterBodies_;
    std::vector<ClusterContact> clusterContacts_;
    std::vector<std::uint8_t> inCluster_;
    std::vector<std::uint32_t> clusterDepth_;
    std::vector<double> clusterCompression_;
    std::vector<DVec3> clusterFriction_;

    std::vector<ContactEvent> contacts_;
    std::vector<TriggerEvent> triggers_;
    StepStats stats_;
};

}  // namespace verdalis::physics
