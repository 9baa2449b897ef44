// The head-up display as the players see it, at a desktop window's size and a wide phone's: `verdalis
// --offline --driver --size WxH` under a private Xvfb, played through the driver's table commands. Whose turn
// it is shows on the plates (the shooter's gold-rimmed and bright, the other's faint), and once Jugador 2
// pots first each group's row of the tray lies under the plate of the player who owns it, the groups message
// keeping off the table.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "engine/render/bitmap.h"
#include "game_window_fixture.h"
#include "support/shot_plan.h"

namespace verdalis::testing {
namespace {

using Json = nlohmann::json;

// The plate's rim (0xffd54f): warm, green close to red, far more red than blue.
bool plateGold(Color c) { return c.r > 0.6f && c.r - c.b > 0.35f && c.g > 0.7f * c.r; }

// The plates and avatars in world units (the scene's layout).
constexpr float kPlateX = 3.35f, kPlateY = 3.3f, kPlateHalfW = 1.6f, kPlateHalfH = 0.36f, kRim = 0.05f;

class HudWindowTest : public GameWindowTest, public ::testing::WithParamInterface<Size> {
protected:
    HudWindowTest() : GameWindowTest("hud") {}

    ScreenMap probe(GameProcess& game) { return probeScreenMap(game); }
    std::vector<std::string> sizeArguments() const {
        return {"--size", std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height)};
    }
    // Lets the scene come up, then maps world to screen.
    ScreenMap settle(GameProcess& game) {
        EXPECT_FALSE(game.send({{"cmd", "frames"}, {"n", 30}}).contains("error"));
        return probe(game);
    }
    std::string tag(const std::string& name) const {
        return std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height) + "_" + name;
    }
    long logNext(GameProcess& game) {
        return game.send({{"cmd", "log"}, {"from", 1L << 39}})["next"].get<long>();
    }
    bool waitLog(GameProcess& game, const std::string& line, long from, int maxFrames) {
        return !game.send({{"cmd", "wait"},
                           {"for", "log"},
                           {"value", line},
                           {"from", from},
                           {"max_frames", maxFrames}})
                    .contains("error");
    }

    // The share of gold pixels along the plate's lower edge, on the side away from its avatar (its upper
    // edge is at the top of a 16:9 screen).
    static float rimGold(const Bitmap& b, const ScreenMap& m, int plate) {
        float cx = plate == 1 ? -kPlateX : kPlateX, towardCentre = plate == 1 ? 1.0f : -1.0f;
        int n = 0, hits = 0;
        for (float t = -0.4f; t <= 1.2f; t += 0.02f, ++n) {
            Vec2 s = m.at(cx + towardCentre * t, kPlateY - kPlateHalfH - kRim * 0.5f);
            hits += plateGold(b.at(int(s.x), int(s.y))) ? 1 : 0;
        }
        return float(hits) / float(n);
    }
    // The brightest pixel of the plate's name.
    static float nameBrightness(const Bitmap& b, const ScreenMap& m, int plate) {
        float cx = plate == 1 ? -kPlateX : kPlateX;
        float best = 0;
        for (float x = cx - 0.6f; x <= cx + 0.6f; x += 0.01f)
            for (float y = kPlateY - 0.12f; y <= kPlateY + 0.12f; y += 0.01f) {
                Vec2 s = m.at(x, y);
                best = std::max(best, luminance(b.at(int(s.x), int(s.y))));
            }
        return best;
    }
    void expectTurnOn(const Bitmap& b, const ScreenMap& m, int shooter) {
        int other = 3 - shooter;
        EXPECT_GT(rimGold(b, m, shooter), 0.6f) << "Jugador " << shooter << "'s plate is rimmed in gold";
        EXPECT_LT(rimGold(b, m, other), 0.02f) << "Jugador " << other << "'s plate has no rim";
        EXPECT_GT(nameBrightness(b, m, shooter), 0.85f) << "Jugador " << shooter << "'s name is bright";
        EXPECT_LT(nameBrightness(b, m, other), 0.6f) << "Jugador " << other << "'s name is dimmed";
    }
};

