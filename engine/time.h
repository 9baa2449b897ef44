#pragma once
// Game time as the controllers read it. Game time (`time`, `deltaTime`) is scaled by `timeScale` and drives
// fixed steps, routine waits and delayed calls; unscaled and real time ignore the scale. In headless runs the
// clock is virtual: every frame advances exactly one frame interval, however long the frame took to compute.

#include <cstdint>

namespace verdalis {

class Time {
public:
    // Seconds of game time since start-up, at the beginning of the current frame (or of the current fixed
    // step, while fixed updates run).
    static double time();
    // Seconds of game time the current frame advanced (the fixed step while fixed updates run).
    static float deltaTime();
    static float fixedDeltaTime();
    static void setFixedDeltaTime(float seconds);
    static float unscaledDeltaTime();
    static double unscaledTime();
    // Seconds of wall-clock time since start-up (virtual time in headless runs).
    static double realtimeSinceStartup();
    static std::uint64_t frameCount();
    static float timeScale();
    static void setTimeScale(float scale);
    static bool inFixedStep();

    // Written by the engine loop only.
    struct State {
        double time = 0;
        double fixedTime = 0;
        double unscaledTime = 0;
        double realTime = 0;
        float deltaTime = 0;
        float unscaledDeltaTime = 0;
        float fixedDeltaTime = 1.0f / 240.0f;
        float timeScale = 1.0f;
        std::uint64_t frameCount = 0;
        bool inFixedStep = false;
    };
    static State& state();
};

}  // namespace verdalis
