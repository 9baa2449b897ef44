#pragma once
// The engine loop. One frame:
//   main-thread queue → input → fixed steps from an accumulator (per step: systems' physics, fixedUpdate,
//   systems' after-step work such as contact notifications, routines waiting for the step) → start of new
//   components → update → routines and delayed calls → lateUpdate → animations → render → end of frame
//   (destroyed objects freed, a requested scene load performed).
// Headless engines run on a virtual clock: every frame advances exactly 1 / frameRate seconds.

#include <chrono>
#include <cstdint>
#include <vector>

#include "engine/camera.h"
#include "engine/input.h"
#include "engine/scenes.h"
#include "engine/scheduler.h"

namespace verdalis {

struct EngineOptions {
    bool virtualClock = true;  // headless runs and tests; a window uses the real clock
    float frameRate = 60.0f;   // frames per second: the virtual frame interval, the window's target
    float fixedDeltaTime = 1.0f / 240.0f;
    float maximumDeltaTime = 1.0f / 3.0f;  // a long real frame is cut to this, so fixed steps cannot snowball
    // A window's frames each last at least 1 / frameRate of real time, whatever runs them (the main loop or a
    // driver command) and whether or not the display waits for vsync; a still screen is not presented at
    // all, so nothing else would hold the loop to the frame rate.
    bool paceToFrameRate = false;
};

// A module that takes part in the frame (physics, rendering, animation, audio). Registered by its owner,
// which must remove it before it dies.
class EngineSystem {
public:
    virtual ~EngineSystem() = default;
    virtual void input() {}
    virtual void fixedStep(float /*dt*/) {}  // simulate dt seconds (before fixedUpdate)
    virtual void afterFixedUpdate() {}       // deliver what the step recorded
    virtual void animate(float /*dt*/) {}
    virtual void render() {}
    virtual void sceneUnloaded() {}
};

class Engine {
public:
    explicit Engine(EngineOptions options = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine of this process (the most recently constructed one still alive), or null.
    static Engine* current();

    Scenes& scenes() { return scenes_; }
    Scheduler& scheduler() { return scheduler_; }
    Input& input() { return input_; }
    Camera& camera() { return camera_; }
    const EngineOptions& options() const { return options_; }
    // Turns the pacing of frames on or off from now on (a window test's driver runs its scripted frames
    // unpaced on the virtual clock, and the frames between its commands paced).
    void setPaceToFrameRate(bool pace) { options_.paceToFrameRate = pace; }

    void addSystem(EngineSystem& system);
    void removeSystem(EngineSystem& system);

    // Runs one frame. Returns false once quit() was asked for.
    bool frame();
    void runFrames(std::uint64_t count);
    void quit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }

    // Application pause (phone sent to the background) and resume: components get onApplicationPause; while
    // paused a frame only drains the main-thread queue, runs the systems' input (the platform's event pump,
    // which hears the resume), advances the clocks and renders.
    void setApplicationPaused(bool paused);
    bool applicationPaused() const { return paused_; }

    // Called after the pause notification, so the settings store can flush (set by the app).
    std::function<void(bool paused)> onPauseChanged;

    // The screen-sleep setting: while set, the display does not dim or sleep for want of input (a player
    // watching the opponent's shot touches nothing). The window applies it every frame; headless it is moot.
    bool screenNeverSleeps = false;

private:
    void advanceClock();
    void startPending();

    EngineOptions options_;
    Scenes scenes_;
    Scheduler scheduler_;
    Input input_;
    Camera camera_;
    std::vector<EngineSystem*> systems_;
    double accumulator_ = 0;
    bool quitRequested_ = false;
    bool paused_ = false;
    std::chrono::steady_clock::time_point lastFrame_;
    Engine* previous_ = nullptr;
};

}  // namespace verdalis