TEST_P(HudWindowTest, PlatesShowWhoseTurnAndEachTrayRowLiesUnderItsOwner) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "real-time window frames; too slow to read the groups message's three seconds sanitized";
#endif
    const Size size = GetParam();
    GameProcess game(VERDALIS_BINARY, dir / "data", GameProcess::Display::Window, sizeArguments());
    ASSERT_TRUE(game.ok());
    ScreenMap map = settle(game);

    Bitmap start = screenshot(game, tag("jugador1.png"));
    ASSERT_EQ(start.width(), size.width);
    ASSERT_EQ(start.height(), size.height);
    {
        SCOPED_TRACE("Jugador 1 breaks");
        expectTurnOn(start, map, 1);
    }

    // Too soft to reach the rack: an invalid break, and Jugador 2 takes the table.
    long next = logNext(game);
    ASSERT_FALSE(game.send({{"cmd", "aim"}, {"angle", 0}}).contains("error"));
    ASSERT_TRUE(game.send({{"cmd", "power"}, {"fraction", 0.1}})["shot"].get<bool>());
    ASSERT_TRUE(waitLog(game, "STOP - Data Sent", next, 3000));
    game.send({{"cmd", "frames"}, {"n", 30}});
    Bitmap second = screenshot(game, tag("jugador2.png"));
    {
        SCOPED_TRACE("Jugador 2 at the table");
        expectTurnOn(second, map, 2);
    }

    // Jugador 2 breaks, then pots with the cue ball in hand; Jugador 1 passes back by touching nothing,
    // until Jugador 2 has potted the frame's first ball.
    Json state;
    Bitmap groups;
    int firstPotBy = 0;
    for (int shot = 0; shot < 12 && firstPotBy == 0; ++shot) {
        state = game.send({{"cmd", "table"}});
        ASSERT_EQ(state["scene"], "GameScene");
        ASSERT_FALSE(state["banner"]["active"].get<bool>()) << "the frame ended before Jugador 2 potted";
        ASSERT_TRUE(state["tray"].empty()) << "Jugador 1 potted first";
        int turn = state["game"]["offlinePlayerTurn"].get<int>();
        bool inHand = state["game"]["hasCueInHand"].get<bool>();
        next = logNext(game);
        if (turn == 1) {
            // A soft shot into the left cushion from its corner, touching no ball.
            if (inHand) game.send({{"cmd", "hand"}, {"x", -4.9}, {"y", 1.6}});
            ASSERT_FALSE(game.send({{"cmd", "aim"}, {"angle", 180}}).contains("error"));
            game.send({{"cmd", "power"}, {"fraction", 0.06}});
        } else if (!state["game"]["ballsStriked"].get<bool>()) {
            ASSERT_FALSE(game.send({{"cmd", "aim"}, {"angle", 0}}).contains("error"));
            game.send({{"cmd", "power"}, {"fraction", 0.8}});
        } else {
            std::vector<int> targets;
            for (int n = 1; n <= 15; ++n)
                if (n != 8) targets.push_back(n);
            P aimAt = at(state["balls"][1]["position"]);
            for (int n : targets)
                if (onTable(state["balls"][std::size_t(n)])) {
                    aimAt = at(state["balls"][std::size_t(n)]["position"]);
                    break;
                }
            if (auto plan = inHand ? planPot(state, targets) : std::nullopt) {
                P spot = plan->first;
                game.send({{"cmd", "hand"}, {"x", spot.x}, {"y", spot.y}});
                aimAt = plan->second;
            }
            ASSERT_FALSE(game.send({{"cmd", "aim"}, {"x", aimAt.x}, {"y", aimAt.y}}).contains("error"));
            game.send({{"cmd", "power"}, {"fraction", 0.4}});
        }
        // Watch the shot: the tray is built the moment the first ball drops.
        for (int look = 0; look < 300; ++look) {
            game.send({{"cmd", "frames"}, {"n", 6}});
            if (!game.send({{"cmd", "table"}})["tray"].empty()) {
                firstPotBy = turn;
                // The groups message is up for about 2.4 s once it has popped in.
                game.send({{"cmd", "frames"}, {"n", 40}});
                groups = screenshot(game, tag("groups.png"));
                break;
            }
            Json log = game.send({{"cmd", "log"}, {"from", next}});
            bool ended = false;
            for (const Json& line : log["lines"])
                ended = ended || line.get<std::string>().find("STOP - Data Sent") != std::string::npos;
            if (ended) break;
        }
        ASSERT_TRUE(waitLog(game, "STOP - Data Sent", next, 3000));
        game.send({{"cmd", "frames"}, {"n", 20}});
    }
    ASSERT_EQ(firstPotBy, 2) << "Jugador 2 potted no ball in 12 shots";
    state = game.send({{"cmd", "table"}});
    ASSERT_FALSE(state["tray"].empty());

    // The groups message ("Rayadas", Jugador 2's group) shows between the plates, above the table: its white
    // letters are there, and the top middle pocket stays open to see.
    int letters = 0;
    for (float x = -1.1f; x <= 1.1f; x += 0.01f)
        for (float y = kPlateY - 0.2f; y <= kPlateY + 0.2f; y += 0.02f) {
            Vec2 s = map.at(x, y);
            letters += luminance(groups.at(int(s.x), int(s.y))) > 0.85f ? 1 : 0;
        }
    EXPECT_GT(letters, 60) << "the groups message is shown between the plates";
    const Json& topMiddle = state["pockets"][1];
    Vec2 hole = map.at(topMiddle[0].get<float>(), topMiddle[1].get<float>());
    int dark = 0, samples = 0;
    for (int dy = -6; dy <= 6; dy += 2)
        for (int dx = -6; dx <= 6; dx += 2, ++samples)
            dark += luminance(groups.at(int(hole.x) + dx, int(hole.y) + dy)) < 0.12f ? 1 : 0;
    EXPECT_GT(dark, samples * 3 / 4) << "the top middle pocket is not covered";

    // The tray, on the screen once the message has gone: every icon still showing is drawn in its ball's
    // colour, the solids (Jugador 1's) on the left under plate 1, the stripes on the right under plate 2.
    game.send({{"cmd", "frames"}, {"n", 60}});
    state = game.send({{"cmd", "table"}});
    Bitmap tray = screenshot(game, tag("tray.png"));
    {
        SCOPED_TRACE("after the first pot");
        expectTurnOn(tray, map, state["game"]["offlinePlayerTurn"].get<int>());
    }
    int solidsLeft = 0, stripesRight = 0;
    for (const Json& icon : state["tray"]) {
        if (!icon["visible"].get<bool>()) continue;
        std::string name = icon["picture"];
        int n = std::stoi(name.substr(8));
        int family = n > 8 ? n - 8 : n;
        Vec2 s = map.at(icon["position"][0].get<float>(), icon["position"][1].get<float>());
        EXPECT_TRUE(trayIconShows(tray, s, family, 2)) << name << " drawn at " << s.x << "," << s.y;
        bool underPlate1 = std::fabs(s.x - map.at(-kPlateX, 0).x) < 2.0f * map.ppu;
        bool underPlate2 = std::fabs(s.x - map.at(kPlateX, 0).x) < 2.0f * map.ppu;
        if (n < 8) {
            EXPECT_TRUE(underPlate1) << name << " is Jugador 1's";
            solidsLeft += underPlate1 ? 1 : 0;
        } else {
            EXPECT_TRUE(underPlate2) << name << " is Jugador 2's";
            stripesRight += underPlate2 ? 1 : 0;
        }
    }
    EXPECT_GE(solidsLeft, 5);
    EXPECT_GE(stripesRight, 5);
    EXPECT_EQ(game.quit(), 0);
}

