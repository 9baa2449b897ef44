// The world's interface: handles, layers, triggers, events, casts and overlaps.
#include "engine/physics/physics_world.h"

#include <gtest/gtest.h>

#include "engine/physics/match_table.h"
#include "tests/engine/physics/table_shots.h"

namespace verdalis::physics {
namespace {

using F = MatchTableFigures;
using testing::kStep;

TEST(WorldHandles, StaleHandlesReadAbsentAndSlotsAreNotConfused) {
    PhysicsWorld w;
    BodyId a = addMatchBall(w, {1, 2, F::kBallZ}, "Ball1", 8, 77);
    ColliderId ca = w.bodyCollider(a);
    ASSERT_TRUE(w.valid(a));
    EXPECT_EQ(w.userData(a), 77u);
    EXPECT_EQ(w.colliderBody(ca), a);
    w.destroyBody(a);
    EXPECT_FALSE(w.valid(a));
    EXPECT_FALSE(w.valid(ca));
    EXPECT_EQ(w.position(a), Vec3{});
    w.setVelocity(a, Vec3{1, 0, 0});  // ignored
    BodyId b = addMatchBall(w, {3, 4, F::kBallZ}, "Ball2");
    EXPECT_EQ(b.index, a.index) << "slot reused";
    EXPECT_NE(b.generation, a.generation);
    EXPECT_FALSE(w.valid(a));
    EXPECT_EQ(w.velocity(b), Vec3{});
    EXPECT_EQ(w.position(b), (Vec3{3, 4, static_cast<float>(F::kBallZ)}));
}

TEST(WorldHandles, ACopyOwnsItsStateAndHasTheSameFuture) {
    // A cut shot one step in; the world's state sits behind one pointer, which a copy must not share.
    BodyId cue, ball;
    auto start = [&](PhysicsWorld& w) {
        cue = addMatchBall(w, {0, 0, F::kBallZ}, "WhiteBall");
        ball = addMatchBall(w, {1, 0.1, F::kBallZ}, "Ball1");
        w.setVelocity(cue, DVec3{5, 0, 0});
        w.step(kStep);
    };
    auto run = [](PhysicsWorld& w) {
        for (int i = 0; i < 240; ++i) w.step(kStep);
        return w.stateHash();
    };
    PhysicsWorld reference;
    start(reference);
    const std::uint64_t expected = run(reference);

    PhysicsWorld original;
    start(original);
    PhysicsWorld copy(original);
    PhysicsWorld assigned;
    assigned = original;
    ASSERT_TRUE(copy.valid(ball));
    copy.setVelocity(ball, DVec3{0, 3, 0});
    EXPECT_EQ(run(original), expected) << "a change to the copy reached the original";
    EXPECT_EQ(run(assigned), expected);
    EXPECT_NE(run(copy), expected);
}

TEST(WorldLayers, DisabledLayerPairsPassThroughEachOther) {
    for (bool collide : {true, false}) {
        PhysicsWorld w;
        w.setLayerCollision(8, 11, collide);
        BodyId cue = addMatchBall(w, {0, 0, F::kBallZ}, "WhiteBall", 11);
        addMatchBall(w, {1, 0, F::kBallZ}, "Ball1", 8);
        w.setVelocity(cue, DVec3{5, 0, 0});
        int contacts = 0;
        for (int i = 0; i < 120; ++i) {
            w.step(kStep);
            contacts += static_cast<int>(w.contactEvents().size());
        }
        EXPECT_EQ(contacts, collide ? 1 : 0);
        EXPECT_EQ(w.layersCollide(11, 8), collide);
    }
}

TEST(WorldTriggers, BallRollingThroughATriggerSphereEntersAndExitsOnce) {
    // The cue ball in hand is a trigger of twice the radius; another ball rolls through it.
    PhysicsWorld w;
    BodyId cue = addMatchBall(w, {0, 0, F::kBallZ}, "WhiteBall");
    ColliderId cueSphere = w.bodyCollider(cue);
    w.setTrigger(cueSphere, true);
    w.setSphereRadius(cueSphere, 0.38);
    BodyId ball = addMatchBall(w, {-2, 0.1, F::kBallZ}, "Ball3");
    w.setVelocity(ball, DVec3{6, 0, 0});
    int enters = 0, exits = 0, contacts = 0;
    for (int i = 0; i < 240; ++i) {
        w.step(kStep);
        contacts += static_cast<int>(w.contactEvents().size());
        for (const TriggerEvent& e : w.triggerEvents()) {
            EXPECT_EQ(e.trigger, cueSphere);
            EXPECT_EQ(w.tagName(e.tagOther), "Ball3");
            (e.kind == TriggerEvent::Kind::Enter ? enters : exits)++;
        }
    }
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(contacts, 0);
    EXPECT_GT(w.position(ball).x, 1.0f) << "passed through";
}

TEST(WorldTriggers, TeleportIntoAndOutOfAPocketTriggerIsReportedAtTheNextStep) {
    PhysicsWorld w;
    PocketDesc p;
    p.centre = {5, 5, 0};
    p.radius = 0.1;
    p.tag = "Pot3";
    ColliderId pocket = w.addPocket(p);
    BodyId ball = addMatchBall(w, {0, 0, F::kBallZ}, "Ball1");
    w.step(kStep);
    EXPECT_TRUE(w.triggerEvents().empty());
    w.setPosition(ball, DVec3{5.1, 5, F::kBallZ});
    w.step(kStep);
    ASSERT_EQ(w.triggerEvents().size(), 1u);
    EXPECT_EQ(w.triggerEvents()[0].kind, TriggerEvent::Kind::Enter);
    EXPECT_EQ(w.triggerEvents()[0].trigger, pocket);
    w.step(kStep);
    EXPECT_TRUE(w.triggerEvents().empty()) << "events last one step";
    w.setPosition(ball, DVec3{0, 0, F::kBallZ});
    w.step(kStep);
    ASSERT_EQ(w.triggerEvents().size(), 1u);
    EXPECT_EQ(w.triggerEvents()[0].kind, TriggerEvent::Kind::Exit);
}

TEST(WorldQueries, SphereCastFindsTheFirstBallOrCushion) {
    PhysicsWorld w;
    CushionDesc c;
    c.from = {4, -5, 0};
    c.to = {4, 5, 0};  // faces -x
    c.tag = "bumper";
    ColliderId wall = w.addCushion(c);
    BodyId near = addMatchBall(w, {2, 0.1, F::kBallZ}, "Ball1");
    BodyId far = addMatchBall(w, {3, 0, F::kBallZ}, "Ball2");
    BodyId self = addMatchBall(w, {0, 0, F::kBallZ}, "WhiteBall");
    DVec3 origin{0, 0, F::kBallZ};
    struct Case {
        DVec3 dir;
        double maxDistance;
        bool hit;
        double distance;
        BodyId body;
    };
    const double toNear = 2 - std::sqrt(0.38 * 0.38 - 0.01);
    const Case cases[] = {
        {{1, 0, 0}, 10, true, toNear, near},  // the nearer ball first; the own ball overlaps at start
        {{1, 0, 0}, 1.0, false, 0, {}},       // out of reach
        {{0, 1, 0}, 10, false, 0, {}},        // nothing that way
    };
    for (const Case& k : cases) {
        auto hit = w.sphereCast(origin, 0.19, k.dir, k.maxDistance);
        ASSERT_EQ(hit.has_value(), k.hit);
        if (!hit) continue;
        EXPECT_NEAR(hit->distance, k.distance, 1e-12);
        EXPECT_EQ(hit->body, k.body);
        EXPECT_EQ(w.tagName(hit->tag), "Ball1");
    }
    (void)far;
    (void)self;
    // Past the balls, on a line that misses them: the cushion at x = 4 minus the radius.
    auto wallHit = w.sphereCast(DVec3{0, 2, F::kBallZ}, 0.19, DVec3{1, 0, 0}, 10);
    ASSERT_TRUE(wallHit);
    EXPECT_EQ(wallHit->collider, wall);
    EXPECT_NEAR(wallHit->distance, 4 - 0.19, 1e-12);
    EXPECT_NEAR(wallHit->normal.x, -1, 1e-6);
    EXPECT_NEAR(wallHit->point.x, 4, 1e-6);
    // Layer mask: the balls are on layer 8; without it the cast reaches the wall.
    auto masked = w.sphereCast(origin, 0.19, DVec3{1, 0, 0}, 10, ~(1u << 8));
    ASSERT_TRUE(masked);
    EXPECT_EQ(masked->collider, wall);
}

TEST(WorldQueries, SphereCastSeesTriggersOnlyWhenAsked) {
    PhysicsWorld w;
    PocketDesc p;
    p.centre = {2, 0, 0};
    p.radius = 0.1;
    p.tag = "Pot1";
    w.addPocket(p);
    EXPECT_FALSE(w.sphereCast(DVec3{0, 0, 0}, 0.19, DVec3{1, 0, 0}, 5));
    auto hit = w.sphereCast(DVec3{0, 0, 0}, 0.19, DVec3{1, 0, 0}, 5, ~0u, true);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 2 - 0.29, 1e-12);
}

TEST(WorldQueries, OverlapSphereListsTouchedColliders) {
    PhysicsWorld w;
    BodyId a = addMatchBall(w, {0, 0, F::kBallZ}, "Ball1");
    addMatchBall(w, {1, 0, F::kBallZ}, "Ball2");
    CushionDesc c;
    c.from = {-1, 0.5, 0};
    c.to = {1, 0.5, 0};
    ColliderId wall = w.addCushion(c);
    auto found = w.overlapSphere(DVec3{0, 0.2, F::kBallZ}, 0.35);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], w.bodyCollider(a));
    EXPECT_EQ(found[1], wall);
    EXPECT_TRUE(w.overlapSphere(DVec3{0.5, -1, F::kBallZ}, 0.3).empty());
    // A box probe: reaching ball 2 and crossing the cushion, then only the cushion, then nothing.
    auto boxed = w.overlapBox(DVec3{0.9, 0.4, F::kBallZ}, DVec3{0.1, 0.25, 1});
    ASSERT_EQ(boxed.size(), 2u);
    EXPECT_EQ(boxed[1], wall);
    EXPECT_EQ(w.overlapBox(DVec3{-0.5, 0.6, F::kBallZ}, DVec3{0.05, 0.15, 1}), std::vector<ColliderId>{wall});
    EXPECT_TRUE(w.overlapBox(DVec3{-0.5, -0.6, F::kBallZ}, DVec3{0.05, 0.05, 1}).empty());
}

