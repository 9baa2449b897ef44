// PhysicsWorld. Sections:
//   1. helpers (crossing times, swept boxes)
//   2. construction, handles, tags, layers
//   3. motion: evaluation, phases (classify), transitions
//   4. body and collider setters
//   5. predictions (pairs, cushions, pockets) and the event queue
//   6. contact responses and trigger bookkeeping
//   7. step, hash, queries
#include "engine/physics/physics_world.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/physics/det_math.h"
#include "engine/physics/physics_world_internal.h"
#include "engine/physics/poly_roots.h"

namespace verdalis::physics {

using namespace detail;

// ---- 1. helpers
// ---------------------------------------------------------------------------------------------
namespace {

// First time in [0, h] at which the polynomial f crosses zero: downwards (`entering`) or upwards.
// `touchTol` decides when f(0) counts as zero: touching and approaching (or pressed together by the
// acceleration) gives 0. Returns infinity when there is no crossing.
double firstCrossing(const double* c, int degree, double h, bool entering, double touchTol) {
    const double never = std::numeric_limits<double>::infinity();
    if (!(h >= 0)) return never;
    double f0 = c[0], d0 = c[1], dd0 = degree >= 2 ? c[2] : 0.0;
    if (entering) {
        if (f0 <= touchTol && (d0 < -1e-13 || (d0 <= 1e-13 && dd0 < 0))) return 0.0;
    } else {
        if (f0 >= -touchTol && (d0 > 1e-13 || (d0 >= -1e-13 && dd0 > 0))) return 0.0;
    }
    return firstSignChange(c, degree, 0.0, h, entering);
}

// Coefficients of |dp + dv t + da t^2/2|^2 - dist^2 (lowest power first).
void distanceQuartic(DVec3 dp, DVec3 dv, DVec3 da, double dist, double out[5]) {
    DVec3 a = da * 0.5;
    out[0] = dp.dot(dp) - dist * dist;
    out[1] = 2.0 * dv.dot(dp);
    out[2] = dv.dot(dv) + 2.0 * a.dot(dp);
    out[3] = 2.0 * a.dot(dv);
    out[4] = a.dot(a);
}

bool boxesOverlap(DVec3 aMin, DVec3 aMax, DVec3 bMin, DVec3 bMax, double margin) {
    return aMin.x - margin <= bMax.x && bMin.x <= aMax.x + margin && aMin.y - margin <= bMax.y &&
           bMin.y <= aMax.y + margin && aMin.z - margin <= bMax.z && bMin.z <= aMax.z + margin;
}

void axisRange(double p, double v, double a, double t, double& lo, double& hi) {
    double end = p + v * t + 0.5 * a * t * t;
    lo = std::min(p, end);
    hi = std::max(p, end);
    if (a != 0.0) {
        double tStar = -v / a;
        if (tStar > 0 && tStar < t) {
            double ext = p + v * tStar + 0.5 * a * tStar * tStar;
            lo = std::min(lo, ext);
            hi = std::max(hi, ext);
        }
    }
}

// A contact fast enough to be an impact (slower touches keep the two-ball treatment and its minimum
// separation speed, so a pressed pair cannot chatter).
template <class B>
bool isImpact(const B& bi, const B& bj, DVec3 n, double minSep) {
    return (bi.v0 - bj.v0).dot(n) >= minSep;
}

void hashBits(std::uint64_t& h, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) {
        h ^= (bits >> (8 * i)) & 0xffu;
        h *= 1099511628211ull;
    }
}

}  // namespace

// ---- 2. construction, handles, tags, layers
// ----------------------------------------------------------------
World::World(const WorldSettings& settings) : settings_(settings) {
    tags_.emplace_back();
    for (auto& row : layerMatrix_) row = 0xffffffffu;
}

PhysicsWorld::PhysicsWorld(const WorldSettings& settings) : w_(std::make_unique<World>(settings)) {}
PhysicsWorld::~PhysicsWorld() = default;
PhysicsWorld::PhysicsWorld(const PhysicsWorld& other) : w_(std::make_unique<World>(*other.w_)) {}
PhysicsWorld& PhysicsWorld::operator=(const PhysicsWorld& other) {
    if (this != &other) *w_ = *other.w_;
    return *this;
}

const WorldSettings& PhysicsWorld::settings() const { return w_->settings_; }
double PhysicsWorld::time() const { return w_->time_; }
const std::vector<ContactEvent>& PhysicsWorld::contactEvents() const { return w_->contacts_; }
const std::vector<TriggerEvent>& PhysicsWorld::triggerEvents() const { return w_->triggers_; }
const StepStats& PhysicsWorld::lastStepStats() const { return w_->stats_; }
bool PhysicsWorld::atRest() const { return !w_->anyDirty_ && !(w_->nextEventTime_ < kNever); }
void PhysicsWorld::step(double dt) { w_->step(dt); }

void PhysicsWorld::setSettings(const WorldSettings& s) {
    w_->settings_ = s;
    for (std::uint32_t i = 0; i < w_->bodies_.size(); ++i) {
        if (!w_->bodies_[i].alive) continue;
        w_->rebase(w_->bodies_[i]);
        w_->classify(i);
        w_->markDirty(i);
    }
}

Body* World::bodyPtr(BodyId id) {
    if (id.index >= bodies_.size()) return nullptr;
    Body& b = bodies_[id.index];
    return b.alive && b.generation == id.generation ? &b : nullptr;
}
const Body* World::bodyPtr(BodyId id) const { return const_cast<World*>(this)->bodyPtr(id); }
Collider* World::colliderPtr(ColliderId id) {
    if (id.index >= colliders_.size()) return nullptr;
    Collider& c = colliders_[id.index];
    return c.alive && c.generation == id.generation ? &c : nullptr;
}
const Collider* World::colliderPtr(ColliderId id) const { return const_cast<World*>(this)->colliderPtr(id); }
bool PhysicsWorld::valid(BodyId id) const { return w_->bodyPtr(id) != nullptr; }
bool PhysicsWorld::valid(ColliderId id) const { return w_->colliderPtr(id) != nullptr; }

TagId PhysicsWorld::internTag(const std::string& tag) {
    for (std::uint32_t i = 0; i < w_->tags_.size(); ++i)
        if (w_->tags_[i] == tag) return i;
    w_->tags_.push_back(tag);
    return static_cast<TagId>(w_->tags_.size() - 1);
}
const std::string& PhysicsWorld::tagName(TagId id) const {
    return id < w_->tags_.size() ? w_->tags_[id] : w_->tags_[0];
}

void PhysicsWorld::setLayerCollision(int a, int b, bool collide) {
    if (a < 0 || a > 31 || b < 0 || b > 31) return;
    if (collide) {
        w_->layerMatrix_[a] |= 1u << b;
        w_->layerMatrix_[b] |= 1u << a;
    } else {
        w_->layerMatrix_[a] &= ~(1u << b);
        w_->layerMatrix_[b] &= ~(1u << a);
    }
    for (std::uint32_t i = 0; i < w_->bodies_.size(); ++i)
        if (w_->bodies_[i].alive) w_->markDirty(i);
}
bool PhysicsWorld::layersCollide(int a, int b) const { return w_->layersCollide(a, b); }
bool World::layersCollide(int a, int b) const {
    if (a < 0 || a > 31 || b < 0 || b > 31) return false;
    return (layerMatrix_[a] >> b) & 1u;
}
bool World::interacts(const Collider& a, const Collider& b) const { return layersCollide(a.layer, b.layer); }

void World::growPairs(std::uint32_t needed) {
    if (needed <= capacity_) return;
    std::uint32_t cap = std::max<std::uint32_t>(needed, capacity_ * 2 + 8);
    std::vector<double> times(static_cast<std::size_t>(cap) * cap, kNever);
    std::vector<std::uint8_t> kinds(static_cast<std::size_t>(cap) * cap, 0);
    for (std::uint32_t i = 0; i < capacity_; ++i)
        for (std::uint32_t j = 0; j < capacity_; ++j) {
            times[i * cap + j] = pairTime_[i * capacity_ + j];
            kinds[i * cap + j] = pairKind_[i * capacity_ + j];
        }
    pairTime_.swap(times);
    pairKind_.swap(kinds);
    capacity_ = cap;
}

// ---- 3. motion
// ------------------------------------------------------------------------------------------------
DVec3 World::posAt(const Body& b, double t) const {
    double tau = t - b.t0;
    return b.p0 + b.v0 * tau + b.a * (0.5 * tau * tau);
}
DVec3 World::velAt(const Body& b, double t) const {
    if (b.phase == Phase::Rest) return {};
    return b.v0 + b.a * (t - b.t0);
}
DVec3 World::angAt(const Body& b, double t) const {
    if (b.phase == Phase::Rest) return {};
    double tau = t - b.t0;
    DVec3 w = b.w0 + b.alpha * tau;
    if (b.spinDecel != 0.0) w.z = b.w0.z - b.spinDecel * std::min(tau, b.spinStopTau);
    return w;
}

