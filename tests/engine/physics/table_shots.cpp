#include "tests/engine/physics/table_shots.h"

#include <algorithm>
#include <string>

namespace verdalis::physics::testing {

using F = MatchTableFigures;

void rackBalls(TableScene& s, double yOffset) {
    s.balls.push_back(addMatchBall(s.world, F::kHeadSpot + DVec3{0, yOffset, 0}, "WhiteBall"));
    auto slots = rackSlots();
    for (int k = 0; k < 15; ++k)
        s.balls.push_back(addMatchBall(s.world, slots[k], "Ball" + std::to_string(k + 1)));
    s.world.step(kStep);
}

void breakShot(TableScene& s) {
    s.world.addImpulseAtPoint(s.balls[0], DVec3{2.05, 0, 0}, s.world.positionExact(s.balls[0]));
}

void randomLayoutShot(TableScene& s, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> ux(F::kPlaceMinX, F::kPlaceMaxX), uy(F::kPlaceMinY, F::kPlaceMaxY);
    std::vector<DVec3> placed;
    while (placed.size() < 16) {
        DVec3 p{ux(rng), uy(rng), F::kBallZ};
        if (std::all_of(placed.begin(), placed.end(), [&](DVec3 q) { return (p - q).length() >= 0.3801; }))
            placed.push_back(p);
    }
    for (int i = 0; i < 16; ++i)
        s.balls.push_back(
            addMatchBall(s.world, placed[i], i == 0 ? "WhiteBall" : "Ball" + std::to_string(i)));
    std::uniform_real_distribution<double> unit(-1, 1), spin(-0.0825, 0.0825);
    DVec3 dir = DVec3{unit(rng), unit(rng), 0}.normalized();
    s.world.step(kStep);
    s.world.addImpulseAtPoint(s.balls[0], dir * 2.05, placed[0] + DVec3{0, spin(rng), spin(rng)});
}

RunResult runToRest(TableScene& s, double maxSeconds, const std::function<void(TableScene&)>& afterStep) {
    RunResult r;
    const int maxSteps = static_cast<int>(maxSeconds / kStep);
    for (int step = 0; step < maxSteps; ++step) {
        s.world.step(kStep);
        r.events += s.world.lastStepStats().events;
        for (const TriggerEvent& e : s.world.triggerEvents()) {
            if (e.kind != TriggerEvent::Kind::Enter || !s.world.isZFrozen(e.otherBody)) continue;
            if (s.world.tagName(e.tagTrigger).find("Pot") == std::string::npos) continue;
            s.world.releaseConstraints(e.otherBody);
            DVec3 v = s.world.velocityExact(e.otherBody);
            s.world.setVelocity(e.otherBody, DVec3{v.x, v.y, 5.0});
        }
        if (afterStep) afterStep(s);
        bool moving = false;
        for (BodyId b : s.balls) {
            if (!s.world.isZFrozen(b)) continue;
            if (!(s.world.velocityExact(b) == DVec3{}) || !(s.world.angularVelocityExact(b) == DVec3{}))
                moving = true;
        }
        if (!moving) {
            r.seconds = (step + 1) * kStep;
            r.rested = true;
            return r;
        }
    }
    r.seconds = maxSteps * kStep;
    return r;
}

std::uint64_t breakHash() {
    TableScene s;
    rackBalls(s);
    breakShot(s);
    runToRest(s, 30);
    return s.world.stateHash();
}

}  // namespace verdalis::physics::testing
