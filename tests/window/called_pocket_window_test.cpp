// The called pocket as a player sees it: `verdalis --offline --driver` in its window under a private Xvfb,
// with every pot to be called. After a soft break that leaves the rack where it is, the next turn asks: each
// of the six pockets shows its gold button; after a press only the named pocket keeps a (green) marker.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>

#include "base/math.h"
#include "engine/render/bitmap.h"
#include "game_window_fixture.h"

namespace verdalis::testing {
namespace {

using Json = nlohmann::json;

// The button's gold ring and glow (0xffd54f, at any alpha of its pulse over the rail or the pocket's hole):
// a warm colour, green close to red, far more red than blue. The rail's wood is darker or greyer, the cloth
// green, the hole black, the message bubble white.
bool buttonGold(Color c) { return c.r > 0.5f && c.r - c.b > 0.35f && c.g > 0.75f * c.r; }
// The called marker's bright green ring (0x34c759); the cloth's green is far darker.
bool markerGreen(Color c) { return c.g > 0.6f && c.g > c.r + 0.3f && c.g > c.b + 0.2f; }

constexpr int kReachPx = 45;  // the button, pulsing up to 1.1 of its 0.95 world units, reaches about 47 px

int countAround(const Bitmap& b, Vec2 centre, bool (*kind)(Color)) {
    int n = 0;
    for (int dy = -kReachPx; dy <= kReachPx; ++dy)
        for (int dx = -kReachPx; dx <= kReachPx; ++dx) {
            if (dx * dx + dy * dy > kReachPx * kReachPx) continue;
            int x = int(centre.x) + dx, y = int(centre.y) + dy;
            if (x < 0 || y < 0 || x >= b.width() || y >= b.height()) continue;
            if (kind(b.at(x, y))) ++n;
        }
    return n;
}

class CalledPocketWindowTest : public GameWindowTest {
protected:
    CalledPocketWindowTest() : GameWindowTest("pocket") {}
};

TEST_F(CalledPocketWindowTest, SixButtonsWhileAskingThenOnlyTheCalledMarker) {
    GameProcess game(VERDALIS_BINARY, dir, GameProcess::Display::Window);
    ASSERT_TRUE(game.ok());
    ASSERT_FALSE(game.send({{"cmd", "frames"}, {"n", 30}}).contains("error"));
    Json table = game.send({{"cmd", "table"}});
    ASSERT_EQ(table["pockets"].size(), 6u) << table.dump();
    // Each pocket's centre on the screen, from the window's own camera.
    std::array<Vec2, 6> pocket{};
    for (std::size_t i = 0; i < 6; ++i) {
        const Json& p = table["pockets"][i];
        Json at =
            game.send({{"cmd", "pointer"}, {"action", "move"}, {"space", "world"}, {"x", p[0]}, {"y", p[1]}});
        ASSERT_TRUE(at.contains("screen")) << at.dump();
        pocket[i] = {at["screen"][0].get<float>(), at["screen"][1].get<float>()};
    }
    Bitmap before = screenshot(game, "before.png");
    ASSERT_EQ(before.width(), 1280);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_LE(countAround(before, pocket[i], buttonGold), 10)
            << "pocket " << i + 1 << " shows gold before any ask";

    ASSERT_EQ(game.send({{"cmd", "rules"}, {"callPocketAll", true}})["callPocketAll"], true);
    long from = game.send({{"cmd", "log"}})["next"].get<long>();
    ASSERT_FALSE(game.send({{"cmd", "aim"}, {"angle", 0}}).contains("error"));
    // Too soft to reach the rack: an invalid break, Jugador 2 takes the table and must name a pocket.
    ASSERT_TRUE(game.send({{"cmd", "power"}, {"fraction", 0.1}})["shot"].get<bool>());
    ASSERT_FALSE(game.send({{"cmd", "wait"},
                            {"for", "log"},
                            {"value", "STOP - Data Sent"},
                            {"from", from},
                            {"max_frames", 3000}})
                     .contains("error"));
    bool asking = false;
    for (int i = 0; i < 60 && !asking; ++i) {
        game.send({{"cmd", "frames"}, {"n", 5}});
        asking = !game.send({{"cmd", "table"}})["game"]["calledPocket"].get<bool>();
    }
    ASSERT_TRUE(asking);
    game.send({{"cmd", "frames"}, {"n", 10}});
    Bitmap ask = screenshot(game, "asking.png");
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_GE(countAround(ask, pocket[i], buttonGold), 150) << "pocket " << i + 1 << " shows no button";

    constexpr int kCalled = 5;  // bottom middle
    ASSERT_EQ(game.send({{"cmd", "pocket"}, {"n", kCalled}})["calledPocketID"], kCalled);
    game.send({{"cmd", "frames"}, {"n", 40}});
    Bitmap called = screenshot(game, "called.png");
    for (std::size_t i = 0; i < 6; ++i) {
        bool isCalled = int(i) + 1 == kCalled;
        EXPECT_LE(countAround(called, pocket[i], buttonGold), 10)
            << "pocket " << i + 1 << " still shows its button";
        if (isCalled) {
            EXPECT_GE(countAround(called, pocket[i], markerGreen), 150) << "the called pocket's marker";
        } else {
            EXPECT_LE(countAround(called, pocket[i], markerGreen), 10)
                << "pocket " << i + 1 << " shows a marker";
        }
    }
    EXPECT_EQ(game.quit(), 0);
}

}  // namespace
}  // namespace verdalis::testing