void World::rebase(Body& b) {
    if (b.t0 == time_) return;
    double q[4];
    orientationAt(b, time_, q);
    b.qx = q[0];
    b.qy = q[1];
    b.qz = q[2];
    b.qw = q[3];
    DVec3 p = posAt(b, time_), v = velAt(b, time_), w = angAt(b, time_);
    b.p0 = p;
    b.v0 = v;
    b.w0 = w;
    b.t0 = time_;
}

double World::solidRadius(const Body& b) const {
    if (b.collider == kNoIndex) return -1;
    const Collider& c = colliders_[b.collider];
    return c.isTrigger ? -1 : c.radius;
}

void World::clampSpin(Body& b) {
    double m = b.w0.length();
    if (m > b.maxAngular && m > 0) b.w0 = b.w0 * (b.maxAngular / m);
}

void World::classify(std::uint32_t index) {
    Body& b = bodies_[index];
    const WorldSettings& s = settings_;
    b.a = {};
    b.alpha = {};
    b.spinDecel = 0;
    b.spinStopTau = 0;
    b.segmentEnd = kNever;
    if (b.freezeZ) {
        b.mode = Mode::Bed;
        b.v0.z = 0;
    } else if (tray_ && [&] {
                   DVec3 rel = b.p0 - tray_->entry;
                   double sAlong = std::clamp(rel.dot(trayDir_), 0.0, trayLength_);
                   return (rel - trayDir_ * sAlong).length() <= tray_->captureRadius;
               }()) {
        b.mode = Mode::Channel;
    } else {
        b.mode = Mode::Free;
    }
    if (b.sleeping) {
        b.v0 = {};
        b.w0 = {};
        b.phase = Phase::Rest;
        b.motionEnd = b.segmentEnd;
        setSweptBox(b);
        return;
    }
    const double R = b.radius;
    switch (b.mode) {
        case Mode::Bed: {
            DVec3 v = b.v0;
            DVec3 u = v + b.w0.cross(kDown * R);
            u.z = 0;
            double slip = u.length();
            double wz = b.w0.z;
            if (std::fabs(wz) > kStateEps && s.spinDeceleration > 0) {
                b.spinDecel = wz > 0 ? s.spinDeceleration : -s.spinDeceleration;
                b.spinStopTau = std::fabs(wz) / s.spinDeceleration;
            }
            const double mu = s.slidingFriction * s.gravity;
            if (slip > kStateEps) {
                b.phase = Phase::Sliding;
                b.a = u * (-mu / slip);
                b.alpha = DVec3{-b.a.y, b.a.x, 0} * (2.5 / R);
                b.segmentEnd = mu > 0 ? b.t0 + 2.0 * slip / (7.0 * mu) : kNever;
                break;
            }
            // Exact rolling: the contact point is at rest.
            b.w0.x = v.y / R;
            b.w0.y = -v.x / R;
            double speed = v.length();
            const double muR = s.rollingFriction * s.gravity;
            if (speed > kStateEps) {
                b.phase = Phase::Rolling;
                b.a = v * (-muR / speed);
                b.alpha = DVec3{b.a.y / R, -b.a.x / R, 0};
                b.segmentEnd = muR > 0 ? b.t0 + speed / muR : kNever;
                break;
            }
            b.v0 = {};
            b.w0.x = b.w0.y = 0;
            if (std::fabs(wz) > kStateEps) {
                b.phase = Phase::Spinning;
                b.segmentEnd = b.spinDecel != 0 ? b.t0 + b.spinStopTau : kNever;
            } else {
                b.w0 = {};
                b.phase = Phase::Rest;
                b.spinDecel = 0;
            }
            break;
        }
        case Mode::Free: {
            b.a = DVec3{0, 0, s.gravity};
            double gap = s.fallFloorZ - b.p0.z;  // distance left to the floor along +z
            if (gap <= 0 && b.v0.z >= 0) {
                b.phase = Phase::Rest;
                b.a = {};
                b.v0 = {};
                b.w0 = {};
                break;
            }
            b.phase = Phase::Falling;
            if (std::isfinite(gap)) {
                double c[3] = {-gap, b.v0.z, 0.5 * s.gravity};
                double r[2];
                int n = realRootsInRange(c, 2, 0.0, kHorizon, r);
                if (n > 0) b.segmentEnd = b.t0 + r[n - 1];
            }
            break;
        }
        case Mode::Channel: {
            DVec3 rel = b.p0 - tray_->entry;
            double sMax = trayLength_ - R;
            double sAlong = std::clamp(rel.dot(trayDir_), 0.0, sMax);
            b.p0 = tray_->entry + trayDir_ * sAlong;
            double u = b.v0.dot(trayDir_);
            bool supported = sAlong >= sMax - 1e-9;
            for (std::uint32_t j = 0; j < bodies_.size() && !supported; ++j) {
                const Body& o = bodies_[j];
                if (j == index || !o.alive || o.mode != Mode::Channel || o.phase != Phase::Rest) continue;
                double sj = (o.p0 - tray_->entry).dot(trayDir_);
                if (sj > sAlong && sj - sAlong <= R + o.radius + 1e-7) supported = true;
            }
            if (supported && u >= -kStateEps) {
                b.phase = Phase::Rest;
                b.v0 = {};
                b.w0 = {};
                break;
            }
            b.phase = Phase::ChannelRolling;
            b.v0 = trayDir_ * u;
            b.a = trayDir_ * trayAccelUnit_;
            b.w0 = b.v0.cross(trayFloor_) / R;
            b.alpha = b.a.cross(trayFloor_) / R;
            double c[3] = {sAlong - sMax, u, 0.5 * trayAccelUnit_};
            double r[2];
            int n = realRootsInRange(c, 2, 0.0, kHorizon, r);
            if (n > 0) b.segmentEnd = b.t0 + r[n - 1];
            break;
        }
    }
    setSweptBox(b);
}

void World::setSweptBox(Body& b) {
    double t = std::min(b.motionEnd, b.t0 + kHorizon) - b.t0;
    if (b.phase == Phase::Rest || b.phase == Phase::Spinning || !(t > 0)) {
        b.boxMin = b.boxMax = b.p0;
        return;
    }
    axisRange(b.p0.x, b.v0.x, b.a.x, t, b.boxMin.x, b.boxMax.x);
    axisRange(b.p0.y, b.v0.y, b.a.y, t, b.boxMin.y, b.boxMax.y);
    axisRange(b.p0.z, b.v0.z, b.a.z, t, b.boxMin.z, b.boxMax.z);
}

void World::handleTransition(std::uint32_t i) {
    Body& b = bodies_[i];
    Phase ended = b.phase;
    rebase(b);
    const double R = b.radius;
    switch (ended) {
        case Phase::Sliding:  // the slip has reached zero: exact rolling from here
            b.w0.x = b.v0.y / R;
            b.w0.y = -b.v0.x / R;
            break;
        case Phase::Rolling:
            b.v0 = {};
            b.w0.x = b.w0.y = 0;
            break;
        case Phase::Spinning: b.w0 = {}; break;
        case Phase::Falling:
            b.p0.z = settings_.fallFloorZ;
            b.v0 = {};
            b.w0 = {};
            break;
        case Phase::ChannelRolling: {
            double u = b.v0.dot(trayDir_);
            b.p0 = tray_->entry + trayDir_ * (trayLength_ - R);
            b.v0 = u < tray_->stickSpeed ? DVec3{} : trayDir_ * (-tray_->bounce * u);
            break;
        }
        default: break;
    }
    classify(i);
    if (b.phase == Phase::Rest) b.sleeping = true;
    predictAll(i);
}

