/*
 * Converts between local and world values by recursing up the parent chain. Only local values are
 * stored, so the world setters work out which local value gives the requested result under the
 * current parent. setParent() and detachFromParent() keep parent and child pointers in step, and
 * cycles are refused because the recursion would not end on one.
 */
#include "engine/transform.h"

#include <algorithm>

#include "engine/game_object.h"

namespace verdalis {

Vec3 Transform::position() const {
    return parent_ ? parent_->transformPoint(localPosition_) : localPosition_;
}

void Transform::setPosition(Vec3 world) {
    localPosition_ = parent_ ? parent_->inverseTransformPoint(world) : world;
}

Quat Transform::rotation() const {
    return parent_ ? (parent_->rotation() * localRotation_).normalized() : localRotation_;
}

void Transform::setRotation(Quat world) {
    // The conjugate of a unit quaternion is its inverse, so this solves parent * local = world for
    // local.
    localRotation_ = parent_ ? (parent_->rotation().conjugate() * world).normalized() : world.normalized();
}

Vec3 Transform::lossyScale() const {
    return parent_ ? parent_->lossyScale().scaled(localScale_) : localScale_;
}

void Transform::rotateAround(Vec3 point, Vec3 axis, float degrees) {
    Quat q = Quat::axisAngle(axis, degrees * kDeg2Rad);
    setPosition(point + q.rotate(position() - point));
    setRotation(q * rotation());
}

// Scales, rotates, moves, then hands on to the parent: with scale 2, no rotation and position (5,
// 0, 0), the point (1, 0, 0) becomes (7, 0, 0).
Vec3 Transform::transformPoint(Vec3 local) const {
    Vec3 p = localRotation_.rotate(local.scaled(localScale_)) + localPosition_;
    return parent_ ? parent_->transformPoint(p) : p;
}

// Undoes transformPoint() in reverse order, outermost parent first. An axis scaled to zero cannot
// be undone and gives 0.
Vec3 Transform::inverseTransformPoint(Vec3 world) const {
    Vec3 p = parent_ ? parent_->inverseTransformPoint(world) : world;
    Vec3 unrotated = localRotation_.conjugate().rotate(p - localPosition_);
    auto safeDiv = [](float a, float b) { return b != 0 ? a / b : 0.0f; };
    return {safeDiv(unrotated.x, localScale_.x), safeDiv(unrotated.y, localScale_.y),
            safeDiv(unrotated.z, localScale_.z)};
}

void Transform::detachFromParent() {
    if (!parent_) return;
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    parent_ = nullptr;
}

void Transform::setParent(Transform* newParent, bool worldPositionStays) {
    if (newParent == parent_ || newParent == this) return;
    if (newParent && newParent->isChildOf(*this)) return;  // would make a cycle
    // World values must be read while the old parent is still linked.
    Vec3 worldPos = position();
    Quat worldRot = rotation();
    Vec3 worldScale = lossyScale();
    detachFromParent();
    parent_ = newParent;
    if (parent_) parent_->children_.push_back(this);
    if (worldPositionStays) {
        setPosition(worldPos);
        setRotation(worldRot);
        Vec3 ps = parent_ ? parent_->lossyScale() : Vec3::one();
        auto safeDiv = [](float a, float b) { return b != 0 ? a / b : a; };
        // A world scale of 6 under a parent scale of 2 gives a local 3; under a parent scale of 0
        // the world value is used as it is.
        localScale_ = {safeDiv(worldScale.x, ps.x), safeDiv(worldScale.y, ps.y), safeDiv(worldScale.z, ps.z)};
    }
    owner_->onParentChanged();
}

Transform* Transform::find(std::string_view path) const {
    std::size_t slash = path.find('/');
    std::string_view head = path.substr(0, slash);
    for (Transform* c : children_) {
        if (c->gameObject().alive() && c->gameObject().name() == head) {
            if (slash == std::string_view::npos) return c;
            // Siblings may share a name: if the rest of the path fails under one, the next match
            // is tried.
            if (Transform* deeper = c->find(path.substr(slash + 1))) return deeper;
        }
    }
    return nullptr;
}

bool Transform::isChildOf(const Transform& ancestor) const {
    for (const Transform* t = this; t; t = t->parent_) {
        if (t == &ancestor) return true;
    }
    return false;
}

}  // namespace verdalis
