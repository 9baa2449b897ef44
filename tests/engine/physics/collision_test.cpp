// Contacts: ball against ball (stun, follow, draw, no tunnelling at any speed), ball against cushion
// (reflection, side spin) and slow touches of either. The reflection cases run on frictionless cloth so
// that the velocity right after the impact can be read at leisure (the cloth then takes no part in the
// impact either; cushion_impact_test.cpp checks the impact on the real cloth).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/physics/match_table.h"
#include "tests/engine/physics/table_shots.h"

namespace verdalis::physics {
namespace {

using F = MatchTableFigures;
using testing::kStep;

WorldSettings frictionlessCloth() {
    WorldSettings s;
    s.slidingFriction = 0;
    s.rollingFriction = 0;
    s.spinDeceleration = 0;
    return s;
}

TEST(BallBall, FullBallStunShotStopsTheCueBall) {
    PhysicsWorld w;
    BodyId cue = addMatchBall(w, {0, 0, F::kBallZ}, "WhiteBall");
    BodyId object = addMatchBall(w, {0.3801, 0, F::kBallZ}, "Ball1");
    w.setVelocity(cue, DVec3{10, 0, 0});  // no spin: the stun is still on at the impact
    w.step(kStep);
    ASSERT_EQ(w.contactEvents().size(), 1u);
    const ContactEvent& e = w.contactEvents()[0];
    EXPECT_EQ(w.tagName(e.tagA), "WhiteBall");
    EXPECT_EQ(w.tagName(e.tagB), "Ball1");
    EXPECT_NEAR(e.relativeVelocity.x, 10.0, 1e-3);
    EXPECT_GT(w.velocityExact(object).x, 0.95 * 10 * 0.97);  // the sliding friction of part of one step
    for (int i = 0; i < 240 * 3; ++i) w.step(kStep);
    // It keeps (1 - e) / 2 of the speed and creeps less than a quarter of a diameter.
    EXPECT_LT(w.positionExact(cue).x, 0.095) << "the cue ball stops where it hit";
    EXPECT_GT(w.positionExact(object).x, 3.0);
}

TEST(BallBall, FollowAndDrawAfterAFullHit) {
    // Same strike through, above and below the centre; the cue ball then follows, stops or comes back.
    struct Case {
        double heightFraction;  // of the radius, above the centre positive
        int direction;          // sign of the cue ball's final displacement from the impact point
    };
    for (Case c : {Case{0.6, +1}, Case{-0.6, -1}}) {
        PhysicsWorld w;
        BodyId cue = addMatchBall(w, {0, 0, F::kBallZ}, "WhiteBall");
        addMatchBall(w, {0.6, 0, F::kBallZ}, "Ball1");
        w.addImpulseAtPoint(cue, DVec3{20 * F::kBallMass, 0, 0},
                            DVec3{0, 0, F::kBallZ - c.heightFraction * F::kBallRadius});
        double impactX = 0.6 - 0.38;
        for (int i = 0; i < 240 * 4; ++i) w.step(kStep);
        double moved = w.positionExact(cue).x - impactX;
        EXPECT_GT(moved * c.direction, 0.5) << c.heightFraction;
    }
}

TEST(BallBall, ContactIsFoundAtAnySpeedInsideOneStep) {
    // At 300 units/s a ball crosses four diameters per step; the contact is still found at its time.
    for (double speed : {1.0, 30.0, 300.0}) {
        PhysicsWorld w(frictionlessCloth());
        BodyId a = addMatchBall(w, {0, 0, F::kBallZ}, "WhiteBall");
        BodyId b = addMatchBall(w, {1.0, 0.1, F::kBallZ}, "Ball1");
        w.setVelocity(a, DVec3{speed, 0, 0});
        double expectedTime = (1.0 - std::sqrt(0.38 * 0.38 - 0.01)) / speed;
        bool seen = false;
        for (int i = 0; i < 240 && !seen; ++i) {
            w.step(kStep);
            for (const ContactEvent& e : w.contactEvents()) {
                seen = true;
                EXPECT_NEAR(e.time, expectedTime, 1e-12) << speed;
            }
            double gap = (w.positionExact(b) - w.positionExact(a)).length();
            EXPECT_GE(gap, 0.38 - 1e-9) << speed;
        }
        EXPECT_TRUE(seen) << speed;
    }
}

TEST(BallBall, ThrowDeflectsAStunCut) {
    // A half-ball cut with no spin: the object ball leaves a little off the line of centres (cut throw),
    // and the two balls part at close to 90 degrees.
    PhysicsWorld w;
    BodyId cue = addMatchBall(w, {0, 0, F::kBallZ}, "WhiteBall");
    BodyId object = addMatchBall(w, {0.3801 * std::sqrt(3.0) / 2, 0.19, F::kBallZ}, "Ball1");
    w.setVelocity(cue, DVec3{5, 0, 0});
    w.step(kStep);
    ASSERT_EQ(w.contactEvents().size(), 1u);
    Vec3 normal = w.contactEvents()[0].normal;  // from the object ball to the cue ball at the impact
    DVec3 line = DVec3(-normal).normalized();
    DVec3 vo = w.velocityExact(object).normalized(), vc = w.velocityExact(cue).normalized();
    double offLine = std::fabs(line.x * vo.y - line.y * vo.x);
    EXPECT_GT(offLine, 0.005);
    EXPECT_LT(offLine, 0.1);
    double parting = std::acos(std::clamp(vo.dot(vc), -1.0, 1.0)) * 180 / std::numbers::pi;
    EXPECT_NEAR(parting, 90, 8);
}

TEST(BallBall, ImpactOnTwoBallsAtOnceIsSharedEvenly) {
    // A cue ball driven exactly between two balls side by side meets both at the same instant: touching (as
    // balls in a rack's row) or 0.0112 apart (the rack's row gap). Both must take the impact together:
    // mirror-image velocities, momentum kept, no energy gained, one contact reported for each.
    for (double gap : {0.0, 0.0112}) {
        PhysicsWorld w(frictionlessCloth());
        double y = 0.19 + 0.5 * gap, x = std::sqrt(0.38 * 0.38 - y * y) + 0.02;  // met 0.02 ahead
        BodyId cue = addMatchBall(w, {0, 0, F::kBallZ}, "WhiteBall");
        BodyId up = addMatchBall(w, {x, y, F::kBallZ}, "Ball1");
        BodyId down = addMatchBall(w, {x, -y, F::kBallZ}, "Ball2");
        w.setVelocity(cue, DVec3{10, 0, 0});
        w.step(kStep);
        DVec3 vc = w.velocityExact(cue), vu = w.velocityExact(up), vd = w.velocityExact(down);
        EXPECT_NEAR(vu.x, vd.x, 1e-9) << gap;
        EXPECT_NEAR(vu.y, -vd.y, 1e-9) << gap;
        EXPECT_GT(vu.y, 1.0) << gap;
        EXPECT_NEAR(vc.y, 0.0, 1e-9) << gap;
        EXPECT_NEAR(vc.x + vu.x + vd.x, 10.0, 1e-9) << gap;
        EXPECT_LE(vc.dot(vc) + vu.dot(vu) + vd.dot(vd), 100.0) << gap;
        int withCue = 0;
        for (const ContactEvent& e : w.contactEvents())
            if (e.bodyA == cue || e.bodyB == cue) ++withCue;
        EXPECT_EQ(withCue, 2) << gap;
    }
}

struct CushionShot {
    DVec3 velocityAfter;
    DVec3 spinAfter;
    int contacts = 0;
};

// A ball travelling towards a wall along y = 0 (the wall at x = 2, facing -x) at the given incidence angle.
CushionShot hitWall(double angleDegrees, DVec3 spin, double speed = 5.0) {
    PhysicsWorld w(frictionlessCloth());
    CushionDesc c;
    c.from = {2, -10, 0};
    c.to = {2, 10, 0};  // going +y, the wall faces -x (its left)
    c.tag = "bumper";
    w.addCushion(c);
    BodyId b = addMatchBall(w, {0, 0, F::kBallZ}, "Ball1");
    double a = angleDegrees * std::numbers::pi / 180;
    w.setVelocity(b, DVec3{speed * std::cos(a), speed * std::sin(a), 0});
    w.setAngularVelocity(b, spin);
    CushionShot out;
    for (int i = 0; i < 240; ++i) {
        w.step(kStep);
        out.contacts += static_cast<int>(w.contactEvents().size());
    }
    out.velocityAfter = w.velocityExact(b);
    out.spinAfter = w.angularVelocityExact(b);
    return out;
}

TEST(Cushion, NoSpinBallReflectsWithRestitutionAndFriction) {
    const double e = CushionDesc{}.material.bounce;
    for (double angle : {0.0, 15.0, 30.0, 45.0, 60.0}) {
        double a = angle * std::numbers::pi / 180;
        CushionShot shot = hitWall(angle, DVec3{});
        ASSERT_EQ(shot.contacts, 1) << angle;
        double vnIn = 5 * std::cos(a), vtIn = 5 * std::sin(a);
        // On frictionless cloth only the nose's friction takes from the rebound's normal speed.
        EXPECT_NEAR(-shot.velocityAfter.x, e * vnIn, 0.08 * vnIn) << angle;
        EXPECT_GT(-shot.velocityAfter.x, 0.5 * e * vnIn) << angle;
        // The cushion's friction slows the sliding along it but never reverses it.
        EXPECT_GE(shot.velocityAfter.y, -1e-12) << angle;
        EXPECT_LE(shot.velocityAfter.y, vtIn + 1e-12) << angle;
        if (angle == 0.0) {
            EXPECT_NEAR(shot.velocityAfter.y, 0, 1e-12);
        }
        // The nose above the centre and the cushion's friction put the ball into some spin.
        if (angle > 0) {
            EXPECT_GT(shot.spinAfter.length(), 0.1) << angle;
        }
    }
}

TEST(Cushion, SideSpinChangesTheRebound) {
    // Straight into the wall: with side spin the ball comes off to one side, the other way with the other
    // spin, and straight back without.
    CushionShot none = hitWall(0, DVec3{});
    CushionShot left = hitWall(0, DVec3{0, 0, 40});
    CushionShot right = hitWall(0, DVec3{0, 0, -40});
    EXPECT_NEAR(none.velocityAfter.y, 0, 1e-12);
    EXPECT_GT(std::fabs(left.velocityAfter.y), 0.1);
    EXPECT_NEAR(left.velocityAfter.y, -right.velocityAfter.y, 1e-9);
    // At an angle, running side (spin turning with the travel along the cushion) lengthens the rebound and
    // reverse side shortens it.
    CushionShot plain = hitWall(30, DVec3{});
    CushionShot running = hitWall(30, DVec3{0, 0, 40});
    CushionShot reverse = hitWall(30, DVec3{0, 0, -40});
    double r = running.velocityAfter.y, p = plain.velocityAfter.y, q = reverse.velocityAfter.y;
    EXPECT_TRUE((r > p && p > q) || (r < p && p < q)) << r << " " << p << " " << q;
}

TEST(Cushion, NoOverlapAfterAGrazingAndAPressingContact) {
    // A ball rolling along the cushion touching it, and one pushed into it by its own slip.
    PhysicsWorld w;
    CushionDesc c;
    c.from = {-10, 0, 0};
    c.to = {10, 0, 0};  // faces +y
    w.addCushion(c);
    BodyId along = addMatchBall(w, {0, 0.19, F::kBallZ}, "Ball1");
    BodyId pressed = addMatchBall(w, {3, 0.1901, F::kBallZ}, "Ball2");
    w.setVelocity(along, DVec3{4, 0, 0});
    w.setVelocity(pressed, DVec3{1, 0, 0});
    w.setAngularVelocity(pressed, DVec3{-60, 0, 0});  // contact point slipping towards +y: pushed to -y
    int events = 0;
    for (int i = 0; i < 240 * 5; ++i) {
        w.step(kStep);
        events += w.lastStepStats().events;
        EXPECT_GE(w.positionExact(along).y, 0.19 - 1e-9);
        EXPECT_GE(w.positionExact(pressed).y, 0.19 - 1e-9);
    }
    EXPECT_LT(events, 2000) << "no chatter";
}

// Slow touches (slower than the minimum separation speed): one that nothing presses back together keeps its
// own bounce, so it never leaves faster than it came nor gains energy; one whose own motions would bring the
// pair straight back together (a ball with heavy follow pushing another, or driven into a cushion by its
// slip) leaves at the minimum speed, so the pair meets again a bounded number of times. Either way nothing
// is left overlapping and the balls come to rest.
TEST(SlowContact, KeepsItsBounceUnlessPressedStraightBack) {
    struct Case {
        const char* name;
        bool cushion;  // against a cushion, else against a resting ball
        DVec3 v, w;    // the moving ball, travelling along +x
        bool pressed;
    };
    const double R = F::kBallRadius;
    const double minSep = WorldSettings{}.minSeparationSpeed;
    for (const Case& c : {
             Case{"rolling into a ball", false, {0.02, 0, 0}, {0, -0.02 / R, 0}, false},
             Case{"stunned into a ball", false, {0.01, 0, 0}, {}, false},
             Case{"drawn into a ball", false, {0.04, 0, 0}, {0, 10, 0}, false},
             Case{"rolling into a cushion", true, {0.02, 0, 0}, {0, -0.02 / R, 0}, false},
             Case{"rolling into a cushion at 45 degrees",
                  true,
                  {0.03, 0.03, 0},
                  {0.03 / R, -0.03 / R, 0},
                  false},
             Case{"following into a ball", false, {0.03, 0, 0}, {0, -20, 0}, true},
             Case{"following into a cushion", true, {0.03, 0, 0}, {0, -20, 0}, true},
         }) {
        SCOPED_TRACE(c.name);
        PhysicsWorld w;
        BodyId mover = addMatchBall(w, {0, 0, F::kBallZ}, "Ball1");
        BodyId other;
        if (c.cushion) {
            CushionDesc cushion;
            cushion.from = {R + 1e-8, -10, 0};
            cushion.to = {R + 1e-8, 10, 0};  // going +y, the cushion faces -x
            cushion.material = MatchTableOptions{}.cushion;
            w.addCushion(cushion);
        } else {
            other = addMatchBall(w, {2 * R + 1e-8, 0, F::kBallZ}, "Ball2");
        }
        w.setVelocity(mover, c.v);
        w.setAngularVelocity(mover, c.w);
        auto energy = [&] {
            double e = 0;
            for (BodyId b : {mover, other}) {
                if (b.isNull()) continue;
                DVec3 v = w.velocityExact(b), om = w.angularVelocityExact(b);
                e += 0.5 * w.mass(b) * (v.dot(v) + 0.4 * R * R * om.dot(om));
            }
            return e;
        };
        const double before = energy(), approach = c.v.x;
        w.step(2e-6);  // the contact, then at most 2 microseconds of the cloth's friction
        ASSERT_EQ(w.contactEvents().size(), 1u);
        DVec3 otherV = other.isNull() ? DVec3{} : w.velocityExact(other);
        double separation = otherV.x - w.velocityExact(mover).x;
        if (c.pressed) {
            EXPECT_NEAR(separation, minSep, 1e-4);
        } else {
            EXPECT_LE(separation, approach);
            EXPECT_LE(energy(), before);
        }
        int events = 0;
        for (int i = 0; i < 240 * 8; ++i) {
            w.step(kStep);
            events += w.lastStepStats().events;
            if (c.cushion)
                EXPECT_LE(w.positionExact(mover).x, 1e-8 + 1e-9);
            else
                EXPECT_GE((w.positionExact(other) - w.positionExact(mover)).length(), 2 * R - 1e-9);
        }
        EXPECT_LT(events, 200) << "meets again a bounded number of times";
        EXPECT_TRUE(w.atRest());
    }
}

}  // namespace
}  // namespace verdalis::physics
