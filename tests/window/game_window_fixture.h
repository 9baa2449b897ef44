#pragma once
// The fixture of the tests that run the game itself in a window: a private Xvfb (skipped when none can
// start), a data folder of the test's own, and screenshots read back as pixels, each also kept as
// window_screenshots/<prefix>_<name> beside the build for people to look at.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/camera.h"
#include "engine/render/bitmap.h"
#include "engine/render/pictures/ball_painter.h"
#include "pixels.h"
#include "scenes/game_scene.h"
#include "scenes/game_scene_view.h"
#include "support/game_process.h"
#include "xvfb.h"

namespace verdalis::testing {

// Whether the tray icon drawn around screen point `at` shows ball family `family` (1 to 8: a solid's number,
// a stripe's number minus 8, or the 8): some pixel of a 5 × 5 grid `spacing` pixels apart is nearer that
// family's shaded colour than any other family's (and near enough at all).
inline bool trayIconShows(const Bitmap& shot, Vec2 at, int family, int spacing) {
    for (int k = 0; k < 25; ++k) {
        Color p = shot.at(int(at.x) + (k % 5 - 2) * spacing, int(at.y) + (k / 5 - 2) * spacing);
        int best = -1;
        float bestD = 0.5f;
        for (int f = 1; f <= 8; ++f) {
            float d = distance(p, pictures::ballColor(f).scaledRgb(0.86f));
            if (d < bestD) bestD = d, best = f;
        }
        if (best == family) return true;
    }
    return false;
}

// World to screen pixels through the match camera as the window sets it at 1280 × 720.
inline Vec2 matchToScreen(float x, float y);
inline Vec2 toScreen(float x, float y) { return matchToScreen(x, y); }
inline Vec2 matchToScreen(float x, float y) {
    Camera camera;
    camera.screenWidth = 1280;
    camera.screenHeight = 720;
    fitMatchCamera(camera);
    camera.centre = CameraAdjustSize().centreFor(camera);
    return camera.worldToScreen({x, y, 0});
}

// World to screen pixels from a running game's own camera, probed through the driver's pointer: the scale
// along x and y is checked to be one.
struct ScreenMap {
    Vec2 origin;
    float ppu = 1;
    Vec2 at(float x, float y) const { return {origin.x + x * ppu, origin.y - y * ppu}; }
};
inline ScreenMap probeScreenMap(GameProcess& game) {
    auto screenOf = [&](float x, float y) {
        nlohmann::json a =
            game.send({{"cmd", "pointer"}, {"action", "move"}, {"space", "world"}, {"x", x}, {"y", y}});
        EXPECT_TRUE(a.contains("screen")) << a.dump();
        return Vec2{a["screen"][0].get<float>(), a["screen"][1].get<float>()};
    };
    Vec2 o = screenOf(0, 0), right = screenOf(4, 0), up = screenOf(0, 2);
    EXPECT_NEAR((o.y - up.y) / 2, (right.x - o.x) / 4, 0.5f) << "one scale across and up";
    return {o, (right.x - o.x) / 4};
}

class GameWindowTest : public ::testing::Test {
protected:
    explicit GameWindowTest(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override {
        xvfb = std::make_unique<Xvfb>();
        if (!xvfb->ok()) GTEST_SKIP() << xvfb->error();
        dir = std::filesystem::temp_directory_path() /
              ("verdalis_" + prefix_ + "_window_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    // The PNG `name` the game wrote into the data folder, read back (and kept for people to look at).
    Bitmap load(const std::string& name) {
        std::string error;
        Bitmap b = Bitmap::loadPng((dir / name).string(), error);
        EXPECT_FALSE(b.empty()) << error;
        std::filesystem::create_directories("window_screenshots");
        std::filesystem::copy_file(dir / name,
                                   std::filesystem::path("window_screenshots") / (prefix_ + "_" + name),
                                   std::filesystem::copy_options::overwrite_existing);
        return b;
    }
    // Asks the running game for a screenshot and reads it back.
    Bitmap screenshot(GameProcess& game, const std::string& name) {
        nlohmann::json answer = game.send({{"cmd", "screenshot"}, {"path", (dir / name).string()}});
        EXPECT_FALSE(answer.contains("error")) << answer.dump();
        return load(name);
    }

    std::unique_ptr<Xvfb> xvfb;
    std::filesystem::path dir;

private:
    std::string prefix_;
};

}  // namespace verdalis::testing
