#pragma once
// The match table as scene objects: "Cushions" (tag "bumper", every rail and jaw), "PocketLiners" (the
// pockets' back walls), "Pot1".."Pot6" (pocket triggers, tagged with their names), with the world's tray and
// pocket floor set. And the ball set-up every ball of the table shares.

#include <array>

#include "engine/physics/match_table.h"

namespace verdalis {

class GameObject;
class PhysicsSystem;

struct MatchTableObjects {
    GameObject* cushions = nullptr;
    GameObject* pocketLiners = nullptr;
    std::array<GameObject*, 6> pockets{};
    physics::MatchTable geometry;
};

// Creates the objects in the scene being built; their components remove the colliders when destroyed.
MatchTableObjects createMatchTableObjects(PhysicsSystem& physics);

// Gives `ball` a Rigidbody (the match mass, z frozen, maximum angular velocity 150) and a solid
// SphereCollider of local radius 0.5 on layer 8; the object's x scale should be 0.38 so that the world
// radius is 0.19.
void configureMatchBall(GameObject& ball);

}  // namespace verdalis
