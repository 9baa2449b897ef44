// PhysicsWorld's collider API: spheres on bodies, cushion segments and pocket triggers, their settings, the
// compact copies of the static colliders the prediction loops read, and the return tray.
#include "engine/physics/physics_world.h"

#include <algorithm>

#include "engine/physics/physics_world_internal.h"

namespace verdalis::physics {

using namespace detail;

namespace {

// A fresh collider of `kind` in the first free slot, its generation moved on, with the settings every kind
// has.
Collider& newCollider(std::vector<Collider>& colliders, std::uint32_t& index, ColliderKind kind, int layer,
                      TagId tag, std::uint64_t userData) {
    index = 0;
    while (index < colliders.size() && colliders[index].alive) ++index;
    if (index == colliders.size()) colliders.emplace_back();
    Collider& c = colliders[index];
    std::uint32_t gen = c.generation + 1;
    c = Collider{};
    c.generation = gen;
    c.alive = true;
    c.kind = kind;
    c.layer = std::clamp(layer, 0, 31);
    c.tag = tag;
    c.userData = userData;
    return c;
}

}  // namespace

ColliderId PhysicsWorld::addSphere(BodyId bodyId, const SphereDesc& desc) {
    Body* b = w_->bodyPtr(bodyId);
    if (!b) return {};
    if (b->collider != kNoIndex) destroyCollider({b->collider, w_->colliders_[b->collider].generation});
    std::uint32_t index;
    Collider& c = newCollider(w_->colliders_, index, ColliderKind::Sphere, desc.layer, internTag(desc.tag),
                              desc.userData);
    c.body = bodyId.index;
    c.radius = desc.radius;
    c.isTrigger = desc.isTrigger;
    c.material = desc.material;
    w_->bodies_[bodyId.index].collider = index;
    if (!c.isTrigger && c.radius > 0)
        w_->bodies_[bodyId.index].radius = c.radius;  // rolls on its solid sphere
    w_->rebase(w_->bodies_[bodyId.index]);
    w_->restartMotion(bodyId.index);
    return {index, c.generation};
}

ColliderId PhysicsWorld::addCushion(const CushionDesc& desc) {
    std::uint32_t index;
    Collider& c = newCollider(w_->colliders_, index, ColliderKind::Cushion, desc.layer, internTag(desc.tag),
                              desc.userData);
    c.p = desc.from.xy();
    c.q = desc.to.xy();
    DVec3 d = c.q - c.p;
    c.len = d.length();
    c.d = c.len > 0 ? d / c.len : DVec3{1, 0, 0};
    c.n = DVec3{-c.d.y, c.d.x, 0};
    c.roundP = desc.roundFrom;
    c.roundQ = desc.roundTo;
    c.noseHeight = desc.noseHeight;
    c.material = desc.material;
    c.boxMin = {std::min(c.p.x, c.q.x), std::min(c.p.y, c.q.y), -kNever};
    c.boxMax = {std::max(c.p.x, c.q.x), std::max(c.p.y, c.q.y), kNever};
    w_->insertStatic(index);
    return {index, c.generation};
}

ColliderId PhysicsWorld::addPocket(const PocketDesc& desc) {
    std::uint32_t index;
    Collider& c = newCollider(w_->colliders_, index, ColliderKind::Pocket, desc.layer, internTag(desc.tag),
                              desc.userData);
    c.isTrigger = true;
    c.p = desc.centre.xy();
    c.radius = desc.radius;
    c.boxMin = {c.p.x - c.radius, c.p.y - c.radius, -kNever};
    c.boxMax = {c.p.x + c.radius, c.p.y + c.radius, kNever};
    w_->insertStatic(index);
    return {index, c.generation};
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
        w_->staticCollidersChanged();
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
        w_->staticCollidersChanged();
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
        w_->staticCollidersChanged();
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
    w_->restartAll();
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

}  // namespace verdalis::physics
