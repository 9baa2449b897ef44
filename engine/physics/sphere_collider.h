#pragma once
// SphereCollider: a ball's sphere. Its world radius is `radius` (local units) times the object's x scale;
// its layer and tag are the object's, picked up at every fixed step. A trigger sphere lets bodies pass and
// reports entering and leaving. With a Rigidbody on the same object the sphere rides on it; without one it
// is a fixed sphere at the transform's position (a probe).

#include "engine/component.h"
#include "engine/physics/physics_types.h"

namespace verdalis {

class SphereCollider : public Component {
public:
    ~SphereCollider() override;

    float radius() const { return radius_; }
    void setRadius(float localRadius);
    bool isTrigger() const { return isTrigger_; }
    void setTrigger(bool trigger);
    const physics::PhysicsMaterial& material() const { return material_; }
    void setMaterial(const physics::PhysicsMaterial& m);
    // Radius in world units: radius x the object's x scale.
    float worldRadius() const;

    physics::ColliderId collider() const { return collider_; }

    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

private:
    friend class PhysicsSystem;
    friend class Rigidbody;
    void attach();
    void detach();
    void syncFromObject();  // layer, tag, scale, and a probe's position

    float radius_ = 0.5f;
    bool isTrigger_ = false;
    physics::PhysicsMaterial material_{0.06, 0.95};
    physics::ColliderId collider_;
    physics::BodyId ownBody_;  // the fixed body of a sphere without a Rigidbody
    int layer_ = -1;
    std::string tag_;
    double appliedRadius_ = -1;
    Vec3 probePosition_;
};

}  // namespace verdalis
