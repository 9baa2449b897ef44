// Frame-time benchmark of the window: a 1280 × 720 window under a private Xvfb drawing the sixteen-ball table
// with its head-up display while the balls spread as after a full-power break (rolling, so every ball's
// picture is repainted while it moves). Prints frames per second and the mean, median, p99 and worst frame
// times of the frames drawn as fast as they can be (no pacing, no vsync).
//
//   window_frame_bench [frames=600] [width=1280] [height=720]
// SDL_RENDER_DRIVER picks the SDL renderer (default: SDL's choice; "software" for the CPU rasteriser).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/platform/window.h"
#include "engine/render/render_system.h"
#include "engine/render/sdl_renderer.h"
#include "tests/window/test_table.h"
#include "tests/window/xvfb.h"

using namespace verdalis;

int main(int argc, char** argv) {
    int frames = argc > 1 ? std::atoi(argv[1]) : 600;
    int width = argc > 2 ? std::atoi(argv[2]) : 1280;
    int height = argc > 3 ? std::atoi(argv[3]) : 720;
    testing::Xvfb xvfb;
    if (!xvfb.ok()) {
        std::fprintf(stderr, "%s\n", xvfb.error().c_str());
        return 2;
    }
    EngineOptions o;
    o.virtualClock = true;  // the simulated break advances 1/60 s a frame however long a frame takes
    Engine engine(o);
    engine.scenes().registerScene("Bench", [] {});
    engine.scenes().loadScene("Bench");
    engine.scenes().applyPendingLoad();
    WindowOptions w;
    w.vsync = false;
    w.width = width;
    w.height = height;
    Window window(engine, w);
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
        motion[std::size_t(n)].v = n == 0 ? Vec3{speed, 0.1f, 0} : Vec3{std::cos(a) * speed, std::sin(a) * speed, 0};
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
        auto start = std::chrono::steady_clock::now();
        engine.frame();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    double total = 0;
    for (double t : times) total += t;
    auto pct = [&](double p) { return sorted[std::min(sorted.size() - 1, std::size_t(p * double(sorted.size())))]; };
    std::printf("window %dx%d, %d frames, renderer repaints %llu\n", width, height, frames,
                static_cast<unsigned long long>(window.renderer().paints()));
    std::printf("fps %.1f  mean %.2f ms  p50 %.2f ms  p99 %.2f ms  max %.2f ms\n", 1000.0 * frames / total,
                total / frames, pct(0.5), pct(0.99), sorted.back());
    engine.scenes().destroyAll();
    return 0;
}