// ---- 4. body and collider setters
// -----------------------------------------------------------------------------
void World::markDirty(std::uint32_t index) {
    bodies_[index].dirty = true;
    anyDirty_ = true;
}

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
    w_->classify(index);
    w_->markDirty(index);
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
    w_->classify(id.index);
    w_->markDirty(id.index);
}
void PhysicsWorld::setVelocity(BodyId id, DVec3 v) {
    VERDALIS_BODY_OR_RETURN();
    w_->rebase(*b);
    b->v0 = v;
    b->sleeping = false;
    w_->classify(id.index);
    w_->markDirty(id.index);
}
void PhysicsWorld::setAngularVelocity(BodyId id, DVec3 w) {
    VERDALIS_BODY_OR_RETURN();
    w_->rebase(*b);
    b->w0 = w;
    w_->clampSpin(*b);
    b->sleeping = false;
    w_->classify(id.index);
    w_->markDirty(id.index);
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
        w_->classify(id.index);
        w_->markDirty(id.index);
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
    w_->classify(id.index);
    w_->markDirty(id.index);
}
void PhysicsWorld::wake(BodyId id) {
    VERDALIS_BODY_OR_RETURN();
    if (!b->sleeping) return;
    w_->rebase(*b);
    b->sleeping = false;
    w_->classify(id.index);
    w_->markDirty(id.index);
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
    w_->classify(id.index);
    w_->markDirty(id.index);
}
void PhysicsWorld::releaseConstraints(BodyId id) {
    VERDALIS_BODY_OR_RETURN();
    if (!b->freezeZ) return;
    w_->rebase(*b);
    b->freezeZ = false;
    w_->classify(id.index);
    w_->markDirty(id.index);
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
    double inertia = 0.4 * b->mass * b->radius * b->radius;
    b->v0 += dv;
    b->w0 += (point - b->p0).cross(impulse) / inertia;
    w_->clampSpin(*b);
    b->sleeping = false;
    w_->classify(id.index);
    w_->markDirty(id.index);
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

namespace {
template <class Slot>
std::uint32_t claimSlot(std::vector<Slot>& slots) {
    std::uint32_t index = 0;
    while (index < slots.size() && slots[index].alive) ++index;
    if (index == slots.size()) slots.emplace_back();
    return index;
}
}  // namespace

ColliderId PhysicsWorld::addSphere(BodyId bodyId, const SphereDesc& desc) {
    Body* b = w_->bodyPtr(bodyId);
    if (!b) return {};
    if (b->collider != kNoIndex) destroyCollider({b->collider, w_->colliders_[b->collider].generation});
    std::uint32_t index = claimSlot(w_->colliders_);
    Collider& c = w_->colliders_[index];
    std::uint32_t gen = c.generation + 1;
    c = Collider{};
    c.generation = gen;
    c.alive = true;
    c.kind = ColliderKind::Sphere;
    c.body = bodyId.index;
    c.radius = desc.radius;
    c.isTrigger = desc.isTrigger;
    c.layer = std::clamp(desc.layer, 0, 31);
    c.tag = internTag(desc.tag);
    c.material = desc.material;
    c.userData = desc.userData;
    w_->bodies_[bodyId.index].collider = index;
    if (!c.isTrigger && c.radius > 0)
        w_->bodies_[bodyId.index].radius = c.radius;  // rolls on its solid sphere
    w_->rebase(w_->bodies_[bodyId.index]);
    w_->classify(bodyId.index);
    w_->markDirty(bodyId.index);
    return {index, gen};
}

ColliderId PhysicsWorld::addCushion(const CushionDesc& desc) {
    std::uint32_t index = claimSlot(w_->colliders_);
    Collider& c = w_->colliders_[index];
    std::uint32_t gen = c.generation + 1;
    c = Collider{};
    c.generation = gen;
    c.alive = true;
    c.kind = ColliderKind::Cushion;
    c.p = desc.from.xy();
    c.q = desc.to.xy();
    DVec3 d = c.q - c.p;
    c.len = d.length();
    c.d = c.len > 0 ? d / c.len : DVec3{1, 0, 0};
    c.n = DVec3{-c.d.y, c.d.x, 0};
    c.roundP = desc.roundFrom;
    c.roundQ = desc.roundTo;
    c.noseHeight = desc.noseHeight;
    c.layer = std::clamp(desc.layer, 0, 31);
    c.tag = internTag(desc.tag);
    c.material = desc.material;
    c.userData = desc.userData;
    c.boxMin = {std::min(c.p.x, c.q.x), std::min(c.p.y, c.q.y), -kNever};
    c.boxMax = {std::max(c.p.x, c.q.x), std::max(c.p.y, c.q.y), kNever};
    w_->staticColliders_.insert(
        std::lower_bound(w_->staticColliders_.begin(), w_->staticColliders_.end(), index), index);
    w_->staticCacheDirty_ = true;
    for (std::uint32_t i = 0; i < w_->bodies_.size(); ++i)
        if (w_->bodies_[i].alive) w_->markDirty(i);
    return {index, gen};
}

ColliderId PhysicsWorld::addPocket(const PocketDesc& desc) {
    std::uint32_t index = claimSlot(w_->colliders_);
    Collider& c = w_->colliders_[index];
    std::uint32_t gen = c.generation + 1;
    c = Collider{};
    c.generation = gen;
    c.alive = true;
    c.kind = ColliderKind::Pocket;
    c.isTrigger = true;
    c.p = desc.centre.xy();
    c.radius = desc.radius;
    c.layer = std::clamp(desc.layer, 0, 31);
    c.tag = internTag(desc.tag);
    c.userData = desc.userData;
    c.boxMin = {c.p.x - c.radius, c.p.y - c.radius, -kNever};
    c.boxMax = {c.p.x + c.radius, c.p.y + c.radius, kNever};
    w_->staticColliders_.insert(
        std::lower_bound(w_->staticColliders_.begin(), w_->staticColliders_.end(), index), index);
    w_->staticCacheDirty_ = true;
    for (std::uint32_t i = 0; i < w_->bodies_.size(); ++i)
        if (w_->bodies_[i].alive) w_->markDirty(i);
    return {index, gen};
}

void PhysicsWorld::destroyCollider(ColliderId id) {
    Collider* c = w_->colliderPtr(id);
    if (!c) return;
    c->alive = false;
    for (auto it = w_->overlaps_.begin(); it != w_->overlaps_.end();) {
        if (it->first == id.index || it->second == id.index)
            it = w_->overlaps_.erase(it);
        else
            ++it;
    }
    if (c->kind == ColliderKind::Sphere) {
        if (c->body < w_->bodies_.size()) {
            w_->bodies_[c->body].collider = kNoIndex;
            w_->markDirty(c->body);
        }
    } else {
        w_->staticColliders_.erase(
            std::find(w_->staticColliders_.begin(), w_->staticColliders_.end(), id.index));
        w_->staticCacheDirty_ = true;
        for (std::uint32_t i = 0; i < w_->bodies_.size(); ++i)
            if (w_->bodies_[i].alive) w_->markDirty(i);
    }
}

#define VERDALIS_COLLIDER_OR_RETURN(ret) \
    Collider* c = w_->colliderPtr(id);   \
    if (!c) return ret

void PhysicsWorld::setSphereRadius(ColliderId id, double radius) {
    VERDALIS_COLLIDER_OR_RETURN();
    if (c->radius == radius) return;
    c->radius = radius;
    if (c->kind == ColliderKind::Sphere) {
        Body& b = w_->bodies_[c->body];
        if (!c->isTrigger && radius > 0 && b.radius != radius) {
            w_->rebase(b);
            b.radius = radius;
            w_->classify(c->body);
        }
        w_->markDirty(c->body);
    } else {
        c->boxMin = {c->p.x - radius, c->p.y - radius, -kNever};
        c->boxMax = {c->p.x + radius, c->p.y + radius, kNever};
        w_->staticCacheDirty_ = true;
        for (std::uint32_t i = 0; i < w_->bodies_.size(); ++i)
            if (w_->bodies_[i].alive) w_->markDirty(i);
    }
}
double PhysicsWorld::sphereRadius(ColliderId id) const {
    const Collider* c = w_->colliderPtr(id);
    return c ? c->radius : 0.0;
}
void PhysicsWorld::setTrigger(ColliderId id, bool trigger) {
    VERDALIS_COLLIDER_OR_RETURN();
    if (c->kind != ColliderKind::Sphere || c->isTrigger == trigger) return;
    c->isTrigger = trigger;
    Body& b = w_->bodies_[c->body];
    if (!trigger && c->radius > 0 && b.radius != c->radius) {
        w_->rebase(b);
        b.radius = c->radius;
        w_->classify(c->body);
    }
    w_->markDirty(c->body);
}
bool PhysicsWorld::isTrigger(ColliderId id) const {
    const Collider* c = w_->colliderPtr(id);
    return c && c->isTrigger;
}
void PhysicsWorld::setLayer(ColliderId id, int layerIn) {
    VERDALIS_COLLIDER_OR_RETURN();
    int l = std::clamp(layerIn, 0, 31);
    if (c->layer == l) return;
    c->layer = l;
    if (c->kind == ColliderKind::Sphere) {
        w_->markDirty(c->body);
    } else {
        w_->staticCacheDirty_ = true;
        for (std::uint32_t i = 0; i < w_->bodies_.size(); ++i)
            if (w_->bodies_[i].alive) w_->markDirty(i);
    }
}
int PhysicsWorld::layer(ColliderId id) const {
    const Collider* c = w_->colliderPtr(id);
    return c ? c->layer : 0;
}
void PhysicsWorld::setTag(ColliderId id, const std::string& tagText) {
    VERDALIS_COLLIDER_OR_RETURN();
    c->tag = internTag(tagText);
}
TagId PhysicsWorld::tag(ColliderId id) const {
    const Collider* c = w_->colliderPtr(id);
    return c ? c->tag : 0;
}
void PhysicsWorld::setMaterial(ColliderId id, const PhysicsMaterial& m) {
    VERDALIS_COLLIDER_OR_RETURN();
    c->material = m;
}
PhysicsMaterial PhysicsWorld::material(ColliderId id) const {
    const Collider* c = w_->colliderPtr(id);
    return c ? c->material : PhysicsMaterial{};
}
void PhysicsWorld::setColliderUserData(ColliderId id, std::uint64_t data) {
    VERDALIS_COLLIDER_OR_RETURN();
    c->userData = data;
}
std::uint64_t PhysicsWorld::colliderUserData(ColliderId id) const {
    const Collider* c = w_->colliderPtr(id);
    return c ? c->userData : 0;
}
ColliderKind PhysicsWorld::colliderKind(ColliderId id) const {
    const Collider* c = w_->colliderPtr(id);
    return c ? c->kind : ColliderKind::Sphere;
}
BodyId PhysicsWorld::colliderBody(ColliderId id) const {
    const Collider* c = w_->colliderPtr(id);
    if (!c || c->kind != ColliderKind::Sphere) return {};
    return {c->body, w_->bodies_[c->body].generation};
}

void PhysicsWorld::setTrayChannel(const TrayChannelDesc& tray) {
    w_->tray_ = tray;
    DVec3 d = tray.end - tray.entry;
    w_->trayLength_ = d.length();
    w_->trayDir_ = w_->trayLength_ > 0 ? d / w_->trayLength_ : DVec3{0, -1, 0};
    DVec3 g{0, 0, 1};
    // Rolling without slip down an incline: 5/7 of gravity's component along it.
    w_->trayAccelUnit_ = (5.0 / 7.0) * w_->settings_.gravity * g.dot(w_->trayDir_);
    w_->trayFloor_ = (g - w_->trayDir_ * g.dot(w_->trayDir_)).normalized();
    for (std::uint32_t i = 0; i < w_->bodies_.size(); ++i) {
        if (!w_->bodies_[i].alive) continue;
        w_->rebase(w_->bodies_[i]);
        w_->classify(i);
        w_->markDirty(i);
    }
}

// ---- 5. predictions and the event queue
// --------------------------------------------------------------------
Event World::predictPair(std::uint32_t i, std::uint32_t j) {
    Event none;
    const Body& bi = bodies_[i];
    const Body& bj = bodies_[j];
    if (!bi.alive || !bj.alive || bi.collider == kNoIndex || bj.collider == kNoIndex) return none;
    if (bi.phase == Phase::Rest && bj.phase == Phase::Rest) return none;
    const Collider& ci = colliders_[bi.collider];
    const Collider& cj = colliders_[bj.collider];
    if (!interacts(ci, cj)) return none;
    bool trigger = ci.isTrigger || cj.isTrigger;
    if (!trigger && (bi.mode != bj.mode || bi.mode == Mode::Free)) return none;
    double dist = ci.radius + cj.radius;
    bool overlapping = trigger && overlaps_.count(overlapKey(bi.collider, bj.collider)) > 0;
    double end = std::min(std::min(bi.motionEnd, bj.motionEnd), time_ + kHorizon);
    double h = end - time_;
    if (!(h >= 0)) return none;
    if (!overlapping && !boxesOverlap(bi.boxMin, bi.boxMax, bj.boxMin, bj.boxMax, dist)) return none;
    ++stats_.predictions;
    DVec3 pi = posAt(bi, time_), pj = posAt(bj, time_);
    DVec3 vi = velAt(bi, time_), vj = velAt(bj, time_);
    DVec3 ai = bi.phase == Phase::Rest ? DVec3{} : bi.a;
    DVec3 aj = bj.phase == Phase::Rest ? DVec3{} : bj.a;
    double c[5];
    distanceQuartic(pj - pi, vj - vi, aj - ai, dist, c);
    double t = firstCrossing(c, 4, h, !overlapping, kTouchTolRel * dist * dist);
    if (!std::isfinite(t)) return none;
    Event e;
    e.time = time_ + t;
    e.type = trigger ? EventType::TriggerPair : EventType::BallBall;
    e.other = j;
    e.enter = !overlapping;
    return e;
}

Event World::predictStatic(std::uint32_t i) {
    Event best;
    Body& b = bodies_[i];
    b.motionEnd = b.segmentEnd;
    setSweptBox(b);
    if (!b.alive || b.collider == kNoIndex || b.phase == Phase::Rest) return best;
    const Collider& own = colliders_[b.collider];
    double h = std::min(b.segmentEnd, time_ + kHorizon) - time_;
    if (!(h >= 0)) return best;
    DVec3 p = posAt(b, time_), v = velAt(b, time_), a = b.a;
    const bool solidOnBed = !own.isTrigger && b.mode == Mode::Bed;
    const double R = own.radius;
    auto consider = [&](double t, EventType type, std::uint32_t other, bool enter) {
        if (!std::isfinite(t) || t > h) return;
        double at = time_ + t;
        if (at < best.time) {
            best.time = at;
            best.type = type;
            best.other = other;
            best.enter = enter;
        }
    };
    if (staticCacheDirty_) rebuildStaticCache();
    const std::uint32_t ownMask = layerMatrix_[own.layer];
    auto near2d = [&](double minX, double maxX, double minY, double maxY, double margin) {
        return b.boxMin.x - margin <= maxX && minX <= b.boxMax.x + margin && b.boxMin.y - margin <= maxY &&
               minY <= b.boxMax.y + margin;
    };
    if (solidOnBed) {
        // Cushion lines first (quadratics); the first contact ends this motion, so caps, pockets and other
        // balls only need looking at up to it, inside a box swept over the shorter time.
        for (const SegmentCache& c : segmentCache_) {
            if (!(ownMask & c.layerBit) || !near2d(c.minX, c.maxX, c.minY, c.maxY, R)) continue;
            DVec3 rel = p - c.p;
            double front = c.n.dot(rel);
            if (!(front > 0)) continue;
            ++stats_.predictions;
            double q[3] = {front - R, c.n.dot(v), 0.5 * c.n.dot(a)};
            double t = firstCrossing(q, 2, h, true, kLineTol);
            if (std::isfinite(t) && time_ + t < best.time) {
                DVec3 at = p + v * t + a * (0.5 * t * t);
                double along = c.d.dot(at - c.p);
                if (along >= 0 && along <= c.len) consider(t, EventType::Cushion, c.index, true);
            }
        }
        if (best.time < b.motionEnd) {
            b.motionEnd = best.time;
            setSweptBox(b);
            h = best.time - time_;
        }
        for (const PointCache& c : capCache_) {
            if (!(ownMask & c.layerBit) || !near2d(c.x, c.x, c.y, c.y, R)) continue;
            ++stats_.predictions;
            double q[5];
            distanceQuartic(DVec3{p.x - c.x, p.y - c.y, 0}, v.xy(), a.xy(), R, q);
            double t = firstCrossing(q, 4, h, true, kTouchTolRel * R * R);
            consider(t, EventType::Cap, c.code, true);
        }
        if (best.time < b.motionEnd) {
            b.motionEnd = best.time;
            setSweptBox(b);
            h = best.time - time_;
        }
    }
    for (const PocketCache& c : pocketCache_) {
        if (!(ownMask & c.layerBit)) continue;
        double dist = c.radius + R;
        bool overlapping = !overlaps_.empty() && overlaps_.count(overlapKey(b.collider, c.index)) > 0;
        if (!overlapping && !near2d(c.x - c.radius, c.x + c.radius, c.y - c.radius, c.y + c.radius, R))
            continue;
        ++stats_.predictions;
        double q[5];
        distanceQuartic(DVec3{p.x - c.x, p.y - c.y, 0}, v.xy(), a.xy(), dist, q);
        double t = firstCrossing(q, 4, h, !overlapping, kTouchTolRel * dist * dist);
        consider(t, EventType::TriggerStatic, c.index, !overlapping);
    }
    return best;
}

void World::rebuildStaticCache() {
    staticCacheDirty_ = false;
    segmentCache_.clear();
    capCache_.clear();
    pocketCache_.clear();
    for (std::uint32_t ci : staticColliders_) {
        const Collider& c = colliders_[ci];
        std::uint32_t bit = 1u << c.layer;
        if (c.kind == ColliderKind::Cushion) {
            segmentCache_.push_back(
                {c.p, c.n, c.d, c.len, c.boxMin.x, c.boxMax.x, c.boxMin.y, c.boxMax.y, ci, bit});
            // The far end is told apart by bit 31 of the collider index.
            if (c.roundP) capCache_.push_back({c.p.x, c.p.y, ci, bit});
            if (c.roundQ) capCache_.push_back({c.q.x, c.q.y, ci | 0x80000000u, bit});
        } else if (c.kind == ColliderKind::Pocket) {
            pocketCache_.push_back({c.p.x, c.p.y, c.radius, ci, bit});
        }
    }
}

void World::refreshBest(std::uint32_t i) {
    Body& b = bodies_[i];
    Event best = b.staticEvent;
    if (b.segmentEnd < best.time) {
        best = Event{};
        best.time = b.segmentEnd;
        best.type = EventType::Transition;
    }
    const double* row = &pairTime_[static_cast<std::size_t>(i) * capacity_];
    for (std::uint32_t j = 0; j < bodies_.size(); ++j) {
        if (row[j] < best.time) {
            best.time = row[j];
            std::uint8_t kind = pairKind_[static_cast<std::size_t>(i) * capacity_ + j];
            best.type = static_cast<EventType>(kind & 0x7f);
            best.enter = (kind & 0x80) != 0;
            best.other = j;
        }
    }
    b.best = best;
}

void World::predictAll(std::uint32_t i) {
    Body& b = bodies_[i];
    b.dirty = false;
    b.staticEvent = predictStatic(i);
    for (std::uint32_t j = 0; j < bodies_.size(); ++j) {
        if (j == i) continue;
        Event e = predictPair(i, j);
        std::uint8_t kind = static_cast<std::uint8_t>(e.type) | (e.enter ? 0x80 : 0);
        pairSlot(i, j) = e.time;
        pairSlot(j, i) = e.time;
        pairKind_[static_cast<std::size_t>(i) * capacity_ + j] = kind;
        pairKind_[static_cast<std::size_t>(j) * capacity_ + i] = kind;
        Body& o = bodies_[j];
        if (!o.alive) continue;
        bool wasWithI = o.best.other == i &&
                        (o.best.type == EventType::BallBall || o.best.type == EventType::TriggerPair);
        if (wasWithI) {
            refreshBest(j);
        } else if (e.time < o.best.time) {
            o.best = e;
            o.best.other = i;
        }
    }
    refreshBest(i);
}

// ---- 6. contact responses and trigger bookkeeping ---------------------------------------------------------
void World::recordContact(std::uint32_t bodyA, std::uint32_t colliderB, DVec3 point, DVec3 normal,
                          DVec3 relVel) {
    const Body& a = bodies_[bodyA];
    const Collider& ca = colliders_[a.collider];
    const Collider& cb = colliders_[colliderB];
    ContactEvent e;
    e.a = {a.collider, ca.generation};
    e.b = {colliderB, cb.generation};
    e.bodyA = {bodyA, a.generation};
    if (cb.kind == ColliderKind::Sphere) e.bodyB = {cb.body, bodies_[cb.body].generation};
    e.userDataA = ca.userData;
    e.userDataB = cb.userData;
    e.tagA = ca.tag;
    e.tagB = cb.tag;
    e.point = point.toFloat();
    e.normal = normal.toFloat();
    e.relativeVelocity = relVel.toFloat();
    e.time = time_;
    contacts_.push_back(e);
}

void World::handleBallBall(std::uint32_t i, std::uint32_t j) {
    Body& bi = bodies_[i];
    Body& bj = bodies_[j];
    rebase(bi);
    rebase(bj);
    const Collider& ci = colliders_[bi.collider];
    const Collider& cj = colliders_[bj.collider];
    DVec3 delta = bj.p0 - bi.p0;
    double dist = delta.length();
    DVec3 n = dist > 0 ? delta / dist : DVec3{1, 0, 0};
    DVec3 relVel = bi.v0 - bj.v0;
    const double e = 0.5 * (ci.material.bounce + cj.material.bounce);
    const double mi = bi.mass, mj = bj.mass;
    const double minSep = settings_.minSeparationSpeed;

    if (bi.mode == Mode::Bed && isImpact(bi, bj, n, minSep) && handleCluster(i, j)) return;
    if (bi.mode == Mode::Channel) {
        // In the tray: one-dimensional impacts; a ball at rest is held by the stop and the balls below it.
        Body& front = n.dot(trayDir_) >= 0 ? bj : bi;
        Body& rear = &front == &bj ? bi : bj;
        double uf = front.v0.dot(trayDir_), ur = rear.v0.dot(trayDir_);
        double closing = ur - uf;
        double eTray = std::min(e, tray_->bounce);
        if (front.phase == Phase::Rest) {
            rear.v0 = closing < tray_->stickSpeed ? DVec3{} : trayDir_ * (-eTray * closing);
        } else if (closing < tray_->stickSpeed) {
            double common = (uf * front.mass + ur * rear.mass) / (front.mass + rear.mass);
            front.v0 = rear.v0 = trayDir_ * common;
        } else {
            double jn = (1 + eTray) * closing / (1 / front.mass + 1 / rear.mass);
            front.v0 = trayDir_ * (uf + jn / front.mass);
            rear.v0 = trayDir_ * (ur - jn / rear.mass);
        }
        double need = ci.radius + cj.radius + kPushApart;
        double gap = (front.p0 - rear.p0).dot(trayDir_);
        if (gap < need) rear.p0 -= trayDir_ * (need - gap);
    } else {
        const double Ri = ci.radius, Rj = cj.radius;
        DVec3 ri = n * Ri, rj = n * (-Rj);
        DVec3 ui = bi.v0 + bi.w0.cross(ri), uj = bj.v0 + bj.w0.cross(rj);
        DVec3 urel = ui - uj;
        double approach = relVel.dot(n);  // centres' closing speed
        double invMass = 1 / mi + 1 / mj;
        double jn = (1 + e) * std::max(approach, 0.0) / invMass;
        DVec3 ut = urel - n * urel.dot(n);
        double slip = ut.length();
        double Ii = 0.4 * mi * bi.radius * bi.radius, Ij = 0.4 * mj * bj.radius * bj.radius;
        double vRel = slip / settings_.unitsPerMetre;  // the fit is in the contact points' slip speed, m/s
        double mu =
            settings_.ballFrictionA + settings_.ballFrictionB * detExp(-settings_.ballFrictionC * vRel);
        double jStick = slip / (invMass + Ri * Ri / Ii + Rj * Rj / Ij);
        double jt = std::min(mu * jn, jStick);
        DVec3 impulseI = n * (-jn);
        if (slip > 0) impulseI -= ut * (jt / slip);
        DVec3 dvi = impulseI / mi, dvj = impulseI / (-mj);
        dvi.z = dvj.z = 0;  // the bed takes the vertical part
        bi.v0 += dvi;
        bj.v0 += dvj;
        bi.w0 += ri.cross(impulseI) / Ii;
        bj.w0 += rj.cross(impulseI * -1.0) / Ij;
        double sep = (bj.v0 - bi.v0).dot(n);
        if (approach < minSep && sep < minSep) {
            double extra = minSep - sep;
            bi.v0 -= n * (extra * (1 / mi) / invMass);
            bj.v0 += n * (extra * (1 / mj) / invMass);
        }
        clampSpin(bi);
        clampSpin(bj);
        double need = Ri + Rj + kPushApart;
        if (dist < need) {
            DVec3 push = n * (0.5 * (need - dist));
            bi.p0 -= push;
            bj.p0 += push;
        }
    }
    bi.sleeping = bj.sleeping = false;
    recordContact(i, bj.collider, bi.p0 + n * ci.radius, n * -1.0, relVel);
    classify(i);
    classify(j);
    predictAll(i);
    predictAll(j);
}

bool World::handleCluster(std::uint32_t i, std::uint32_t j) {
    const double gap = settings_.clusterGap;
    if (!(gap > 0) || bodies_[j].mode != Mode::Bed) return false;
    // Members: bed balls reached from the pair through surface gaps of at most `gap`.
    inCluster_.assign(bodies_.size(), 0);
    clusterDepth_.assign(bodies_.size(), 0);
    clusterBodies_.clear();
    clusterBodies_.push_back(i);
    clusterBodies_.push_back(j);
    inCluster_[i] = inCluster_[j] = 1;
    for (std::size_t head = 0; head < clusterBodies_.size(); ++head) {
        const Body& a = bodies_[clusterBodies_[head]];
        DVec3 pa = posAt(a, time_);
        double ra = solidRadius(a);
        for (std::uint32_t k = 0; k < bodies_.size(); ++k) {
            const Body& b = bodies_[k];
            if (inCluster_[k] || !b.alive || b.mode != Mode::Bed) continue;
            double rb = solidRadius(b);
            if (rb < 0 || !interacts(colliders_[a.collider], colliders_[b.collider])) continue;
            DVec3 d = posAt(b, time_) - pa;
            double reach = ra + rb + gap;
            if (d.dot(d) > reach * reach) continue;
            inCluster_[k] = 1;
            clusterBodies_.push_back(k);
        }
    }
    if (clusterBodies_.size() == 2) return false;
    std::sort(clusterBodies_.begin(), clusterBodies_.end());
    for (std::uint32_t k : clusterBodies_) rebase(bodies_[k]);

    // Contacts: every interacting pair of members within the gap, normals in the bed plane.
    clusterContacts_.clear();
    double scale = 0;
    for (std::size_t x = 0; x < clusterBodies_.size(); ++x) {
        for (std::size_t y = x + 1; y < clusterBodies_.size(); ++y) {
            std::uint32_t a = clusterBodies_[x], b = clusterBodies_[y];
            const Body& ba = bodies_[a];
            const Body& bb = bodies_[b];
            const Collider& ca = colliders_[ba.collider];
            const Collider& cb = colliders_[bb.collider];
            if (!interacts(ca, cb)) continue;
            DVec3 d = (bb.p0 - ba.p0).xy();
            double dist = d.length();
            if (!(dist > 0) || dist > ca.radius + cb.radius + gap) continue;
            ClusterContact c;
            c.a = a;
            c.b = b;
            c.n = d / dist;
            c.invMass = 1 / ba.mass + 1 / bb.mass;
            c.bounce = 0.5 * (ca.material.bounce + cb.material.bounce);
            c.impulse = 0;
            c.approach = std::max((ba.v0 - bb.v0).dot(c.n), 0.0);
            c.touching = dist < ca.radius + cb.radius + kPushApart;
            c.relVel = ba.v0 - bb.v0;
            scale = std::max(scale, c.approach);
            clusterContacts_.push_back(c);
        }
    }
    auto separating = [&](const ClusterContact& c) { return (bodies_[c.b].v0 - bodies_[c.a].v0).dot(c.n); };
    auto apply = [&](const ClusterContact& c, double p) {
        Body& a = bodies_[c.a];
        Body& b = bodies_[c.b];
        a.v0 -= c.n * (p / a.mass);
        b.v0 += c.n * (p / b.mass);
    };
    // The impact travels through the members as a wave. Depth: contact steps from the balls already
    // approaching one another. Sweeps visit the depths in order; at each depth the contacts that still
    // approach take one simultaneous impact (Poisson's two phases: the compression impulses P that stop
    // every approach of that depth at once, by projected Gauss-Seidel on P >= 0 / separation >= 0, then the
    // restitution impulses e P). One contact alone is exactly the two-ball impact. So the push splits at
    // every ball as in a racked pack, a ball struck on two sides at once is struck evenly, and a line of
    // balls still hands the push on ball by ball (a simultaneous solve of the whole cluster would treat it
    // as one rigid body). With e < 1 the sweeps die out; the bound only guards a degenerate cluster, whose
    // last approaches are then stopped without bounce.
    const double tol = 1e-12 * (scale + 1);
    constexpr std::uint32_t kFar = 0xffffffffu;
    for (std::uint32_t k : clusterBodies_) clusterDepth_[k] = kFar;
    for (const ClusterContact& c : clusterContacts_)
        if (separating(c) < -tol) clusterDepth_[c.a] = clusterDepth_[c.b] = 0;
    for (bool changed = true; changed;) {
        changed = false;
        for (const ClusterContact& c : clusterContacts_) {
            std::uint32_t& da = clusterDepth_[c.a];
            std::uint32_t& db = clusterDepth_[c.b];
            if (da != kFar && da + 1 < db) db = da + 1, changed = true;
            if (db != kFar && db + 1 < da) da = db + 1, changed = true;
        }
    }
    auto level = [&](const ClusterContact& c) { return std::max(clusterDepth_[c.a], clusterDepth_[c.b]); };
    std::stable_sort(clusterContacts_.begin(), clusterContacts_.end(),
                     [&](const ClusterContact& x, const ClusterContact& y) { return level(x) < level(y); });
    std::vector<double>& comp = clusterCompression_;
    comp.assign(clusterContacts_.size(), 0.0);
    for (int sweep = 0; sweep < 200; ++sweep) {
        bool fired = false;
        const bool bounce = sweep < 100;
        for (std::size_t first = 0; first < clusterContacts_.size();) {
            std::size_t last = first + 1;
            while (last < clusterContacts_.size() &&
                   level(clusterContacts_[last]) == level(clusterContacts_[first]))
                ++last;
            bool any = false;
            for (std::size_t k = first; k < last; ++k) {
                comp[k] = 0;
                any = any || separating(clusterContacts_[k]) < -tol;
            }
            if (any) {
                for (int iter = 0; iter < 500; ++iter) {
                    double worst = 0;
                    for (std::size_t k = first; k < last; ++k) {
                        const ClusterContact& c = clusterContacts_[k];
                        double w = separating(c);
                        double next = std::max(comp[k] - w / c.invMass, 0.0);
                        if (next == comp[k]) continue;
                        apply(c, next - comp[k]);
                        comp[k] = next;
                        if (-w > worst) worst = -w;
                    }
                    if (worst <= tol) break;
                }
                for (std::size_t k = first; k < last; ++k) {
                    ClusterContact& c = clusterContacts_[k];
                    if (!(comp[k] > 0)) continue;
                    double e = bounce ? c.bounce : 0.0;
                    apply(c, e * comp[k]);
                    c.impulse += (1 + e) * comp[k];
                    fired = true;
                }
            }
            first = last;
        }
        if (!fired) break;
    }

    // Friction at each contact that carried an impulse, capped by mu(v) times that impulse and by the impulse
    // that stops the contact points' slip (cut and spin throw, spin passed between the balls). All are found
    // from the same velocities and then applied, so a ball struck on two sides at once is treated evenly.
    clusterFriction_.assign(clusterContacts_.size(), DVec3{});
    for (std::size_t k = 0; k < clusterContacts_.size(); ++k) {
        const ClusterContact& c = clusterContacts_[k];
        if (!(c.impulse > 0)) continue;
        const Body& a = bodies_[c.a];
        const Body& b = bodies_[c.b];
        const double Ra = colliders_[a.collider].radius, Rb = colliders_[b.collider].radius;
        DVec3 urel = (a.v0 + a.w0.cross(c.n * Ra)) - (b.v0 + b.w0.cross(c.n * (-Rb)));
        DVec3 ut = urel - c.n * urel.dot(c.n);
        double slip = ut.length();
        if (!(slip > 0)) continue;
        double Ia = 0.4 * a.mass * a.radius * a.radius, Ib = 0.4 * b.mass * b.radius * b.radius;
        double mu =
            settings_.ballFrictionA +
            settings_.ballFrictionB * detExp(-settings_.ballFrictionC * (slip / settings_.unitsPerMetre));
        double jStick = slip / (c.invMass + Ra * Ra / Ia + Rb * Rb / Ib);
        clusterFriction_[k] = ut * (-std::min(mu * c.impulse, jStick) / slip);
    }
    for (std::size_t k = 0; k < clusterContacts_.size(); ++k) {
        const ClusterContact& c = clusterContacts_[k];
        DVec3 impulseA = clusterFriction_[k];
        if (impulseA == DVec3{}) continue;
        Body& a = bodies_[c.a];
        Body& b = bodies_[c.b];
        DVec3 ra = c.n * colliders_[a.collider].radius, rb = c.n * (-colliders_[b.collider].radius);
        double Ia = 0.4 * a.mass * a.radius * a.radius, Ib = 0.4 * b.mass * b.radius * b.radius;
        DVec3 dva = impulseA / a.mass, dvb = impulseA / (-b.mass);
        dva.z = dvb.z = 0;  // the bed takes the vertical part
        a.v0 += dva;
        b.v0 += dvb;
        a.w0 += ra.cross(impulseA) / Ia;
        b.w0 += rb.cross(impulseA * -1.0) / Ib;
    }

    // Contacts for the listeners (the pair that started the impact first, then the others in index order),
    // no overlap left, new motions.
    inCluster_.assign(bodies_.size(), 0);
    auto report = [&](const ClusterContact& c, bool swap) {
        std::uint32_t first = swap ? c.b : c.a, second = swap ? c.a : c.b;
        const Body& f = bodies_[first];
        DVec3 n = swap ? c.n * -1.0 : c.n;
        recordContact(first, bodies_[second].collider, f.p0 + n * colliders_[f.collider].radius, n * -1.0,
                      swap ? c.relVel * -1.0 : c.relVel);
    };
    for (const ClusterContact& c : clusterContacts_)
        if ((c.a == i && c.b == j) || (c.a == j && c.b == i)) report(c, c.a != i);
    for (const ClusterContact& c : clusterContacts_) {
        if (!(c.impulse > 0)) continue;
        inCluster_[c.a] = inCluster_[c.b] = 2;
        if (!((c.a == i && c.b == j) || (c.a == j && c.b == i))) report(c, false);
        if (!c.touching) continue;
        Body& a = bodies_[c.a];
        Body& b = bodies_[c.b];
        double need = colliders_[a.collider].radius + colliders_[b.collider].radius + kPushApart;
        double dist = (b.p0 - a.p0).xy().length();
        if (dist < need) {
            DVec3 push = c.n * (0.5 * (need - dist));
            a.p0 -= push;
            b.p0 += push;
        }
    }
    inCluster_[i] = inCluster_[j] = 2;
    for (std::uint32_t k : clusterBodies_) {
        if (inCluster_[k] != 2) continue;
        Body& b = bodies_[k];
        clampSpin(b);
        b.sleeping = false;
        classify(k);
    }
    for (std::uint32_t k : clusterBodies_)
        if (inCluster_[k] == 2) predictAll(k);
    return true;
}

void World::handleCushion(std::uint32_t i, std::uint32_t code, bool cap) {
    std::uint32_t ci = code & 0x7fffffffu;
    Body& b = bodies_[i];
    rebase(b);
    const Collider& c = colliders_[ci];
    const Collider& own = colliders_[b.collider];
    const double R = own.radius;
    DVec3 N;
    if (cap) {
        DVec3 point = (code & 0x80000000u) ? c.q : c.p;
        N = (b.p0 - point).xy().normalized();
    } else {
        N = c.n;
    }
    DVec3 relVel = b.v0;
    const double e = c.material.bounce, mu = c.material.friction;
    const double m = b.mass, I = 0.4 * m * b.radius * b.radius;
    // The nose touches the ball above its centre (h > R), so the contact normal tilts down into the bed.
    double sinT = std::clamp((c.noseHeight - R) / R, -0.9, 0.9);
    double cosT = std::sqrt(1 - sinT * sinT);
    DVec3 r = N * (-R * cosT) + DVec3{0, 0, -R * sinT};
    DVec3 n = r * (-1.0 / R);
    double vin = -b.v0.dot(N);  // approach speed, > 0
    DVec3 u = b.v0 + b.w0.cross(r);
    double jn = (1 + e) * m * std::max(vin, 0.0) / cosT;
    DVec3 ut = u - n * u.dot(n);
    double slip = ut.length();
    double jt = std::min(mu * jn, slip / (1 / m + R * R / I));
    DVec3 impulse = n * jn;
    if (slip > 0) impulse -= ut * (jt / slip);
    DVec3 dv = impulse / m;
    dv.z = 0;
    b.v0 += dv;
    b.w0 += r.cross(impulse) / I;
    clampSpin(b);
    // Friction never turns the rebound back into the cushion; a slow touch leaves at the minimum speed.
    double vout = b.v0.dot(N);
    double floor = 0.5 * e * std::max(vin, 0.0);
    if (vin < settings_.minSeparationSpeed) floor = std::max(floor, settings_.minSeparationSpeed);
    if (vout < floor) b.v0 += N * (floor - vout);
    // No overlap left.
    if (cap) {
        DVec3 point = (code & 0x80000000u) ? c.q : c.p;
        DVec3 rel = (b.p0 - point).xy();
        double d = rel.length();
        if (d < R + kPushApart) b.p0 += N * (R + kPushApart - d);
    } else {
        double d = c.n.dot(b.p0 - c.p);
        if (d < R + kPushApart) b.p0 += N * (R + kPushApart - d);
    }
    b.sleeping = false;
    recordContact(i, ci, b.p0 - N * R, N, relVel);
    classify(i);
    predictAll(i);
}

bool World::overlapsNow(std::uint32_t triggerCollider, std::uint32_t otherCollider) const {
    const Collider& t = colliders_[triggerCollider];
    const Collider& o = colliders_[otherCollider];
    const Body& ob = bodies_[o.body];
    DVec3 op = posAt(ob, time_);
    if (t.kind == ColliderKind::Pocket) return (op - t.p).xy().length() < t.radius + o.radius;
    DVec3 tp = posAt(bodies_[t.body], time_);
    return (op - tp).length() < t.radius + o.radius;
}

void World::handleTrigger(std::uint32_t triggerCollider, std::uint32_t otherCollider, bool enter) {
    auto key = overlapKey(triggerCollider, otherCollider);
    if (enter)
        overlaps_.insert(key);
    else
        overlaps_.erase(key);
    const Collider& t = colliders_[triggerCollider];
    const Collider& o = colliders_[otherCollider];
    TriggerEvent e;
    e.kind = enter ? TriggerEvent::Kind::Enter : TriggerEvent::Kind::Exit;
    e.trigger = {triggerCollider, t.generation};
    e.other = {otherCollider, o.generation};
    e.otherBody = {o.body, bodies_[o.body].generation};
    e.userDataTrigger = t.userData;
    e.userDataOther = o.userData;
    e.tagTrigger = t.tag;
    e.tagOther = o.tag;
    e.time = time_;
    triggers_.push_back(e);
}

void World::syncOverlaps(std::uint32_t index) {
    const Body& b = bodies_[index];
    std::uint32_t own = b.collider;
    // Overlaps recorded for this body's collider that no longer hold (or no longer qualify) end now.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ended;
    for (const auto& key : overlaps_) {
        if (key.first != own && key.second != own) continue;
        std::uint32_t other = key.first == own ? key.second : key.first;
        const Collider& oc = colliders_[other];
        const Collider& mine = colliders_[own];
        bool qualifies = oc.alive && mine.alive && (oc.isTrigger || mine.isTrigger) && interacts(oc, mine);
        std::uint32_t trig =
            (oc.kind == ColliderKind::Pocket || (oc.isTrigger && !mine.isTrigger)) ? other : own;
        std::uint32_t oth = trig == own ? other : own;
        if (!qualifies || !overlapsNow(trig, oth)) ended.push_back({trig, oth});
    }
    for (const auto& [trig, oth] : ended) handleTrigger(trig, oth, false);
    if (own == kNoIndex) return;
    const Collider& mine = colliders_[own];
    for (std::uint32_t ci = 0; ci < colliders_.size(); ++ci) {
        const Collider& oc = colliders_[ci];
        if (ci == own || !oc.alive || !interacts(oc, mine)) continue;
        if (!(oc.isTrigger || mine.isTrigger) || oc.kind == ColliderKind::Cushion) continue;
        if (oc.kind == ColliderKind::Sphere && !bodies_[oc.body].alive) continue;
        std::uint32_t trig =
            (oc.kind == ColliderKind::Pocket || (oc.isTrigger && !mine.isTrigger)) ? ci : own;
        std::uint32_t oth = trig == own ? ci : own;
        bool now = overlapsNow(trig, oth);
        bool before = overlaps_.count(overlapKey(ci, own)) > 0;
        if (now && !before) handleTrigger(trig, oth, true);
    }
}

void World::orientationAt(const Body& b, double t, double out[4]) const {
    out[0] = b.qx;
    out[1] = b.qy;
    out[2] = b.qz;
    out[3] = b.qw;
    double dt = t - b.t0;
    if (!(dt > 0) || b.phase == Phase::Rest) return;
    // Rotation by the mean angular velocity over [t0, t]: exact while the axis is fixed (rolling,
    // spinning), a close approximation while sliding; it only draws the ball.
    DVec3 w = (angAt(b, b.t0) + angAt(b, t)) * 0.5;
    double speed = w.length();
    if (speed <= 0) return;
    double s, c;
    detSinCos(0.5 * speed * dt, s, c);
    DVec3 axis = w / speed;
    double rx = axis.x * s, ry = axis.y * s, rz = axis.z * s, rw = c;
    double nx = rw * b.qx + rx * b.qw + ry * b.qz - rz * b.qy;
    double ny = rw * b.qy - rx * b.qz + ry * b.qw + rz * b.qx;
    double nz = rw * b.qz + rx * b.qy - ry * b.qx + rz * b.qw;
    double nw = rw * b.qw - rx * b.qx - ry * b.qy - rz * b.qz;
    double m = std::sqrt(nx * nx + ny * ny + nz * nz + nw * nw);
    out[0] = nx / m;
    out[1] = ny / m;
    out[2] = nz / m;
    out[3] = nw / m;
}

// ---- 7. step, hash, queries
// -----------------------------------------------------------------------------------
void World::step(double dt) {
    contacts_.clear();
    triggers_.clear();
    stats_ = StepStats{};
    if (!(dt > 0)) return;
    const double end = time_ + dt;
    // Quiet step: nothing changed from outside and no event falls inside it.
    if (!anyDirty_ && nextEventTime_ > end) {
        time_ = end;
        return;
    }
    anyDirty_ = false;
    // Bodies changed since the last step: their overlaps first (a teleport enters or leaves triggers at
    // once), then fresh predictions.
    for (std::uint32_t i = 0; i < bodies_.size(); ++i)
        if (bodies_[i].alive && bodies_[i].dirty) syncOverlaps(i);
    for (std::uint32_t i = 0; i < bodies_.size(); ++i)
        if (bodies_[i].alive && bodies_[i].dirty) predictAll(i);

    while (true) {
        std::uint32_t next = kNoIndex;
        double t = kNever;
        for (std::uint32_t i = 0; i < bodies_.size(); ++i) {
            const Body& b = bodies_[i];
            if (b.alive && b.best.time < t) {
                t = b.best.time;
                next = i;
            }
        }
        nextEventTime_ = t;
        if (next == kNoIndex || t > end) break;
        if (stats_.events >= settings_.maxEventsPerStep) {
            stats_.eventLimitHit = true;
            anyDirty_ = true;  // resume at once next step
            break;
        }
        ++stats_.events;
        time_ = std::max(time_, t);
        Event e = bodies_[next].best;
        switch (e.type) {
            case EventType::Transition: handleTransition(next); break;
            case EventType::BallBall: handleBallBall(next, e.other); break;
            case EventType::Cushion: handleCushion(next, e.other, false); break;
            case EventType::Cap: handleCushion(next, e.other, true); break;
            case EventType::TriggerStatic: {
                handleTrigger(e.other, bodies_[next].collider, e.enter);
                bodies_[next].staticEvent = predictStatic(next);
                refreshBest(next);
                break;
            }
            case EventType::TriggerPair: {
                std::uint32_t own = bodies_[next].collider, oth = bodies_[e.other].collider;
                bool ownTrigger = colliders_[own].isTrigger;
                handleTrigger(ownTrigger ? own : oth, ownTrigger ? oth : own, e.enter);
                Event pe = predictPair(next, e.other);
                std::uint8_t kind = static_cast<std::uint8_t>(pe.type) | (pe.enter ? 0x80 : 0);
                pairSlot(next, e.other) = pe.time;
                pairSlot(e.other, next) = pe.time;
                pairKind_[static_cast<std::size_t>(next) * capacity_ + e.other] = kind;
                pairKind_[static_cast<std::size_t>(e.other) * capacity_ + next] = kind;
                refreshBest(next);
                refreshBest(e.other);
                break;
            }
            case EventType::None: bodies_[next].best = Event{}; break;
        }
    }
    time_ = end;
}

std::uint64_t PhysicsWorld::stateHash() const {
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint32_t i = 0; i < w_->bodies_.size(); ++i) {
        const Body& b = w_->bodies_[i];
        if (!b.alive) continue;
        DVec3 p = w_->posAt(b, w_->time_), v = w_->velAt(b, w_->time_), w = w_->angAt(b, w_->time_);
        for (double x : {p.x, p.y, p.z, v.x, v.y, v.z, w.x, w.y, w.z}) hashBits(h, x);
        hashBits(h, static_cast<double>(b.phase));
    }
    return h;
}

