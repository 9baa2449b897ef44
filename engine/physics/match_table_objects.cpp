#include "engine/physics/match_table_objects.h"

#include <string>

#include "engine/game_object.h"
#include "engine/physics/cushion_collider.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/sphere_collider.h"

namespace verdalis {

MatchTableObjects createMatchTableObjects(PhysicsSystem& physics) {
    MatchTableObjects out;
    physics::PhysicsWorld& w = physics.world();
    out.geometry = physics::buildMatchTable(w);
    out.cushions = &GameObject::create("Cushions");
    out.cushions->setTag("bumper");
    out.pocketLiners = &GameObject::create("PocketLiners");
    out.pocketLiners->setTag("pocket");
    auto& rails = out.cushions->addComponent<CushionCollider>();
    auto& liners = out.pocketLiners->addComponent<CushionCollider>();
    for (physics::ColliderId id : out.geometry.cushions)
        (w.tagName(w.tag(id)) == "bumper" ? rails : liners).adopt(id);
    for (int i = 0; i < 6; ++i) {
        std::string name = "Pot" + std::to_string(i + 1);
        GameObject& pocket = GameObject::create(name);
        pocket.setTag(name);
        physics::DVec3 c = out.geometry.pocketCentres[i];
        pocket.transform().setPosition({static_cast<float>(c.x), static_cast<float>(c.y),
                                        static_cast<float>(physics::MatchTableFigures::kBallZ)});
        pocket.addComponent<PocketTrigger>().adopt(out.geometry.pockets[i]);
        out.pockets[i] = &pocket;
    }
    return out;
}

void configureMatchBall(GameObject& ball) {
    using F = physics::MatchTableFigures;
    ball.setLayer(F::kBallLayer);
    auto* rb = ball.getComponent<Rigidbody>();
    if (!rb) rb = &ball.addComponent<Rigidbody>();
    rb->setMass(static_cast<float>(F::kBallMass));
    rb->setMaxAngularVelocity(static_cast<float>(F::kMaxAngularVelocity));
    rb->setConstraints(RigidbodyConstraints::FreezePositionZ);
    auto* sphere = ball.getComponent<SphereCollider>();
    if (!sphere) sphere = &ball.addComponent<SphereCollider>();
    sphere->setRadius(0.5f);
}

}  // namespace verdalis
