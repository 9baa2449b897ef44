// The engine loop under a scene-sized load: 1,000 objects whose component updates every frame and 100
// routines that keep waiting (game seconds, next frame, conditions). One iteration is one frame, so the
// reported time is the time per frame.

#include <benchmark/benchmark.h>

#include <memory>

#include "engine/component.h"
#include "engine/engine.h"
#include "engine/game_object.h"

namespace verdalis {
namespace {

class Spinner : public Component {
public:
    void update() override {
        Vec3 p = transform().position();
        transform().setPosition({p.x + 0.001f, p.y, p.z});
    }
    void fixedUpdate() override { ++steps; }
    int steps = 0;
};

class Waiter : public Component {
public:
    int rounds = 0;
    bool flag = false;
    Routine loop() {
        for (;;) {
            co_await seconds(0.05f);
            co_await nextFrame();
            flag = !flag;
            co_await waitWhile([this] { return flag && rounds % 2 == 0; });
            ++rounds;
        }
    }
    void start() override { startRoutine(loop()); }
};

void BM_EngineFrame(benchmark::State& state) {
    const int objects = int(state.range(0));
    const int routines = int(state.range(1));
    Engine engine;
    engine.scenes().registerScene("Bench", [&] {
        for (int i = 0; i < objects; ++i) {
            auto& go = GameObject::create("obj" + std::to_string(i));
            go.addComponent<Spinner>();
            if (i < routines) go.addComponent<Waiter>();
        }
    });
    engine.scenes().loadScene("Bench");
    engine.scenes().applyPendingLoad();
    engine.runFrames(10);
    for (auto _ : state) {
        engine.frame();
    }
}
BENCHMARK(BM_EngineFrame)->Args({1000, 100})->Args({100, 10})->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace verdalis

BENCHMARK_MAIN();
