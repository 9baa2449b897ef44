#include "engine/physics/physics_system.h"

#include <algorithm>
#include <cmath>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/sphere_collider.h"

namespace verdalis {

namespace {
PhysicsSystem*& currentSystem() {
    static PhysicsSystem* s = nullptr;
    return s;
}

// Delivers `call` to every live component of a live, active object. The list is copied first: a handler may
// add or destroy components.
template <class Call>
void deliver(const Ref<GameObject>& target, Call call) {
    GameObject* go = target.get();
    if (!go || !go->activeInHierarchy()) return;
    std::vector<Ref<Component>> receivers;
    for (const auto& c : go->components()) receivers.emplace_back(c.get());
    for (const Ref<Component>& r : receivers)
        if (Component* c = r.get()) call(*c);
}
}  // namespace

PhysicsSystem::PhysicsSystem(const physics::WorldSettings& settings) : world_(settings) {
    previous_ = currentSystem();
    currentSystem() = this;
}

PhysicsSystem::~PhysicsSystem() {
    for (Rigidbody* b : bodies_) b->body_ = {};
    for (SphereCollider* s : spheres_) {
        s->collider_ = {};
        s->ownBody_ = {};
    }
    if (currentSystem() == this) currentSystem() = previous_;
}

PhysicsSystem* PhysicsSystem::current() { return currentSystem(); }

void PhysicsSystem::registerCollider(physics::ColliderId id, GameObject& object, Component& component) {
    if (id.isNull()) return;
    if (links_.size() <= id.index) links_.resize(id.index + 1);
    links_[id.index] = Link{id.generation, true, Ref<GameObject>(&object), Ref<Component>(&component)};
}

void PhysicsSystem::unregisterCollider(physics::ColliderId id) {
    if (id.index < links_.size() && links_[id.index].generation == id.generation) links_[id.index] = Link{};
}

const PhysicsSystem::Link* PhysicsSystem::link(physics::ColliderId id) const {
    if (id.index >= links_.size()) return nullptr;
    const Link& l = links_[id.index];
    return l.used && l.generation == id.generation ? &l : nullptr;
}

void PhysicsSystem::registerBody(Rigidbody& body) {
    if (std::find(bodies_.begin(), bodies_.end(), &body) == bodies_.end()) bodies_.push_back(&body);
}
void PhysicsSystem::unregisterBody(Rigidbody& body) { std::erase(bodies_, &body); }
void PhysicsSystem::registerSphere(SphereCollider& sphere) {
    if (std::find(spheres_.begin(), spheres_.end(), &sphere) == spheres_.end()) spheres_.push_back(&sphere);
}
void PhysicsSystem::unregisterSphere(SphereCollider& sphere) { std::erase(spheres_, &sphere); }

void PhysicsSystem::fixedStep(float dt) {
    // The engine hands the step as a float; 1/240 stands for the exact rational step.
    double n = std::round(1.0 / double(dt));
    double step = n > 0 && std::fabs(n * double(dt) - 1.0) < 1e-4 ? 1.0 / n : double(dt);
    for (Rigidbody* b : std::vector<Rigidbody*>(bodies_))
        if (b->alive()) b->pushTransformIfMoved();
    for (SphereCollider* s : std::vector<SphereCollider*>(spheres_))
        if (s->alive()) s->syncFromObject();
    world_.step(step);
    for (Rigidbody* b : std::vector<Rigidbody*>(bodies_))
        if (b->alive()) b->pullFromWorld();
    pendingContacts_ = world_.contactEvents();
    pendingTriggers_ = world_.triggerEvents();
}

void PhysicsSystem::afterFixedUpdate() {
    std::vector<physics::ContactEvent> contacts;
    std::vector<physics::TriggerEvent> triggers;
    contacts.swap(pendingContacts_);
    triggers.swap(pendingTriggers_);
    for (const physics::ContactEvent& e : contacts) {
        const Link* a = link(e.a);
        const Link* b = link(e.b);
        if (!a || !b) continue;
        Link la = *a, lb = *b;  // copies: a handler may register or drop colliders
        Collision forA{lb.object,           lb.component, world_.tagName(e.tagB),
                       -e.relativeVelocity, e.point,      e.normal};
        Collision forB{la.object,          la.component, world_.tagName(e.tagA),
                       e.relativeVelocity, e.point,      -e.normal};
        deliver(la.object, [&](Component& c) { c.onCollisionEnter(forA); });
        deliver(lb.object, [&](Component& c) { c.onCollisionEnter(forB); });
    }
    for (const physics::TriggerEvent& e : triggers) {
        const Link* t = link(e.trigger);
        const Link* o = link(e.other);
        if (!t || !o) continue;
        Link lt = *t, lo = *o;
        TriggerContact forOther{lt.object, lt.component, world_.tagName(e.tagTrigger)};
        TriggerContact forTrigger{lo.object, lo.component, world_.tagName(e.tagOther)};
        bool enter = e.kind == physics::TriggerEvent::Kind::Enter;
        deliver(lo.object,
                [&](Component& c) { enter ? c.onTriggerEnter(forOther) : c.onTriggerExit(forOther); });
        deliver(lt.object,
                [&](Component& c) { enter ? c.onTriggerEnter(forTrigger) : c.onTriggerExit(forTrigger); });
    }
}

std::optional<PhysicsHit> PhysicsSystem::sphereCast(Vec3 origin, float radius, Vec3 direction,
                                                    float maxDistance, std::uint32_t layerMask,
                                                    bool includeTriggers) const {
    auto hit = world_.sphereCast(physics::DVec3(origin), radius, physics::DVec3(direction), maxDistance,
                                 layerMask, includeTriggers);
    if (!hit) return std::nullopt;
    PhysicsHit out;
    if (const Link* l = link(hit->collider)) {
        out.object = l->object;
        out.collider = l->component;
    }
    out.tag = world_.tagName(hit->tag);
    out.distance = static_cast<float>(hit->distance);
    out.point = hit->point;
    out.normal = hit->normal;
    return out;
}

std::vector<Ref<Component>> PhysicsSystem::overlapSphere(Vec3 centre, float radius, std::uint32_t layerMask,
                                                         bool includeTriggers) const {
    std::vector<Ref<Component>> out;
    for (physics::ColliderId id :
         world_.overlapSphere(physics::DVec3(centre), radius, layerMask, includeTriggers))
        if (const Link* l = link(id)) out.push_back(l->component);
    return out;
}

std::vector<Ref<Component>> PhysicsSystem::overlapBox(Vec3 centre, Vec3 halfExtents, std::uint32_t layerMask,
                                                      bool includeTriggers) const {
    std::vector<Ref<Component>> out;
    for (physics::ColliderId id :
         world_.overlapBox(physics::DVec3(centre), physics::DVec3(halfExtents), layerMask, includeTriggers))
        if (const Link* l = link(id)) out.push_back(l->component);
    return out;
}

}  // namespace verdalis
