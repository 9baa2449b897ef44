// The engine binding: balls as game objects with Rigidbody and SphereCollider on the match table, stepped by
// the engine loop; notifications reach the components after the step; transforms follow the bodies.
#include "engine/physics/physics_system.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/physics/match_table_objects.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/sphere_collider.h"

namespace verdalis {
namespace {

using F = physics::MatchTableFigures;

// Records what a ball is told, and drops it into the pocket the way the ball behaviour does.
struct BallProbe : Component {
    std::vector<std::string> collisions, triggerEnters, triggerExits;
    void onCollisionEnter(const Collision& c) override { collisions.push_back(c.otherTag); }
    void onTriggerEnter(const TriggerContact& t) override {
        triggerEnters.push_back(t.otherTag);
        if (t.otherTag.find("Pot") == std::string::npos) return;
        auto* rb = gameObject().getComponent<Rigidbody>();
        rb->setConstraints(RigidbodyConstraints::None);
        Vec3 v = rb->velocity();
        rb->setVelocity({v.x, v.y, 5});
    }
    void onTriggerExit(const TriggerContact& t) override { triggerExits.push_back(t.otherTag); }
};

class PhysicsSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = std::make_unique<Engine>();
        physics = std::make_unique<PhysicsSystem>();
        engine->addSystem(*physics);
        engine->scenes().registerScene("GameScene", [] {});
        engine->scenes().loadScene("GameScene");
        engine->scenes().applyPendingLoad();
        table = createMatchTableObjects(*physics);
    }
    void TearDown() override {
        engine->removeSystem(*physics);
        engine.reset();
        physics.reset();
    }
    GameObject& ball(const std::string& tag, Vec3 at) {
        GameObject& go = GameObject::create(tag);
        go.setTag(tag);
        go.transform().setPosition(at);
        go.transform().setLocalScale({0.38f, 0.38f, 0.38f});
        configureMatchBall(go);
        go.addComponent<BallProbe>();
        return go;
    }

    std::unique_ptr<Engine> engine;
    std::unique_ptr<PhysicsSystem> physics;
    MatchTableObjects table;
};

TEST_F(PhysicsSystemTest, StrikeMovesTheTransformAndContactsArriveAfterTheStep) {
    GameObject& cue = ball("WhiteBall", {-2, -0.69f, -0.24f});
    GameObject& one = ball("Ball1", {0, -0.69f, -0.24f});
    auto* rb = cue.getComponent<Rigidbody>();
    EXPECT_NEAR(one.getComponent<SphereCollider>()->worldRadius(), 0.19f, 1e-6f);
    rb->addImpulseAtPosition({1.0f, 0, 0}, cue.transform().position());
    EXPECT_NEAR(rb->velocity().x, 1.0f / float(F::kBallMass), 1e-3f);
    engine->runFrames(30);
    auto* cueProbe = cue.getComponent<BallProbe>();
    auto* oneProbe = one.getComponent<BallProbe>();
    ASSERT_EQ(cueProbe->collisions.size(), 1u);
    EXPECT_EQ(cueProbe->collisions[0], "Ball1");
    ASSERT_GE(oneProbe->collisions.size(), 1u);
    EXPECT_EQ(oneProbe->collisions[0], "WhiteBall");
    EXPECT_GT(one.transform().position().x, 0.5f) << "the transform follows the body";
    EXPECT_EQ(one.transform().position(), one.getComponent<Rigidbody>()->position());
}

TEST_F(PhysicsSystemTest, PocketedBallIsToldOnceAndFalls) {
    physics::DVec3 pocket = table.geometry.pocketCentres[2];  // Pot3, top right
    Vec3 start{4.2f, 1.0f, -0.24f};
    GameObject& b = ball("Ball9", start);
    Vec3 dir = (Vec3{float(pocket.x), float(pocket.y), -0.24f} - start).normalized();
    b.getComponent<Rigidbody>()->setVelocity(dir * 8.0f);
    engine->runFrames(120);
    auto* probe = b.getComponent<BallProbe>();
    ASSERT_EQ(probe->triggerEnters.size(), 1u);
    EXPECT_EQ(probe->triggerEnters[0], "Pot3");
    EXPECT_NEAR(b.transform().position().z, float(F::kFallFloorZ), 1e-5f);
}

TEST_F(PhysicsSystemTest, CushionContactCarriesTheBumperTag) {
    GameObject& b = ball("Ball2", {-2, -0.69f, -0.24f});
    b.getComponent<Rigidbody>()->setVelocity({0, 6, 0});
    engine->runFrames(90);
    auto* probe = b.getComponent<BallProbe>();
    ASSERT_FALSE(probe->collisions.empty());
    EXPECT_EQ(probe->collisions[0], "bumper");
}

TEST_F(PhysicsSystemTest, MovingTheTransformTeleportsAndLayerChangesReachTheWorld) {
    GameObject& cue = ball("WhiteBall", {-2, -0.69f, -0.24f});
    GameObject& one = ball("Ball1", {0, -0.69f, -0.24f});
    engine->runFrames(1);
    cue.transform().setPosition({-1, -0.69f, -0.24f});
    engine->runFrames(1);
    EXPECT_EQ(cue.getComponent<Rigidbody>()->position(), (Vec3{-1, -0.69f, -0.24f}));
    // On layer 11 with 8-11 contacts off, the cue ball passes through.
    physics->setLayerCollision(8, 11, false);
    cue.setLayer(11);
    cue.getComponent<Rigidbody>()->setVelocity({10, 0, 0});
    engine->runFrames(20);
    EXPECT_TRUE(cue.getComponent<BallProbe>()->collisions.empty());
    EXPECT_GT(cue.transform().position().x, 0.5f);
    (void)one;
}

TEST_F(PhysicsSystemTest, SphereCastReportsTheObjectHit) {
    ball("WhiteBall", {-2, -0.69f, -0.24f});
    GameObject& one = ball("Ball1", {0, -0.69f, -0.24f});
    engine->runFrames(1);
    auto hit = physics->sphereCast({-2, -0.69f, -0.24f}, 0.19f, {1, 0, 0}, 5.0f);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object.get(), &one);
    EXPECT_EQ(hit->tag, "Ball1");
    EXPECT_NEAR(hit->distance, 2 - 0.38f, 1e-5f);
}

TEST_F(PhysicsSystemTest, TriggerSphereOfTheBallInHand) {
    GameObject& cue = ball("WhiteBall", {-2, -0.69f, -0.24f});
    GameObject& one = ball("Ball1", {0, -0.69f, -0.24f});
    auto* sphere = cue.getComponent<SphereCollider>();
    sphere->setTrigger(true);
    sphere->setRadius(1.0f);
    engine->runFrames(1);
    cue.transform().setPosition({-0.2f, -0.69f, -0.24f});  // dragged onto ball 1's edge
    engine->runFrames(1);
    auto* probe = cue.getComponent<BallProbe>();
    ASSERT_EQ(probe->triggerEnters.size(), 1u);
    EXPECT_EQ(probe->triggerEnters[0], "Ball1");
    ASSERT_EQ(one.getComponent<BallProbe>()->triggerEnters.size(), 1u);
    EXPECT_TRUE(probe->collisions.empty());
}

}  // namespace
}  // namespace verdalis
