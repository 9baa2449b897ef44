// The break's energy budget and spread: a full-power strike through the centre from the head spot at the
// rack's apex must scatter the rack the way a real break does (several balls to a cushion, the pack opened
// over a large part of the bed), at both ends of the game's break power.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/engine/physics/table_shots.h"

namespace verdalis::physics {
namespace {

using F = MatchTableFigures;
using testing::kStep;
using testing::TableScene;

double kineticEnergy(const PhysicsWorld& w, BodyId b) {
    if (!w.isZFrozen(b)) return 0;
    DVec3 v = w.velocityExact(b), om = w.angularVelocityExact(b);
    double m = w.mass(b), r = F::kBallRadius;
    return 0.5 * m * v.dot(v) + 0.5 * 0.4 * m * r * r * om.dot(om);
}

struct BreakReport {
    double strikeEnergy = 0;     // the cue ball's energy right after the strike
    double arrivalSpeed = 0;     // the cue ball's speed just before it reaches the apex
    double cueSpeedAfter = 0;    // and one step after
    double energyAtApex = 0;     // all balls, just before the cue ball reaches the apex
    double energyAfterPack = 0;  // all balls, 0.33 s after the cue ball reaches the apex
    double packSpeedMax = 0;     // fastest object ball at that moment (units/s)
    int objectsOver2 = 0;        // object balls faster than 2 units/s at that moment
    int ballsToCushion = 0;      // object balls that touched a cushion (or were pocketed)
    int pocketed = 0;
    double meanMoved = 0;  // mean distance of the object balls from their slots at rest
    double boxArea = 0;    // bounding box of the object balls on the bed at rest
    double boxW = 0, boxH = 0;
    double restSeconds = 0;
    long events = 0;
};

BreakReport runBreak(double impulse, double yOffset = 0.0, double clusterGap = WorldSettings{}.clusterGap) {
    TableScene s;
    WorldSettings settings = s.world.settings();
    settings.clusterGap = clusterGap;
    s.world.setSettings(settings);
    testing::rackBalls(s, yOffset);
    auto slots = rackSlots();
    s.world.addImpulseAtPoint(s.balls[0], DVec3{impulse, 0, 0}, s.world.positionExact(s.balls[0]));
    BreakReport r;
    r.strikeEnergy = kineticEnergy(s.world, s.balls[0]);
    std::vector<bool> cushioned(16, false);
    TagId bumper = s.world.internTag("bumper");
    double apexTime = -1, t = 0;
    bool sampled = false;
    double lastCueSpeed = 0, lastEnergy = 0;
    auto afterStep = [&](TableScene& sc) {
        t += kStep;
        bool before = apexTime < 0;
        for (const ContactEvent& e : sc.world.contactEvents()) {
            for (int k = 1; k < 16; ++k) {
                if (e.bodyA == sc.balls[k] && e.tagB == bumper) cushioned[k] = true;
                if (k == 1 && apexTime < 0 && (e.bodyA == sc.balls[1] || e.bodyB == sc.balls[1]))
                    apexTime = t;
            }
        }
        for (int k = 1; k < 16; ++k)
            if (!sc.world.isZFrozen(sc.balls[k])) cushioned[k] = true;
        if (before && apexTime >= 0) {
            r.arrivalSpeed = lastCueSpeed;
            r.energyAtApex = lastEnergy;
            r.cueSpeedAfter = sc.world.velocityExact(sc.balls[0]).length();
        }
        lastCueSpeed = sc.world.velocityExact(sc.balls[0]).length();
        lastEnergy = 0;
        for (int k = 0; k < 16; ++k) lastEnergy += kineticEnergy(sc.world, sc.balls[k]);
        if (!sampled && apexTime >= 0 && t >= apexTime + 0.33) {
            sampled = true;
            for (int k = 0; k < 16; ++k) r.energyAfterPack += kineticEnergy(sc.world, sc.balls[k]);
            for (int k = 1; k < 16; ++k) {
                double v = sc.world.velocityExact(sc.balls[k]).length();
                r.packSpeedMax = std::max(r.packSpeedMax, v);
                if (v > 2) ++r.objectsOver2;
            }
        }
    };
    testing::RunResult run = testing::runToRest(s, 30, afterStep);
    r.restSeconds = run.seconds;
    r.events = run.events;
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9, moved = 0;
    int onBed = 0;
    for (int k = 1; k < 16; ++k) {
        if (cushioned[k]) ++r.ballsToCushion;
        if (!s.world.isZFrozen(s.balls[k])) {
            ++r.pocketed;
            continue;
        }
        DVec3 p = s.world.positionExact(s.balls[k]);
        moved += (p - slots[k - 1]).length();
        ++onBed;
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    r.meanMoved = onBed ? moved / onBed : 0;
    r.boxW = maxX - minX;
    r.boxH = maxY - minY;
    r.boxArea = r.boxW * r.boxH;
    return r;
}

void print(const char* name, double impulse, const BreakReport& r) {
    std::printf(
        "%s %.2f: energy strike %.2f, at the apex %.2f, 0.33 s later %.2f (%.0f %%); cue ball %.1f -> "
        "%.1f units/s; object balls over 2 units/s %d (fastest %.1f); to a cushion %d, pocketed %d; "
        "mean moved %.2f; box %.2f x %.2f = %.1f; rest %.2f s, %ld events\n",
        name, impulse, r.strikeEnergy, r.energyAtApex, r.energyAfterPack,
        100 * r.energyAfterPack / r.strikeEnergy, r.arrivalSpeed, r.cueSpeedAfter, r.objectsOver2,
        r.packSpeedMax, r.ballsToCushion, r.pocketed, r.meanMoved, r.boxW, r.boxH, r.boxArea, r.restSeconds,
        r.events);
}

TEST(BreakSpread, FullPowerBreakScattersTheRack) {
    // The bed between the cushion noses is about 10.7 x 5.3 units (56.8 square units); the racked pack's
    // object balls span 1.37 x 1.52. A real break opens the pack: the push splits through the rack so that
    // many balls leave it fast, several reach a cushion, and the balls end spread over a good part of the
    // bed. A rack whose push runs down its two edges alone (the corner balls fly, the rest barely move)
    // fails every one of these.
    for (double impulse : {1.55, 2.05}) {
        BreakReport r = runBreak(impulse);
        print("break", impulse, r);
        EXPECT_GE(r.objectsOver2, 5) << impulse;
        EXPECT_GE(r.ballsToCushion, 5) << impulse;
        EXPECT_GE(r.meanMoved, 1.5) << impulse;  // four ball diameters
        EXPECT_GE(r.boxArea, 20.0) << impulse;   // over a third of the bed
        // The pack is not a wall: the head-on cue ball gives most of its speed away (the apex, backed by the
        // two balls behind it, sends a little back).
        EXPECT_LT(r.cueSpeedAfter, 0.25 * r.arrivalSpeed) << impulse;
        EXPECT_TRUE(r.restSeconds < 15.0) << impulse;
    }
    // Off-centre breaks, for the record (a break is chaotic; these are not held to the figures).
    for (double yOffset : {0.03, -0.02})
        print(yOffset > 0 ? "break +y" : "break -y", 2.05, runBreak(2.05, yOffset));
    // Every contact as a separate pair, for comparison: the rows' small gaps turn each edge of the rack into
    // a line of balls that hand the push on whole to the corner ball.
    for (double impulse : {1.55, 2.05}) print("pairwise", impulse, runBreak(impulse, 0.0, 0.0));
}

}  // namespace
}  // namespace verdalis::physics
