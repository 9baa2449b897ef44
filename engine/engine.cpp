/*
 * Drives the registered systems, the components and the scheduled work through the game one frame
 * at a time. advanceClock() turns elapsed time into scaled game time and adds it to accumulator_,
 * which the fixed-step loop in frame() spends in equal slices before the once-per-frame updates.
 * Components are walked through snapshots and rechecked before each call, and the system list is
 * copied for each phase, because callbacks may add or destroy things during the walk. Constructing
 * an engine makes it and its scheduler current and destroying it restores the previous pair, so
 * nested engines must end in reverse order of creation.
 */
#include "engine/engine.h"

#include <chrono>
#include <thread>

#include <algorithm>
#include <cmath>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/main_thread_queue.h"
#include "engine/time.h"

namespace verdalis {
namespace {
Engine*& currentEngine() {
    static Engine* e = nullptr;
    return e;
}
// Accumulated frame time is a sum of doubles; a step due exactly at a frame boundary must run in that frame.
constexpr double kStepEpsilon = 1e-9;
}  // namespace

Engine* Engine::current() { return currentEngine(); }

Engine::Engine(EngineOptions options) : options_(options) {
    previous_ = currentEngine();
    currentEngine() = this;
    Scheduler::current() = &scheduler_;
    Time::state() = Time::State{};
    Time::state().fixedDeltaTime = options_.fixedDeltaTime;
    lastFrame_ = std::chrono::steady_clock::now();
    scenes_.onSceneUnloaded = [this] {
        for (EngineSystem* s : std::vector<EngineSystem*>(systems_)) s->sceneUnloaded();
    };
}

Engine::~Engine() {
    // Objects go first, while this engine and its scheduler are still current, so teardown code
    // that looks either of them up still finds it.
    scenes_.destroyAll();
    scheduler_.clear();
    currentEngine() = previous_;
    Scheduler::current() = previous_ ? &previous_->scheduler_ : nullptr;
}

void Engine::addSystem(EngineSystem& system) {
    if (std::find(systems_.begin(), systems_.end(), &system) == systems_.end()) systems_.push_back(&system);
}

void Engine::removeSystem(EngineSystem& system) { std::erase(systems_, &system); }

void Engine::advanceClock() {
    Time::State& t = Time::state();
    double realDt;
    if (options_.virtualClock) {
        realDt = 1.0 / options_.frameRate;
    } else {
        auto now = std::chrono::steady_clock::now();
        realDt = std::chrono::duration<double>(now - lastFrame_).count();
        lastFrame_ = now;
    }
    t.realTime += realDt;
    ++t.frameCount;
    if (paused_) {
        t.deltaTime = t.unscaledDeltaTime = 0;
        return;
    }
    // With the default limit, a 2 second stall counts as 1/3 second of game time, while realTime
    // above still gained the full 2 seconds.
    double dt = std::min<double>(realDt, options_.maximumDeltaTime);
    t.unscaledDeltaTime = float(dt);
    t.unscaledTime += dt;
    t.deltaTime = float(dt * t.timeScale);
    t.time += dt * t.timeScale;
    // Scaled time changes the number of steps, not their size: at 60 frames a second and a 1/240
    // step, a timeScale of 0.5 gives 2 steps a frame instead of 4.
    accumulator_ += dt * t.timeScale;
}

void Engine::startPending() {
    std::vector<Component*>& pending = scenes_.pendingStart();
    if (pending.empty()) return;
    // start() may add components; they wait for the next pass.
    std::vector<Component*> batch;
    std::vector<Component*> keep;
    batch.swap(pending);
    for (Component* c : batch) {
        if (!c->alive()) continue;
        if (c->awoken_ && c->isActiveAndEnabled()) {
            c->started_ = true;
            c->start();
        } else {
            keep.push_back(c);  // inactive or disabled: starts when it is first active and enabled
        }
    }
    // Waiting components go back in front of those registered during this pass, which keeps start
    // order in line with registration order.
    pending.insert(pending.begin(), keep.begin(), keep.end());
}

bool Engine::frame() {
    const auto frameStart = std::chrono::steady_clock::now();
    advanceClock();
    // An engine without a runtime (tests of the engine alone) has no queue to drain.
    if (MainThreadQueue* queue = MainThreadQueue::installed()) queue->drain();
    // Systems' input runs while paused too: the platform's event pump is what hears the resume.
    for (EngineSystem* s : std::vector<EngineSystem*>(systems_)) s->input();
    if (!paused_) {
        input_.process(scenes_, camera_);

        Time::State& t = Time::state();
        float fixedDt = t.fixedDeltaTime;
        // A float step such as 1/240 is not exact; snap it to the exact rational step it stands for, so that
        // 60 frames a second always give exactly 4 steps a frame and no step is lost to rounding drift.
        double stepsPerSecond = std::round(1.0 / double(fixedDt));
        // For example, a step of 0.03 rounds to 33 steps a second, and 33 * 0.03 = 0.99 misses 1
        // by more than the tolerance, so 0.03 is used as given.
        double step =
            std::fabs(stepsPerSecond * double(fixedDt) - 1.0) < 1e-4 ? 1.0 / stepsPerSecond : fixedDt;
        int steps = 0;
        int maxSteps = std::max(1, int(options_.maximumDeltaTime / fixedDt) + 1);
        while (accumulator_ + kStepEpsilon >= step && steps < maxSteps) {
            accumulator_ -= step;
            ++steps;
            t.fixedTime += step;
            t.inFixedStep = true;
            startPending();
            std::vector<Component*> snapshot = scenes_.componentsSnapshot();
            for (EngineSystem* s : std::vector<EngineSystem*>(systems_)) s->fixedStep(fixedDt);
            for (Component* c : snapshot) {
                // A component destroyed earlier in this step is only marked, so its pointer still
                // holds and alive() filters it out.
                if (c->alive() && c->started_ && c->isActiveAndEnabled()) c->fixedUpdate();
            }
            for (EngineSystem* s : std::vector<EngineSystem*>(systems_)) s->afterFixedUpdate();
            scheduler_.runFixedStep();
            t.inFixedStep = false;
        }
        // Hitting the cap, as a long frame with a timeScale above 1 can, drops all backlog beyond
        // one step, so the next frame does not inherit it.
        if (steps == maxSteps) accumulator_ = std::min<double>(accumulator_, step);

        // Needed even after the loop above, since a short frame may run no fixed step and start()
        // must still come before the first update().
        startPending();
        std::vector<Component*> snapshot = scenes_.componentsSnapshot();
        for (Component* c : snapshot) {
            if (c->alive() && c->started_ && c->isActiveAndEnabled()) c->update();
        }
        scheduler_.runFrame();
        snapshot = scenes_.componentsSnapshot();
        for (Component* c : snapshot) {
            if (c->alive() && c->started_ && c->isActiveAndEnabled()) c->lateUpdate();
        }
        for (EngineSystem* s : std::vector<EngineSystem*>(systems_)) s->animate(t.deltaTime);
    }
    for (EngineSystem* s : std::vector<EngineSystem*>(systems_)) s->render();

    scheduler_.collect();
    // Snapshots hold raw pointers, so marked objects may be freed only after the last walk of the
    // frame.
    scenes_.freeDestroyed();
    scenes_.applyPendingLoad();
    if (options_.paceToFrameRate && options_.frameRate > 0) {
        // The deadline counts from the start of the frame: at 60 frames a second, 10 ms of work
        // leaves about 6.7 ms of sleep, and an overlong frame gets none.
        std::this_thread::sleep_until(frameStart +
                                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                          std::chrono::duration<double>(1.0 / options_.frameRate)));
    }
    return !quitRequested_;
}

void Engine::runFrames(std::uint64_t count) {
    for (std::uint64_t i = 0; i < count && !quitRequested_; ++i) frame();
}

void Engine::setApplicationPaused(bool paused) {
    if (paused_ == paused) return;
    paused_ = paused;
    for (const auto& go : std::vector<GameObject*>([this] {
             std::vector<GameObject*> v;
             for (const auto& o : scenes_.objects()) v.push_back(o.get());
             return v;
         }())) {
        if (go->alive()) go->broadcastApplicationPause(paused);
    }
    if (onPauseChanged) onPauseChanged(paused);
    // Restarting the interval keeps the time since the last frame, such as a suspended stretch,
    // out of the next real-clock delta.
    lastFrame_ = std::chrono::steady_clock::now();
}

}  // namespace verdalis
