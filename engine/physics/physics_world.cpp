// PhysicsWorld: construction, handle slots, tags and layers, the pair table, the step loop that takes the
// events in time order and hands each to its response, and the state hash. The other steps of a world step
// live in the world_*.cpp files (physics_world_internal.h lists them).
#include "engine/physics/physics_world.h"

#include <algorithm>
#include <cstring>

#include "engine/physics/physics_world_internal.h"

namespace verdalis::physics {

using namespace detail;

namespace {

void hashBits(std::uint64_t& h, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) {
        h ^= (bits >> (8 * i)) & 0xffu;
        h *= 1099511628211ull;
    }
}

}  // namespace

World::World(const WorldSettings& settings) : settings_(settings) {
    tags_.emplace_back();
    for (auto& row : layerMatrix_) row = 0xffffffffu;
}

PhysicsWorld::PhysicsWorld(const WorldSettings& settings)
    : w_(std::make_unique<World>(settings)), results_(w_.get()) {}
PhysicsWorld::~PhysicsWorld() = default;
PhysicsWorld::PhysicsWorld(const PhysicsWorld& other)
    : w_(std::make_unique<World>(*other.w_)), results_(w_.get()) {}
PhysicsWorld& PhysicsWorld::operator=(const PhysicsWorld& other) {
    if (this != &other) *w_ = *other.w_;
    return *this;
}

const WorldSettings& PhysicsWorld::settings() const { return w_->settings_; }
void PhysicsWorld::step(double dt) { w_->step(dt); }

void PhysicsWorld::setSettings(const WorldSettings& s) {
    w_->settings_ = s;
    w_->restartAll();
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
    w_->markAllDirty();
}
bool PhysicsWorld::layersCollide(int a, int b) const { return w_->layersCollide(a, b); }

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

void World::markDirty(std::uint32_t index) {
    bodies_[index].dirty = true;
    anyDirty_ = true;
}

void World::markAllDirty() {
    for (std::uint32_t i = 0; i < bodies_.size(); ++i)
        if (bodies_[i].alive) markDirty(i);
}

void World::restartMotion(std::uint32_t index) {
    classify(index);
    markDirty(index);
}

void World::restartAll() {
    for (std::uint32_t i = 0; i < bodies_.size(); ++i) {
        if (!bodies_[i].alive) continue;
        rebase(bodies_[i]);
        restartMotion(i);
    }
}

void World::staticCollidersChanged() {
    staticCacheDirty_ = true;
    markAllDirty();
}

void World::insertStatic(std::uint32_t index) {
    staticColliders_.insert(std::lower_bound(staticColliders_.begin(), staticColliders_.end(), index), index);
    staticCollidersChanged();
}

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
        Event e = bodies_[next].best;  // a copy: the response replaces it
        handleEvent(next, e);
    }
    time_ = end;
}

void World::handleEvent(std::uint32_t next, const Event& e) {
    switch (e.type) {
        case EventType::Transition: handleTransition(next); break;
        case EventType::BallBall: handleBallBall(next, e.other); break;
        case EventType::Cushion: handleCushion(next, e.other, false); break;
        case EventType::Cap: handleCushion(next, e.other, true); break;
        case EventType::TriggerStatic: handleStaticCrossing(next, e); break;
        case EventType::TriggerPair: handlePairCrossing(next, e); break;
        case EventType::None: bodies_[next].best = Event{}; break;
    }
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

}  // namespace verdalis::physics