std::optional<CastHit> PhysicsWorld::sphereCast(DVec3 origin, double radius, DVec3 direction,
                                                double maxDistance, std::uint32_t layerMask,
                                                bool includeTriggers) const {
    DVec3 d = direction.normalized();
    if (d.sqrLength() == 0 || !(maxDistance >= 0)) return std::nullopt;
    std::optional<CastHit> best;
    auto offer = [&](double s, std::uint32_t ci, DVec3 point, DVec3 normal) {
        if (!(s >= 0) || s > maxDistance || (best && s >= best->distance)) return;
        const Collider& c = w_->colliders_[ci];
        CastHit h;
        h.collider = {ci, c.generation};
        if (c.kind == ColliderKind::Sphere) h.body = {c.body, w_->bodies_[c.body].generation};
        h.distance = s;
        h.point = point.toFloat();
        h.normal = normal.toFloat();
        h.userData = c.userData;
        h.tag = c.tag;
        best = h;
    };
    // First s >= 0 with |o + s dir - centre| = reach, for a start outside; in the given vectors' space.
    auto rayCircle = [](DVec3 o, DVec3 dir, DVec3 centre, double reach) -> double {
        DVec3 m = o - centre;
        double a = dir.dot(dir), b = m.dot(dir), c = m.dot(m) - reach * reach;
        if (c <= 0 || a == 0) return -1;  // starting inside: ignored
        double disc = b * b - a * c;
        if (disc < 0 || b >= 0) return -1;
        return (-b - std::sqrt(disc)) / a;
    };
    for (std::uint32_t ci = 0; ci < w_->colliders_.size(); ++ci) {
        const Collider& c = w_->colliders_[ci];
        if (!c.alive || !((layerMask >> c.layer) & 1u)) continue;
        if (c.isTrigger && !includeTriggers) continue;
        if (c.kind == ColliderKind::Sphere) {
            DVec3 centre = w_->posAt(w_->bodies_[c.body], w_->time_);
            double s = rayCircle(origin, d, centre, radius + c.radius);
            if (s >= 0) {
                DVec3 at = origin + d * s;
                DVec3 nrm = (at - centre).normalized();
                offer(s, ci, centre + nrm * c.radius, nrm);
            }
        } else if (c.kind == ColliderKind::Pocket) {
            DVec3 dxy = d.xy();
            double s = rayCircle(origin.xy(), dxy, c.p, radius + c.radius);
            if (s >= 0) {
                DVec3 at = origin + d * s;
                DVec3 nrm = (at - c.p).xy().normalized();
                offer(s, ci, c.p + nrm * c.radius + DVec3{0, 0, at.z}, nrm);
            }
        } else {
            DVec3 o = origin.xy(), dxy = d.xy();
            double front = c.n.dot(o - c.p);
            double closing = c.n.dot(dxy);
            if (front > radius && closing < 0) {
                double s = (radius - front) / closing;
                DVec3 at = o + dxy * s;
                double along = c.d.dot(at - c.p);
                if (along >= 0 && along <= c.len)
                    offer(s, ci, at - c.n * radius + DVec3{0, 0, origin.z + d.z * s}, c.n);
            }
            for (const DVec3& point : {c.p, c.q}) {
                double s = rayCircle(o, dxy, point, radius);
                if (s >= 0) {
                    DVec3 at = o + dxy * s;
                    offer(s, ci, point + DVec3{0, 0, origin.z + d.z * s}, (at - point).normalized());
                }
            }
        }
    }
    return best;
}

