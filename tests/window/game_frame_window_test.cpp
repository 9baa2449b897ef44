// A whole offline frame in the window, and a shot made with real mouse events: `verdalis --offline --driver`
// under a private Xvfb. The frame is played through the driver's table commands to the result banner, whose
// screenshot must show the banner over the table and the potted-ball tray under the plates; the shot is made
// with X pointer events (xdotool) that reach the game through SDL and the platform pump, as a person's do.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/render/bitmap.h"
#include "game_window_fixture.h"
#include "support/shot_plan.h"

namespace verdalis::testing {
namespace {

using Json = nlohmann::json;

bool clothLike(Color c) { return c.g > c.r + 0.15f && c.g > c.b + 0.1f; }

constexpr float kPixelsPerUnit = 1280.0f / 14.2f;  // the match camera at 1280 × 720
using verdalis::testing::toScreen;
Vec2 toScreen(const Json& p) { return toScreen(p[0].get<float>(), p[1].get<float>()); }

class GameFrameWindowTest : public GameWindowTest {
protected:
    GameFrameWindowTest() : GameWindowTest("frame") {}
    long logNext(GameProcess& game) {
        return game.send({{"cmd", "log"}, {"from", 1L << 39}})["next"].get<long>();
    }
};

// Shots at the object balls until one drops and the groups are known (the tray fills), then at the 8,
// until the banner; its screenshot shows the banner and the tray, and the game goes back to "Menu".
TEST_F(GameFrameWindowTest, PlaysAFrameToTheBannerWithTheTrayShowing) {
#if defined(__SANITIZE_ADDRESS__)
    // A sanitized build plays the frame's thousands of physics steps ten times slower; the same frame is
    // played headless, sanitized, by the end-to-end test.
    GTEST_SKIP() << "real-time window frame; played headless under the sanitizers instead";
#endif
    GameProcess game(VERDALIS_BINARY, dir / "data", GameProcess::Display::Window);
    ASSERT_TRUE(game.ok());
    game.send({{"cmd", "frames"}, {"n", 10}});
    long next = logNext(game);
    ASSERT_FALSE(game.send({{"cmd", "aim"}, {"angle", 0}}).contains("error"));
    ASSERT_EQ(game.send({{"cmd", "power"}, {"fraction", 1}})["steps"], 50);
    ASSERT_FALSE(game.send({{"cmd", "wait"},
                            {"for", "log"},
                            {"value", "STOP - Data Sent"},
                            {"from", next},
                            {"max_frames", 3000}})
                     .contains("error"));

    Json state, trayState;
    bool banner = false;
    Bitmap final;
    for (int shot = 0; shot < 40 && !banner; ++shot) {
        game.send({{"cmd", "frames"}, {"n", 30}});
        state = game.send({{"cmd", "table"}});
        ASSERT_EQ(state["scene"], "GameScene") << "the frame left the table before its banner was seen";
        if (state["banner"]["active"].get<bool>()) {
            banner = true;
            final = screenshot(game, "banner.png");
            break;
        }
        bool trayBuilt = !state["tray"].empty();
        if (trayBuilt) trayState = state;
        std::vector<int> targets;
        for (int n = 1; n <= 15; ++n)
            if (trayBuilt ? n == 8 : n != 8) targets.push_back(n);
        const Json& first =
            state["balls"][std::size_t(*std::find_if(targets.begin(), targets.end(), [&](int n) {
                return onTable(state["balls"][std::size_t(n)]) || n == targets.back();
            }))];
        P aimAt = at(first["position"]);
        double power = 0.6;
        if (state["game"]["hasCueInHand"].get<bool>()) {
            if (auto plan = planPot(state, targets)) {
                Json placed = game.send({{"cmd", "hand"}, {"x", plan->first.x}, {"y", plan->first.y}});
                ASSERT_FALSE(placed.contains("error")) << placed.dump();
                aimAt = plan->second;
                power = 0.4;
            }
        }
        next = logNext(game);
        Json aimed = game.send({{"cmd", "aim"}, {"x", aimAt.x}, {"y", aimAt.y}});
        ASSERT_FALSE(aimed.contains("error")) << aimed.dump();
        game.send({{"cmd", "power"}, {"fraction", power}});
        Json waited = game.send({{"cmd", "wait"},
                                 {"for", "log"},
                                 {"value", "STOP - Data Sent"},
                                 {"from", next},
                                 {"max_frames", 3000}});
        if (waited.contains("error")) {
            // The shot ended waiting for a called pocket: press one of the buttons shown.
            for (int n = 1; n <= 6; ++n)
                if (!game.send({{"cmd", "pocket"}, {"n", n}}).contains("error")) break;
        }
    }
    ASSERT_TRUE(banner) << "no banner in 40 shots";
    ASSERT_FALSE(trayState.is_null()) << "the frame ended before the tray was built";
    std::string picture = state["banner"]["picture"];
    EXPECT_TRUE(picture == "youWinBanner" || picture == "youLoseBanner") << picture;
    std::string winner = state["banner"]["winner"];
    EXPECT_TRUE(winner == "Jugador 1" || winner == "Jugador 2") << "one device: the banner names the winner";

    // The banner: 6.4 × 2 units at the table's centre, opaque over the cloth, the winner's name in dark
    // letters on its gold.
    Vec2 c = toScreen(0, 0);
    int halfW = int(2.8f * kPixelsPerUnit), halfH = int(0.8f * kPixelsPerUnit);
    int covered = 0, samples = 0, letters = 0;
    for (int y = int(c.y) - halfH; y <= int(c.y) + halfH; y += 4) {
        for (int x = int(c.x) - halfW; x <= int(c.x) + halfW; x += 4, ++samples) {
            Color p = final.at(x, y);
            covered += clothLike(p) ? 0 : 1;
            letters += luminance(p) < 0.3f ? 1 : 0;
        }
    }
    EXPECT_GT(covered, samples * 95 / 100) << "the banner covers the middle of the table";
    EXPECT_GT(letters, samples / 20) << "the winner's name is drawn";
    EXPECT_LT(letters, samples / 2);
    // Away from the banner the table still shows.
    EXPECT_TRUE(clothLike(final.at(int(toScreen(-4.5f, -2.5f).x), int(toScreen(-4.5f, -2.5f).y))));

    // The tray: every icon still showing has its ball's colour near its centre, the message bubble (which
    // may be up) keeping between the two rows.
    int checked = 0;
    for (const Json& icon : state["tray"]) {
        if (!icon["visible"].get<bool>()) continue;
        std::string name = icon["picture"];
        ASSERT_EQ(name.rfind("ballIcon", 0), 0u) << name;
        int n = std::stoi(name.substr(8));
        int family = n == 8 ? 8 : n > 8 ? n - 8 : n;
        Vec2 s = toScreen(icon["position"]);
        EXPECT_LT(s.y, toScreen(0, 2.6f).y) << "above the table's rail";
        EXPECT_TRUE(trayIconShows(final, s, family, 3)) << name << " at " << s.x << "," << s.y;
        ++checked;
    }
    EXPECT_GE(checked, 3);

    Json menu = game.send({{"cmd", "wait"}, {"for", "scene"}, {"value", "Menu"}, {"max_frames", 900}});
    EXPECT_FALSE(menu.contains("error")) << menu.dump();
    EXPECT_EQ(game.quit(), 0);
}

// Runs xdotool against the display; false when it failed (or is missing).
bool xdotool(const std::string& args) {
    return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// A swipe below the cue ball turns the aim, and pulling the power slider and letting go strikes: X pointer
// events only, turned into SDL events and fed to the game's input by the platform pump.
TEST_F(GameFrameWindowTest, RealMouseSwipeAimsAndTheSliderStrikes) {
    if (!xdotool("version")) GTEST_SKIP() << "xdotool is missing (see scripts/setup.sh)";
    GameProcess game(VERDALIS_BINARY, dir / "data", GameProcess::Display::Window);
    ASSERT_TRUE(game.ok());
    game.send({{"cmd", "frames"}, {"n", 10}});
    // The game's window, found by its process; moves are relative to it.
    std::string window;
    for (int attempt = 0; attempt < 50 && window.empty(); ++attempt) {
        FILE* p = popen(("xdotool search --pid " + std::to_string(game.pid()) + " 2>/dev/null").c_str(), "r");
        char buf[64] = {};
        if (p && std::fgets(buf, sizeof buf, p)) window = std::string(buf, std::strcspn(buf, "\n"));
        if (p) pclose(p);
        if (window.empty()) game.send({{"cmd", "frames"}, {"n", 6}});
    }
    ASSERT_FALSE(window.empty()) << "no window for the game";
    auto move = [&](Vec2 s) {
        return xdotool("mousemove --window " + window + " " + std::to_string(int(s.x)) + " " +
                       std::to_string(int(s.y)));
    };
    auto button = [&](bool down) { return xdotool(down ? "mousedown 1" : "mouseup 1"); };
    auto settle = [&] { game.send({{"cmd", "frames"}, {"n", 4}}); };  // the pump takes the events in

    Json before = game.send({{"cmd", "table"}});
    float angle0 = before["aimAngle"];
    Json cueBall = before["balls"][0]["position"];

    // The swipe: press below the cue ball, drag 200 px to the right in small steps, let go.
    Vec2 s = toScreen(cueBall[0].get<float>(), cueBall[1].get<float>() - 1.2f);
    ASSERT_TRUE(move(s));
    settle();
    ASSERT_TRUE(button(true));
    settle();
    for (int k = 1; k <= 10; ++k) {
        ASSERT_TRUE(move(s + Vec2{20.0f * float(k), 0}));
        settle();
    }
    ASSERT_TRUE(button(false));
    settle();
    Json aimed = game.send({{"cmd", "table"}});
    float turned = std::fabs(aimed["aimAngle"].get<float>() - angle0);
    turned = std::min(turned, 360.0f - turned);
    EXPECT_GT(turned, 1.0f) << "the swipe turned the cue";
    EXPECT_FALSE(aimed["ballsInMovement"].get<bool>()) << "a swipe alone never strikes";

    // How far a swipe turns depends on which frames the cue's rotation samples (it waits on the real clock
    // between samples): 53 or 64 degrees here, and at 64 the break goes straight into a pocket. So the aim is
    // set back to the rack through the driver before the slider strikes.
    Json reaimed = game.send({{"cmd", "aim"}, {"angle", angle0}});
    ASSERT_FALSE(reaimed.contains("error")) << reaimed.dump();

    // The slider: press its handle, pull it down to the end of its groove, let go.
    Json objects = game.send({{"cmd", "objects"}})["objects"];
    auto handle = std::find_if(objects.begin(), objects.end(),
                               [](const Json& o) { return o["name"] == "PowerHandle"; });
    ASSERT_NE(handle, objects.end());
    Vec2 h = toScreen((*handle)["position"]);
    long next = game.send({{"cmd", "log"}, {"from", 1L << 39}})["next"].get<long>();
    ASSERT_TRUE(move(h + Vec2{0, 6}));
    settle();
    ASSERT_TRUE(button(true));
    settle();
    for (int k = 1; k <= 10; ++k) {
        ASSERT_TRUE(move(h + Vec2{0, 6 + 40.0f * float(k)}));
        settle();
    }
    ASSERT_TRUE(button(false));
    Json waited = game.send({{"cmd", "wait"},
                             {"for", "log"},
                             {"value", "STOP - Data Sent"},
                             {"from", next},
                             {"max_frames", 3000}});
    EXPECT_FALSE(waited.contains("error"))
        << "the release struck and the shot ran to its end: " << waited.dump();
    Json after = game.send({{"cmd", "table"}});
    int moved = 0;
    for (int n = 1; n <= 15; ++n) {
        P was = at(before["balls"][std::size_t(n)]["position"]),
          now = at(after["balls"][std::size_t(n)]["position"]);
        moved += std::hypot(was.x - now.x, was.y - now.y) > 0.05 ? 1 : 0;
    }
    EXPECT_GE(moved, 3) << "the cue ball broke the rack";
    EXPECT_EQ(game.quit(), 0);
}

}  // namespace
}  // namespace verdalis::testing
