/*
 * Serves clock values from one shared state, switching time() and deltaTime() to the fixed-step
 * values while a fixed step runs.
 */
#include "engine/time.h"

namespace verdalis {

Time::State& Time::state() {
    static State s;
    return s;
}

double Time::time() { return state().inFixedStep ? state().fixedTime : state().time; }
float Time::deltaTime() { return state().inFixedStep ? state().fixedDeltaTime : state().deltaTime; }
float Time::fixedDeltaTime() { return state().fixedDeltaTime; }
void Time::setFixedDeltaTime(float seconds) {
    // Zero and negative steps are ignored, so the previous step stays in force.
    if (seconds > 0) state().fixedDeltaTime = seconds;
}
float Time::unscaledDeltaTime() { return state().unscaledDeltaTime; }
double Time::unscaledTime() { return state().unscaledTime; }
double Time::realtimeSinceStartup() { return state().realTime; }
std::uint64_t Time::frameCount() { return state().frameCount; }
float Time::timeScale() { return state().timeScale; }
// A negative scale is stored as 0.
void Time::setTimeScale(float scale) { state().timeScale = scale < 0 ? 0 : scale; }
bool Time::inFixedStep() { return state().inFixedStep; }

}  // namespace verdalis
