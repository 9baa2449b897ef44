/*
 * Connects a ball's object with whatever simulates it. At awake a body takes its backend from the
 * registered physics world, or a local one that just stores values, and velocity calls go straight
 * to it. Collider settings are kept here, and the backend is told to read them again after a
 * change.
 */
#include "table/table_body.h"

#include <algorithm>

#include "engine/game_object.h"

namespace verdalis {
namespace {

// Keeps the values it is given; used when no physics world is registered.
class LocalBody final : public BodyBackend {
public:
    explicit LocalBody(bool frozen) : frozen_(frozen) {}
    Vec3 velocity() const override { return v_; }
    void setVelocity(Vec3 v) override {
        v_ = frozen_ ? Vec3{v.x, v.y, 0} : v;
        sleeping_ = false;
    }
    Vec3 angularVelocity() const override { return w_; }
    void setAngularVelocity(Vec3 w) override {
        float m = w.magnitude();
        // Shortens the vector and keeps the spin axis: with a limit of 7, a spin of 14 is halved.
        w_ = m > maxW_ ? w * (maxW_ / m) : w;
        sleeping_ = false;
    }
    void setMaxAngularVelocity(float w) override { maxW_ = std::max(0.0f, w); }
    float maxAngularVelocity() const override { return maxW_; }
    void sleep() override {
        v_ = w_ = {};
        sleeping_ = true;
    }
    bool isSleeping() const override { return sleeping_; }
    void freezeZ() override {
        frozen_ = true;
        v_.z = 0;
    }
    void releaseConstraints() override { frozen_ = false; }
    bool isZFrozen() const override { return frozen_; }
    void addImpulseAtPoint(Vec3, Vec3) override {}
    void colliderChanged() override {}

private:
    Vec3 v_, w_;
    float maxW_ = 7.0f;
    bool sleeping_ = false;
    bool frozen_ = true;
};

}  // namespace

// Returns a reference to the pointer, so the world registers and unregisters by assigning to it;
// it is null until then.
TablePhysics*& TablePhysics::current() {
    static TablePhysics* world = nullptr;
    return world;
}

// Must run before any velocity call, since those use backend_ unchecked. The choice is made once:
// a world registered later does not take over this body.
void TableBody::awake() {
    if (TablePhysics* world = TablePhysics::current()) backend_ = world->createBody(*this);
    if (!backend_) backend_ = std::make_unique<LocalBody>(startFrozenZ);
}

Vec3 TableBody::position() const { return transform().position(); }

void TableBody::setRadius(float localRadius) {
    radius_ = localRadius;
    if (backend_) backend_->colliderChanged();
}

float TableBody::worldRadius() const { return radius_ * transform().lossyScale().x; }

void TableBody::setTrigger(bool trigger) {
    if (trigger_ == trigger) return;
    trigger_ = trigger;
    if (backend_) backend_->colliderChanged();
}

void TableBody::setMaterial(TableMaterial m) {
    material_ = m;
    if (backend_) backend_->colliderChanged();
}

void TableBody::setLayer(int layer) {
    gameObject().setLayer(layer);
    if (backend_) backend_->colliderChanged();
}

// Tests a flat disc in x and y, rim included, and returns the ball's z as the depth of the hit.
std::optional<float> TableBody::hitTest(const PointerEvent& ev) const {
    if (!takesPointer) return std::nullopt;
    Vec3 c = transform().position();
    float r = worldRadius();
    float dx = ev.world.x - c.x, dy = ev.world.y - c.y;
    if (dx * dx + dy * dy > r * r) return std::nullopt;
    return c.z;
}

}  // namespace verdalis