std::vector<ColliderId> PhysicsWorld::overlapSphere(DVec3 centre, double radius, std::uint32_t layerMask,
                                                    bool includeTriggers) const {
    std::vector<ColliderId> out;
    for (std::uint32_t ci = 0; ci < w_->colliders_.size(); ++ci) {
        const Collider& c = w_->colliders_[ci];
        if (!c.alive || !((layerMask >> c.layer) & 1u)) continue;
        if (c.isTrigger && !includeTriggers) continue;
        bool hit = false;
        if (c.kind == ColliderKind::Sphere) {
            hit = (w_->posAt(w_->bodies_[c.body], w_->time_) - centre).length() < radius + c.radius;
        } else if (c.kind == ColliderKind::Pocket) {
            hit = (centre - c.p).xy().length() < radius + c.radius;
        } else {
            DVec3 rel = (centre - c.p).xy();
            double along = std::clamp(c.d.dot(rel), 0.0, c.len);
            hit = (rel - c.d * along).length() < radius;
        }
        if (hit) out.push_back({ci, c.generation});
    }
    return out;
}

std::vector<ColliderId> PhysicsWorld::overlapBox(DVec3 centre, DVec3 half, std::uint32_t layerMask,
                                                 bool includeTriggers) const {
    std::vector<ColliderId> out;
    DVec3 lo = centre - half, hi = centre + half;
    auto clampTo = [](DVec3 p, DVec3 a, DVec3 b) {
        return DVec3{std::clamp(p.x, a.x, b.x), std::clamp(p.y, a.y, b.y), std::clamp(p.z, a.z, b.z)};
    };
    for (std::uint32_t ci = 0; ci < w_->colliders_.size(); ++ci) {
        const Collider& c = w_->colliders_[ci];
        if (!c.alive || !((layerMask >> c.layer) & 1u)) continue;
        if (c.isTrigger && !includeTriggers) continue;
        bool hit = false;
        if (c.kind == ColliderKind::Sphere) {
            DVec3 p = w_->posAt(w_->bodies_[c.body], w_->time_);
            hit = (clampTo(p, lo, hi) - p).length() < c.radius;
        } else if (c.kind == ColliderKind::Pocket) {
            DVec3 p{c.p.x, c.p.y, centre.z};
            hit = (clampTo(p, lo, hi) - p).xy().length() < c.radius;
        } else {
            // Segment against the box's x-y rectangle: clip the segment's parameter range to the slab of each
            // axis (Liang-Barsky).
            double t0 = 0, t1 = 1;
            DVec3 d = c.q - c.p;
            hit = true;
            for (int axis = 0; axis < 2 && hit; ++axis) {
                double p0 = axis == 0 ? c.p.x : c.p.y, dd = axis == 0 ? d.x : d.y;
                double a = axis == 0 ? lo.x : lo.y, b = axis == 0 ? hi.x : hi.y;
                if (dd == 0) {
                    hit = p0 >= a && p0 <= b;
                    continue;
                }
                double ta = (a - p0) / dd, tb = (b - p0) / dd;
                if (ta > tb) std::swap(ta, tb);
                t0 = std::max(t0, ta);
                t1 = std::min(t1, tb);
                hit = t0 <= t1;
            }
        }
        if (hit) out.push_back({ci, c.generation});
    }
    return out;
}

}  // namespace verdalis::physics
