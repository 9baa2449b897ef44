#pragma once
// PhysicsSystem: the engine's binding of the PhysicsWorld. The app creates one and registers it with the
// Engine (engine.addSystem); components reach it through PhysicsSystem::current().
//
// Per fixed step (EngineSystem::fixedStep, before the components' fixedUpdate):
//   1. bodies whose transform was moved by game code since the last step are teleported there, and colliders
//      pick up their object's current layer, tag and scale;
//   2. the world advances exactly one step;
//   3. each body's transform takes the body's position and rotation.
// After fixedUpdate (afterFixedUpdate) the step's contacts and trigger crossings are handed to every
// component of both objects involved (onCollisionEnter, onTriggerEnter, onTriggerExit). The world never
// calls game code during a step.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/events.h"
#include "engine/object.h"
#include "engine/physics/physics_world.h"

namespace verdalis {

class GameObject;
class Component;
class Rigidbody;
class SphereCollider;

struct PhysicsHit {
    Ref<GameObject> object;   // the object of the hit collider
    Ref<Component> collider;  // its collider component
    std::string tag;          // the hit collider's tag
    float distance = 0;       // travelled along the direction until first touch
    Vec3 point;               // touching point on the hit collider
    Vec3 normal;              // from the hit surface towards the cast sphere's centre
};

class PhysicsSystem : public EngineSystem {
public:
    explicit PhysicsSystem(const physics::WorldSettings& settings = {});
    ~PhysicsSystem() override;
    PhysicsSystem(const PhysicsSystem&) = delete;
    PhysicsSystem& operator=(const PhysicsSystem&) = delete;

    // The most recently constructed system still alive, or null.
    static PhysicsSystem* current();

    physics::PhysicsWorld& world() { return world_; }
    const physics::PhysicsWorld& world() const { return world_; }

    // Which layers touch each other (contacts and triggers); all pairs start enabled.
    void setLayerCollision(int a, int b, bool collide) { world_.setLayerCollision(a, b, collide); }

    // First collider hit by a sphere moving from `origin` along `direction` up to `maxDistance`, among
    // colliders whose layer bit is in `layerMask`; colliders overlapping the sphere at the start are ignored,
    // triggers only when asked.
    std::optional<PhysicsHit> sphereCast(Vec3 origin, float radius, Vec3 direction, float maxDistance,
                                         std::uint32_t layerMask = 0xffffffffu,
                                         bool includeTriggers = false) const;
    // Collider components overlapping a sphere.
    std::vector<Ref<Component>> overlapSphere(Vec3 centre, float radius,
                                              std::uint32_t layerMask = 0xffffffffu,
                                              bool includeTriggers = false) const;
    // Collider components overlapping an axis-aligned box (a box probe).
    std::vector<Ref<Component>> overlapBox(Vec3 centre, Vec3 halfExtents,
                                           std::uint32_t layerMask = 0xffffffffu,
                                           bool includeTriggers = false) const;

    // Links a world collider to the object and component that stand for it in notifications and queries.
    void registerCollider(physics::ColliderId id, GameObject& object, Component& component);
    void unregisterCollider(physics::ColliderId id);
    void registerBody(Rigidbody& body);
    void unregisterBody(Rigidbody& body);
    void registerSphere(SphereCollider& sphere);
    void unregisterSphere(SphereCollider& sphere);

    // EngineSystem.
    void fixedStep(float dt) override;
    void afterFixedUpdate() override;

private:
    struct Link {
        std::uint32_t generation = 0;
        bool used = false;
        Ref<GameObject> object;
        Ref<Component> component;
    };
    const Link* link(physics::ColliderId id) const;

    physics::PhysicsWorld world_;
    std::vector<Link> links_;  // by collider index
    std::vector<Rigidbody*> bodies_;
    std::vector<SphereCollider*> spheres_;
    std::vector<physics::ContactEvent> pendingContacts_;
    std::vector<physics::TriggerEvent> pendingTriggers_;
    PhysicsSystem* previous_ = nullptr;
};

}  // namespace verdalis
