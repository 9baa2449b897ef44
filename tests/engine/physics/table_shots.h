#pragma once
// Shots on the match table for the physics tests: the rack, the break, random layouts, and a runner that
// steps at the engine's rate and drops pocketed balls the way the ball behaviour does.

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "engine/physics/match_table.h"

namespace verdalis::physics::testing {

constexpr double kStep = 1.0 / 240.0;

struct TableScene {
    PhysicsWorld world;
    MatchTable table;
    std::vector<BodyId> balls;  // index 0 the cue ball
    TableScene() : table(buildMatchTable(world)) {}
};

// Cue ball at the head spot (nudged by yOffset), fifteen balls in the rack's slots, one step taken.
void rackBalls(TableScene& scene, double yOffset = 0.03);
// The strongest strike (2.05) along +x through the cue ball's centre.
void breakShot(TableScene& scene);
// 16 balls at random free spots of the placement area and a full-power strike with random direction and
// spin offset.
void randomLayoutShot(TableScene& scene, std::mt19937_64& rng);

struct RunResult {
    double seconds = 0;
    long events = 0;
    bool rested = false;
};
// Steps until every ball on the bed rests (at most maxSeconds). A ball entering a "Pot" trigger is released
// with z velocity 5. `afterStep` runs after each step's pocket handling.
RunResult runToRest(TableScene& scene, double maxSeconds,
                    const std::function<void(TableScene&)>& afterStep = nullptr);

std::uint64_t breakHash();

}  // namespace verdalis::physics::testing
