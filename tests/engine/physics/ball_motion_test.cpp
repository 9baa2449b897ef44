// One ball on open cloth (no cushions): the sliding and rolling phases, spin from off-centre strikes,
// spin decay, sleep and the angular-velocity limit.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/physics/match_table.h"

namespace verdalis::physics {
namespace {

using F = MatchTableFigures;

struct OpenCloth : ::testing::Test {
    PhysicsWorld world;
    BodyId ball = addMatchBall(world, {0, 0, F::kBallZ}, "WhiteBall");
    const WorldSettings& s = world.settings();
};

TEST_F(OpenCloth, StunShotRollsAtFiveSevenths) {
    struct Case {
        double speed;
    };
    for (Case c : {Case{1.0}, Case{10.0}, Case{30.0}}) {
        PhysicsWorld w;
        BodyId b = addMatchBall(w, {0, 0, F::kBallZ}, "Ball1");
        w.addImpulse(b, DVec3{c.speed * F::kBallMass, 0, 0});
        const double mu = s.slidingFriction * s.gravity;
        const double slideTime = 2 * c.speed / (7 * mu);
        w.step(slideTime);
        // The phase change happens exactly at the end of this step: from here the ball rolls.
        EXPECT_NEAR(w.velocityExact(b).x, 5.0 / 7.0 * c.speed, 1e-12 * c.speed) << c.speed;
        EXPECT_NEAR(w.positionExact(b).x, 12 * c.speed * c.speed / (49 * mu), 1e-12 * c.speed * c.speed)
            << c.speed;
        DVec3 wv = w.angularVelocityExact(b);
        EXPECT_NEAR(wv.y, -w.velocityExact(b).x / F::kBallRadius, 1e-9) << "rolls without slip";
        // Rolling resistance then stops it after v / (mu_r g), exactly at rest.
        double rollTime = (5.0 / 7.0 * c.speed) / (s.rollingFriction * s.gravity);
        w.step(rollTime * 0.999);
        EXPECT_GT(w.velocityExact(b).x, 0);
        w.step(rollTime * 0.002);
        EXPECT_EQ(w.velocityExact(b), DVec3{});
        EXPECT_EQ(w.angularVelocityExact(b), DVec3{});
        EXPECT_TRUE(w.isSleeping(b));
    }
}

TEST_F(OpenCloth, FollowAndDrawFromImpulsesAboveAndBelowCentre) {
    // An impulse J at height h above the centre (negative z) gives v = J/m and R w = 5/2 v h / R, and the
    // ball ends rolling at (5 + 5 h / R) / 7 of v.
    struct Case {
        double heightFraction;  // h / R, positive above the centre (follow), negative below (draw)
    };
    for (Case c : {Case{0.5}, Case{0.2}, Case{0.0}, Case{-0.3}, Case{-0.6}}) {
        PhysicsWorld w;
        BodyId b = addMatchBall(w, {0, 0, F::kBallZ}, "WhiteBall");
        const double v = 10.0;
        DVec3 point{0, 0, F::kBallZ - c.heightFraction * F::kBallRadius};
        w.addImpulseAtPoint(b, DVec3{v * F::kBallMass, 0, 0}, point);
        w.step(1.0);  // sliding ends well within a second at this speed
        double rolled = w.velocityExact(b).x;
        double expected = (5 + 5 * c.heightFraction) / 7 * v;
        // The slip lasts |v - expected| / (mu g); rolling resistance acts over the rest of the second.
        double slideTime = std::fabs(v - expected) / (s.slidingFriction * s.gravity);
        double decel = s.rollingFriction * s.gravity * (1.0 - slideTime);
        EXPECT_NEAR(rolled, expected - decel, 1e-9) << c.heightFraction;
        EXPECT_NEAR(w.velocityExact(b).y, 0, 1e-12);
    }
}

TEST_F(OpenCloth, SideSpinDecaysAndStopsExactly) {
    world.setAngularVelocity(ball, DVec3{0, 0, 30});
    double stopTime = 30 / s.spinDeceleration;
    world.step(stopTime * 0.5);
    EXPECT_NEAR(world.angularVelocityExact(ball).z, 15, 1e-9);
    EXPECT_EQ(world.velocityExact(ball), DVec3{});
    world.step(stopTime * 0.5 + 1e-9);
    EXPECT_EQ(world.angularVelocityExact(ball), DVec3{});
}

TEST_F(OpenCloth, SleepingBallReadsExactZerosUntilWoken) {
    // The ball behaviour's thresholds: squared speed below 0.005 and angular speed below 0.25.
    world.setVelocity(ball, Vec3{0.05f, 0.02f, 0});
    world.step(1.0 / 240);
    Vec3 v = world.velocity(ball), w = world.angularVelocity(ball);
    ASSERT_LT(v.sqrMagnitude(), 0.005f);
    ASSERT_LT(w.magnitude(), 0.25f + 0.4f);  // rolling spin of a slow ball
    world.sleep(ball);
    for (int i = 0; i < 10; ++i) {
        world.step(1.0 / 240);
        EXPECT_EQ(world.velocity(ball), Vec3{});
        EXPECT_EQ(world.angularVelocity(ball), Vec3{});
        EXPECT_TRUE(world.isSleeping(ball));
    }
    Vec3 rest = world.position(ball);
    // An impact from a moving ball wakes it.
    BodyId other = addMatchBall(world, {-1, rest.y, F::kBallZ}, "Ball2");
    world.setVelocity(other, Vec3{5, 0, 0});
    for (int i = 0; i < 60; ++i) world.step(1.0 / 240);
    EXPECT_FALSE(world.isSleeping(ball));
    EXPECT_GT(world.position(ball).x, rest.x);
}

TEST_F(OpenCloth, AngularVelocityIsClampedToTheLimit) {
    world.addImpulseAtPoint(ball, DVec3{2.05, 0, 0}, DVec3{0, 0.18, F::kBallZ - 0.1});
    EXPECT_LE(world.angularVelocityExact(ball).length(), 150.0 + 1e-9);
    world.setMaxAngularVelocity(ball, 20);
    EXPECT_LE(world.angularVelocityExact(ball).length(), 20.0 + 1e-9);
    world.setAngularVelocity(ball, DVec3{0, 0, 500});
    EXPECT_NEAR(world.angularVelocityExact(ball).z, 20.0, 1e-9);
}

TEST_F(OpenCloth, StrongestStrikeGivesThirtyUnitsPerSecond) {
    world.addImpulseAtPoint(ball, Vec3{2.05f, 0, 0}, world.position(ball));
    EXPECT_NEAR(world.velocityExact(ball).x, 30.0, 1e-5);
}

}  // namespace
}  // namespace verdalis::physics
