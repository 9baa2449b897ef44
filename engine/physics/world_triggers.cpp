// Triggers and pockets: enter and exit records for trigger overlaps, and the overlaps a teleported body
// starts or ends at once.
#include "engine/physics/physics_world_internal.h"

#include <utility>
#include <vector>

namespace verdalis::physics::detail {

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

// Body i crossed a pocket's rim (or a static trigger's): record it and look for its next static event.
void World::handleStaticCrossing(std::uint32_t i, const Event& e) {
    handleTrigger(e.other, bodies_[i].collider, e.enter);
    bodies_[i].staticEvent = predictStatic(i);
    refreshBest(i);
}

// Bodies i and e.other crossed, one of them a trigger: record it and predict the pair's next crossing.
void World::handlePairCrossing(std::uint32_t i, const Event& e) {
    std::uint32_t own = bodies_[i].collider, oth = bodies_[e.other].collider;
    bool ownTrigger = colliders_[own].isTrigger;
    handleTrigger(ownTrigger ? own : oth, ownTrigger ? oth : own, e.enter);
    storePair(i, e.other, predictPair(i, e.other));
    refreshBest(i);
    refreshBest(e.other);
}

}  // namespace verdalis::physics::detail
