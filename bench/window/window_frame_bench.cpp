// Frame-time benchmark of the window: a 1280 × 720 window under a private Xvfb drawing the match scene
// ("GameScene" with its view, offline, table 0) from a full-power break until `frames` frames later: physics,
// rules, rolling balls repainted, guide lines, head-up display. With "table" instead of "game" it draws the
// window tests' sixteen-ball table with scripted spreading balls (no physics, no rules). Prints frames per
// second and the mean, median, p99 and worst frame times of frames drawn as fast as they can be (no pacing,
// no vsync).
// "idle" opens the match scene and leaves it still (the player aiming, nothing moving): it prints the CPU
// time the game process spends a frame and what that is of one core at 60 frames a second, with how many
// frames reached the screen. "shrink" opens the match at 1280 × 720, shrinks the window to the given size
// and times the frames after the shrink while the break runs.
//
//   window_frame_bench [game|table|idle|shrink] [frames=600] [width=1280] [height=720]
// SDL_RENDER_DRIVER picks the SDL renderer (default: SDL's choice; "software" for the CPU rasteriser).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sys/resource.h>

#include <string>

#include "engine/driver.h"
#include "engine/physics/physics_system.h"
#include "engine/platform/window.h"
#include "engine/render/render_system.h"
#include "engine/render/sdl_renderer.h"
#include "match/game_manager.h"
#include "scenes/game_scene_driver.h"
#include "scenes/game_scene_view.h"
#include "scenes/scene_catalog.h"
#include "tests/window/test_table.h"
#include "tests/window/xvfb.h"

using namespace verdalis;