// The cue lying over the head-up display stays under it: aimed rightwards from the head spot it runs left
// across the power slider, aimed down and left it runs up under Jugador 2's plate. Where the cue crosses a
// panel the panel's own pixels show, as they do beside the cue; just off the panel the cue is plainly there.
// Both plates show whole, the gold rim's top edge too.
TEST_P(HudWindowTest, TheCueStaysUnderTheSliderAndThePlates) {
    GameProcess game(VERDALIS_BINARY, dir / "data", GameProcess::Display::Window, sizeArguments());
    ASSERT_TRUE(game.ok());
    ScreenMap map = settle(game);
    const Color background = Color::hex(0x0d1b2a);
    constexpr float kBallX = -2.9f, kBallY = -0.69f, kCueHalfWidth = 0.1f;
    // The largest colour difference from `reference` across the cue's width at (x, y), the cue running
    // along `angle` degrees.
    auto acrossCue = [&](const Bitmap& b, float x, float y, float angle, Color reference) {
        float nx = -std::sin(angle * kDeg2Rad), ny = std::cos(angle * kDeg2Rad), worst = 0;
        for (float t = -kCueHalfWidth; t <= kCueHalfWidth; t += 0.01f) {
            Vec2 s = map.at(x + nx * t, y + ny * t);
            worst = std::max(worst, distance(b.at(int(s.x), int(s.y)), reference));
        }
        return worst;
    };
    auto pixel = [&](const Bitmap& b, float x, float y) {
        Vec2 s = map.at(x, y);
        return b.at(int(s.x), int(s.y));
    };

    ASSERT_FALSE(game.send({{"cmd", "aim"}, {"angle", 0}}).contains("error"));
    game.send({{"cmd", "frames"}, {"n", 10}});
    Bitmap slider = screenshot(game, tag("cue_over_slider.png"));
    {
        SCOPED_TRACE("the cue across the power slider");
        // Between the slider and the table the cue shows; on the slider's track, left of its groove, the
        // track looks the same on the cue's line as a little above and below it.
        EXPECT_GT(acrossCue(slider, -6.17f, kBallY, 0, background), 0.5f) << "the cue runs past the slider";
        for (float x : {-6.84f, -6.76f}) {
            Color track = pixel(slider, x, kBallY + 0.5f);
            EXPECT_LT(distance(track, pixel(slider, x, kBallY - 0.5f)), 0.06f) << "the track is even";
            EXPECT_LT(acrossCue(slider, x, kBallY, 0, track), 0.08f) << "the track hides the cue at x " << x;
        }
    }

    // Up and right under the left end of Jugador 2's plate, left of its name.
    constexpr float kAngle = 38.6f;
    ASSERT_FALSE(game.send({{"cmd", "aim"}, {"angle", 180 + kAngle}}).contains("error"));
    game.send({{"cmd", "frames"}, {"n", 10}});
    Bitmap plate = screenshot(game, tag("cue_under_plate.png"));
    auto onCue = [&](float y) { return kBallX + (y - kBallY) / std::tan(kAngle * kDeg2Rad); };
    // The pixels 0.2 units to either side of the cue at height y.
    auto beside = [&](float y, float side) {
        return pixel(plate, onCue(y) - side * 0.2f * std::sin(kAngle * kDeg2Rad),
                     y + side * 0.2f * std::cos(kAngle * kDeg2Rad));
    };
    {
        SCOPED_TRACE("the cue under Jugador 2's plate");
        EXPECT_GT(acrossCue(plate, onCue(2.3f), 2.3f, kAngle, beside(2.3f, 1)), 0.5f)
            << "the cue runs over the top rail towards the plate";
        // The plate's rounded left end, left of its name, which the cue's line crosses: all of it in the
        // plate's own colour (taken below the name, well away from the cue).
        constexpr float kCapX = kPlateX - kPlateHalfW + kPlateHalfH, kCapRadius = 0.3f;
        ASSERT_LT(std::fabs(onCue(kPlateY) - kCapX), 0.1f) << "the cue's line crosses the plate's end";
        Color own = pixel(plate, kPlateX - 0.3f, kPlateY - 0.28f);
        float worst = 0;
        for (float x = kCapX - kCapRadius; x <= kCapX + 0.04f; x += 0.01f)
            for (float y = kPlateY - kCapRadius; y <= kPlateY + kCapRadius; y += 0.01f)
                if (std::hypot(x - kCapX, y - kPlateY) < kCapRadius)
                    worst = std::max(worst, distance(pixel(plate, x, y), own));
        EXPECT_LT(worst, 0.08f) << "the plate hides the cue";
    }
    // Nothing of the plates is cut off by the top of the window: the shooter's rim shows along its top edge.
    int rimTop = 0, n = 0;
    for (float t = -0.4f; t <= 1.2f; t += 0.02f, ++n)
        rimTop += plateGold(pixel(plate, -kPlateX + t, kPlateY + kPlateHalfH + kRim * 0.5f)) ? 1 : 0;
    EXPECT_GT(rimTop, n * 6 / 10) << "Jugador 1's gold rim shows along the plate's top";
    EXPECT_GE(map.at(0, kPlateY + kPlateHalfH + kRim).y, 0.0f);
    EXPECT_EQ(game.quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, HudWindowTest,
                         ::testing::Values(Size{1280, 720}, Size{2340, 1080}, Size{1024, 768}),
                         [](const ::testing::TestParamInfo<Size>& param) {
                             return std::to_string(param.param.width) + "x" +
                                    std::to_string(param.param.height);
                         });

}  // namespace
}  // namespace verdalis::testing
