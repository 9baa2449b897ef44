#pragma once
// What components are told about contacts, triggers and the pointer. The physics and input systems fill
// these after a fixed step or at the input phase; a component never receives them from inside a step.

#include <string>

#include "base/math.h"
#include "engine/object.h"

namespace verdalis {

class GameObject;
class Component;

// A solid contact that began during the last fixed step.
struct Collision {
    Ref<GameObject> other;  // the object of the other collider
    Ref<Component> otherCollider;
    std::string otherTag;   // tag of the other object when the contact happened
    Vec3 relativeVelocity;  // velocity of the other body relative to this one, table units per second
    Vec3 point;             // contact point, world units
    Vec3 normal;            // from the other collider towards this one
};

// A trigger volume was entered or left during the last fixed step.
struct TriggerContact {
    Ref<GameObject> other;  // the object of the other collider
    Ref<Component> otherCollider;
    std::string otherTag;
};

struct PointerEvent {
    Vec2 screen;  // pixels, origin at the top-left of the screen
    Vec3 world;   // the pointer on the camera's plane z = 0
    Vec2 delta;   // screen movement since the previous frame, pixels
};

}  // namespace verdalis