namespace {

void report(const char* what, int width, int height, const std::vector<double>& times, std::uint64_t paints) {
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    double total = 0;
    for (double t : times) total += t;
    auto pct = [&](double p) {
        return sorted[std::min(sorted.size() - 1, std::size_t(p * double(sorted.size())))];
    };
    std::printf("%s, window %dx%d, %zu frames, pictures painted %llu\n", what, width, height, times.size(),
                static_cast<unsigned long long>(paints));
    std::printf("fps %.1f  mean %.2f ms  p50 %.2f ms  p99 %.2f ms  max %.2f ms\n",
                1000.0 * double(times.size()) / total, total / double(times.size()), pct(0.5), pct(0.99),
                sorted.back());
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double timed(Engine& engine) {
    auto start = std::chrono::steady_clock::now();
    engine.frame();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "game";
    int frames = argc > 2 ? std::atoi(argv[2]) : 600;
    int width = argc > 3 ? std::atoi(argv[3]) : 1280;
    int height = argc > 4 ? std::atoi(argv[4]) : 720;
    testing::Xvfb xvfb;
    if (!xvfb.ok()) {
        std::fprintf(stderr, "%s\n", xvfb.error().c_str());
        return 2;
    }
    EngineOptions o;
    o.virtualClock = true;  // the simulated break advances 1/60 s a frame however long a frame takes
    PhysicsSystem physics;  // outlives the engine's colliders
    Engine engine(o);
    engine.addSystem(physics);
    engine.scenes().registerScene("Bench", [] {});
    engine.scenes().loadScene("Bench");
    engine.scenes().applyPendingLoad();
    WindowOptions w;
    w.vsync = false;
    w.width = mode == "shrink" ? 1280 : width;
    w.height = mode == "shrink" ? 720 : height;
    Window window(engine, w);
    if (mode == "game" || mode == "idle" || mode == "shrink") {
        GameSceneView view(engine);
        registerGameScenes(engine.scenes());
        GameManager& gm = GameManager::Instance();
        gm.tableNumber = 0;
        gm.offlineMode = true;
        gm.roomOwner = true;
        engine.scenes().loadScene("GameScene");
        engine.scenes().applyPendingLoad();
        Driver driver(engine);
        addGameSceneCommands(driver);
        driver.handleLine(R"({"cmd":"frames","n":30})");  // pictures painted, rack settled
        if (mode == "idle") {
            // Past the turn's first seconds (the opening bubble and sounds), then a still table.
            driver.handleLine(R"({"cmd":"frames","n":600})");
            std::uint64_t shownBefore = window.renderSystem().framesPresented();
            std::uint64_t paintsBefore = window.renderer().paints();
            double cpu0 = cpuSeconds();
            auto wall0 = std::chrono::steady_clock::now();
            for (int f = 0; f < frames; ++f) engine.frame();
            double cpu = cpuSeconds() - cpu0;
            double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
            std::uint64_t shown = window.renderSystem().framesPresented() - shownBefore;
            std::printf(
                "GameScene idle, window %dx%d, %d frames (%llu reached the screen, %llu pictures painted), "
                "wall %.3f s\n",
                width, height, frames, static_cast<unsigned long long>(shown),
                static_cast<unsigned long long>(window.renderer().paints() - paintsBefore), wall);
            std::printf("CPU %.3f ms a frame = %.1f %% of one core at 60 fps\n", 1000.0 * cpu / frames,
                        100.0 * 60.0 * cpu / frames);
            engine.scenes().destroyAll();
            return 0;
        }
        if (mode == "shrink") {
            window.resize(width, height);
            driver.handleLine(R"({"cmd":"frames","n":2})");
        }
        std::string answer = driver.handleLine(R"({"cmd":"power","fraction":1})");
        if (answer.find("error") != std::string::npos) {
            std::fprintf(stderr, "break failed: %s\n", answer.c_str());
            return 1;
        }
        std::vector<double> times;
        for (int f = 0; f < frames; ++f) times.push_back(timed(engine));
        report(mode == "shrink" ? "GameScene full-power break after shrinking from 1280x720"
                                : "GameScene full-power break",
               width, height, times, window.renderer().paints());
        engine.scenes().destroyAll();
        return 0;
    }
    testing::TestTable table = testing::buildTestTable(engine);
    const auto& L = pictures::tableLayout();

    // A break: the cue ball drives into the rack, the rack spreads; speeds decay as on cloth.
    struct Motion {
        Vec3 v;
        Quat q;
    };
    std::vector<Motion> motion(16);
    for (int n = 0; n < 16; ++n) {
        float a = float(n) * 2.399963f;  // golden angle: spread directions
        float speed = n == 0 ? 3.0f : 2.0f + float(n % 5) * 0.6f;
        motion[std::size_t(n)].v =
            n == 0 ? Vec3{speed, 0.1f, 0} : Vec3{std::cos(a) * speed, std::sin(a) * speed, 0};
    }
    std::vector<double> times;
    times.reserve(std::size_t(frames));
    const float dt = 1.0f / 60.0f, r = testing::kBallRadius;
    for (int f = 0; f < frames; ++f) {
        for (int n = 0; n < 16; ++n) {
            Motion& m = motion[std::size_t(n)];
            Transform& t = table.balls[std::size_t(n)]->transform();
            Vec3 p = t.position() + m.v * dt;
            if (p.x < L.bedLeft + r || p.x > L.bedRight - r) m.v.x = -m.v.x * 0.8f;
            if (p.y < L.bedBottom + r || p.y > L.bedTop - r) m.v.y = -m.v.y * 0.8f;
            p.x = std::clamp(p.x, L.bedLeft + r, L.bedRight - r);
            p.y = std::clamp(p.y, L.bedBottom + r, L.bedTop - r);
            // Rolling: turn about the axis perpendicular to the motion, by distance ÷ radius.
            float speed = m.v.magnitude();
            if (speed > 1e-4f) {
                Vec3 axis = Vec3{0, 0, -1}.cross(m.v).normalized();
                t.setRotation(Quat::axisAngle(axis, speed * dt / r) * t.rotation());
            }
            testing::setBall(table, n, p);
            m.v *= std::pow(0.6f, dt);
        }
        times.push_back(timed(engine));
    }
    report("test table, scripted break", width, height, times, window.renderer().paints());
    engine.scenes().destroyAll();
    return 0;
}
