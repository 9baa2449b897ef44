#pragma once
// The rigid body and sphere collider of a ball, as the table's controllers use them: velocities, the maximum
// angular velocity, sleep, the z lock, impulses at a point, the collider's radius (local units, times the
// object's x scale in the world), trigger flag and material. Its layer is the object's layer.
//
// A body lives in the match scene's physics world when one is registered (TablePhysics::current() at the
// body's awake); it then reads and writes the world directly, between steps. Without a world (unit tests of
// the rules) the body only keeps the values it is given: nothing moves and contacts are delivered by hand.
// The object's transform is the ball's position either way: move the object to move the ball.

#include <memory>
#include <optional>
#include <string>

#include "engine/component.h"
#include "engine/math.h"

namespace verdalis {

class GameObject;
class TableBody;

// Surface of a collider (friction and bounce, each 0..1).
struct TableMaterial {
    float friction = 0.06f;
    float bounce = 0.95f;
};

// First thing touched by a cast sphere.
struct TableCastHit {
    GameObject* object = nullptr;  // valid for the current frame only
    float distance = 0;            // travelled along the direction until first touch
    std::string tag;
    bool isTrigger = false;
};

// What a physics world gives one body. Implemented by the world adapter; the local form below keeps values.
class BodyBackend {
public:
    virtual ~BodyBackend() = default;
    virtual Vec3 velocity() const = 0;
    virtual void setVelocity(Vec3 v) = 0;
    virtual Vec3 angularVelocity() const = 0;
    virtual void setAngularVelocity(Vec3 w) = 0;
    virtual void setMaxAngularVelocity(float radPerSecond) = 0;
    virtual float maxAngularVelocity() const = 0;
    virtual void sleep() = 0;
    virtual bool isSleeping() const = 0;
    virtual void freezeZ() = 0;
    virtual void releaseConstraints() = 0;
    virtual bool isZFrozen() const = 0;
    virtual void addImpulseAtPoint(Vec3 impulse, Vec3 point) = 0;
    // The collider changed (radius, trigger, material, layer): apply before the next step or query.
    virtual void colliderChanged() = 0;
};

// The match scene's world, registered while it exists.
class TablePhysics {
public:
    virtual ~TablePhysics() = default;
    static TablePhysics*& current();
    virtual std::unique_ptr<BodyBackend> createBody(TableBody& body) = 0;
    // Sphere of world `radius` from `origin` along `direction` up to `maxDistance`, against the layers set in
    // `layerMask`; triggers are not hit. Nothing when no collider is in the way.
    virtual std::optional<TableCastHit> sphereCast(Vec3 origin, float radius, Vec3 direction, float maxDistance,
                                                   unsigned layerMask) const = 0;
};

class TableBody : public Component {
public:
    // Initial values, read at awake.
    float mass = 2.05f / 30.0f;
    bool startFrozenZ = true;

    void awake() override;

    Vec3 velocity() const { return backend_->velocity(); }
    void setVelocity(Vec3 v) { backend_->setVelocity(v); }
    Vec3 angularVelocity() const { return backend_->angularVelocity(); }
    void setAngularVelocity(Vec3 w) { backend_->setAngularVelocity(w); }
    void setMaxAngularVelocity(float radPerSecond) { backend_->setMaxAngularVelocity(radPerSecond); }
    float maxAngularVelocity() const { return backend_->maxAngularVelocity(); }
    void sleep() { backend_->sleep(); }
    bool isSleeping() const { return backend_->isSleeping(); }
    void freezeZ() { backend_->freezeZ(); }
    void releaseConstraints() { backend_->releaseConstraints(); }
    bool isZFrozen() const { return backend_->isZFrozen(); }
    void addImpulseAtPoint(Vec3 impulse, Vec3 point) { backend_->addImpulseAtPoint(impulse, point); }
    Vec3 position() const;

    // Sphere collider, radius in the object's local units.
    float radius() const { return radius_; }
    void setRadius(float localRadius);
    float worldRadius() const;
    bool isTrigger() const { return trigger_; }
    void setTrigger(bool trigger);
    const TableMaterial& material() const { return material_; }
    void setMaterial(TableMaterial m);
    void setLayer(int layer);
    // Presses on the ball land here (the cue ball, for the ball in hand).
    bool takesPointer = false;
    std::optional<float> hitTest(const PointerEvent& ev) const override;

private:
    std::unique_ptr<BodyBackend> backend_;
    float radius_ = 0.5f;
    bool trigger_ = false;
    TableMaterial material_;
};

}  // namespace verdalis
