// Scene: "GameScene" headless during a full-power break. Each iteration loads the offline match scene,
// strikes from the head spot at full power through the driver (aim 0 degrees, slider pulled to the end),
// then times every frame until the shot has come to rest and been judged. Reported per frame: p50 and p99
// (and the worst) of the wall-clock time of Engine::frame, in microseconds. Goal: p99 within 10 % of a
// 60 fps frame (1.7 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/physics/physics_system.h"
#include "match/game_manager.h"
#include "match/lock_z_position_state.h"
#include "scenes/game_scene_driver.h"
#include "scenes/scene_catalog.h"

namespace {

using namespace verdalis;

void BM_GameSceneBreakFrame(benchmark::State& state) {
    Log::setStderr(false);
    std::vector<double> frameMicros;
    long framesPerBreak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        GameManager& gm = GameManager::Instance();
        gm.resetAllData();
        gm.iWon = gm.iLost = false;
        gm.tableNumber = 0;
        gm.offlineMode = true;
        gm.roomOwner = true;
        auto physics = std::make_unique<PhysicsSystem>();
        auto engine = std::make_unique<Engine>();
        engine->addSystem(*physics);
        registerGameScenes(engine->scenes());
        Driver driver(*engine);
        addGameSceneCommands(driver);
        engine->scenes().loadScene("GameScene");
        engine->scenes().applyPendingLoad();
        engine->runFrames(3);
        driver.handleLine(R"({"cmd":"aim","angle":0})");
        std::size_t from = Log::count();
        driver.handleLine(R"({"cmd":"power","fraction":1})");
        state.ResumeTiming();
        long frames = 0;
        while (frames < 60 * 60 && !Log::containsSince(from, "STOP - Data Sent")) {
            auto t0 = std::chrono::steady_clock::now();
            engine->frame();
            auto t1 = std::chrono::steady_clock::now();
            frameMicros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            ++frames;
        }
        framesPerBreak = frames;
        state.PauseTiming();
        engine.reset();
        physics.reset();
        Log::clearCapture();
        state.ResumeTiming();
    }
    std::sort(frameMicros.begin(), frameMicros.end());
    auto pct = [&](double p) {
        if (frameMicros.empty()) return 0.0;
        std::size_t i =
            std::min(frameMicros.size() - 1, std::size_t(p * double(frameMicros.size() - 1) + 0.5));
        return frameMicros[i];
    };
    state.counters["p50_us"] = pct(0.50);
    state.counters["p99_us"] = pct(0.99);
    state.counters["max_us"] = frameMicros.empty() ? 0.0 : frameMicros.back();
    state.counters["frames_per_break"] = double(framesPerBreak);
}
BENCHMARK(BM_GameSceneBreakFrame)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