TEST(WorldEvents, ContactCarriesBothSidesAndTheRelativeVelocity) {
    WorldSettings frictionless;
    frictionless.slidingFriction = 0;
    PhysicsWorld w(frictionless);
    BodyId a = addMatchBall(w, {0, 0, F::kBallZ}, "WhiteBall", 8, 1);
    BodyId b = addMatchBall(w, {0.5, 0, F::kBallZ}, "Ball7", 8, 2);
    w.setVelocity(a, DVec3{3, 0, 0});
    w.setVelocity(b, DVec3{-1, 0, 0});
    std::vector<ContactEvent> all;
    for (int i = 0; i < 24; ++i) {
        w.step(kStep);
        all.insert(all.end(), w.contactEvents().begin(), w.contactEvents().end());
    }
    ASSERT_EQ(all.size(), 1u);
    const ContactEvent& e = all[0];
    EXPECT_EQ(e.bodyA, a);
    EXPECT_EQ(e.bodyB, b);
    EXPECT_EQ(e.userDataA, 1u);
    EXPECT_EQ(e.userDataB, 2u);
    EXPECT_EQ(w.tagName(e.tagB), "Ball7");
    EXPECT_NEAR(e.relativeVelocity.x, 4.0, 1e-6);
    EXPECT_NEAR(e.normal.x, -1.0, 1e-6);
}

TEST(WorldConstraints, ReleasedBodyFallsToTheFloorAndTouchesNoBedBall) {
    WorldSettings s;
    s.fallFloorZ = 1.0;
    PhysicsWorld w(s);
    BodyId falling = addMatchBall(w, {0, 0, F::kBallZ}, "Ball1");
    BodyId resting = addMatchBall(w, {0.5, 0, F::kBallZ}, "Ball2");
    w.releaseConstraints(falling);
    w.setVelocity(falling, DVec3{4, 0, 5});
    int contacts = 0;
    for (int i = 0; i < 240; ++i) {
        w.step(kStep);
        contacts += static_cast<int>(w.contactEvents().size());
    }
    EXPECT_EQ(contacts, 0);
    EXPECT_EQ(w.positionExact(falling).z, 1.0);
    EXPECT_EQ(w.velocityExact(falling), DVec3{});
    EXPECT_EQ(w.positionExact(resting).x, 0.5);
    EXPECT_FALSE(w.isZFrozen(falling));
    w.freezeZ(falling);
    EXPECT_TRUE(w.isZFrozen(falling));
}

}  // namespace
}  // namespace verdalis::physics
