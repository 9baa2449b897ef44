// The table as a player first meets it, at a desktop window's size, a wide phone's and a tablet's: `verdalis
// --offline --driver --size WxH` under a private Xvfb. The first frame shows the controls' hint, the hand
// marker beside the cue ball (which stays in sight), pockets with depth (the far wall lit, the middle black)
// and both plates' clock rings whole below the window's top; aimed back across the power slider, nothing of
// the cue shows left of the slider's frame; with the spin selector open, the backdrop dims the screen to its
// edges, top and bottom included.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

#include "engine/render/bitmap.h"
#include "engine/render/pictures/catalog.h"
#include "engine/render/pictures/table_painter.h"
#include "game_window_fixture.h"

namespace verdalis::testing {
namespace {

using Json = nlohmann::json;

class TableControlsWindowTest : public GameWindowTest, public ::testing::WithParamInterface<Size> {
protected:
    TableControlsWindowTest() : GameWindowTest("table") {}

    std::string tag(const std::string& name) const {
        return std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height) + "_" + name;
    }
};

TEST_P(TableControlsWindowTest, AFirstFrameAsAPlayerReadsIt) {
    const int W = GetParam().width, H = GetParam().height;
    GameProcess game(VERDALIS_BINARY, dir / "data", GameProcess::Display::Window,
                     {"--size", std::to_string(W) + "x" + std::to_string(H)});
    ASSERT_TRUE(game.ok());
    game.send({{"cmd", "frames"}, {"n", 20}});
    ScreenMap map = probeScreenMap(game);
    auto pixel = [&](const Bitmap& b, float x, float y) {
        Vec2 s = map.at(x, y);
        return b.at(int(s.x), int(s.y));
    };
    const Color background = Color::hex(0x0d1b2a);

    Bitmap start = screenshot(game, tag("start.png"));
    {
        SCOPED_TRACE("the hand marker beside the cue ball");
        EXPECT_GT(luminance(pixel(start, -2.9f, -0.69f)), 0.6f) << "the cue ball shows";
        // The marker's palm, up and to the right of the ball, clear of it.
        EXPECT_GT(luminance(pixel(start, -2.9f + 0.375f, -0.69f + 0.375f - 0.05f)), 0.8f) << "the hand";
    }
    {
        SCOPED_TRACE("pockets with depth");
        const pictures::TableLayout& L = pictures::tableLayout();
        for (int k = 0; k < 6; ++k) {
            pictures::PocketCut cut(L, k);
            float far = 0.75f * cut.radius;
            Color middle = pixel(start, cut.cx, cut.cy);
            Color farWall = pixel(start, cut.cx + cut.outX * far, cut.cy + cut.outY * far);
            Color nearSide = pixel(start, cut.cx - cut.outX * far * 0.6f, cut.cy - cut.outY * far * 0.6f);
            EXPECT_LT(luminance(middle), 0.03f) << "pocket " << k;
            EXPECT_GT(luminance(farWall), luminance(nearSide) + 0.02f)
                << "pocket " << k << ": the far wall lit";
        }
    }
    {
        SCOPED_TRACE("clock rings whole");
        // The top of the shooter's green ring, just inside its outer edge, and on the screen.
        constexpr float kRingTop = 3.3f + 0.43f - 0.04f;
        EXPECT_GE(map.at(-4.5f, kRingTop + 0.04f).y, 0.0f);
        Color ring = pixel(start, -4.5f, kRingTop);
        EXPECT_GT(ring.g, ring.r + 0.2f) << "Jugador 1's ring is green at its top";
    }

    // Aimed back across the slider (the aim's press also closes the hint).
    ASSERT_FALSE(game.send({{"cmd", "aim"}, {"angle", 0.5f}}).contains("error"));
    ASSERT_FALSE(game.send({{"cmd", "aim"}, {"angle", 0}}).contains("error"));
    game.send({{"cmd", "frames"}, {"n", 6}});
    Bitmap aimed = screenshot(game, tag("aimed.png"));
    {
        SCOPED_TRACE("nothing of the cue left of the slider's frame");
        const float frameLeft = map.at(-6.6f - 0.31f, 0).x;
        float worst = 0;
        for (int x = 0; x < int(frameLeft) - 1; ++x)
            for (float dy = -0.1f; dy <= 0.1f; dy += 0.02f)
                worst = std::max(worst, distance(aimed.at(x, int(map.at(0, -0.69f + dy).y)), background));
        EXPECT_LT(worst, 0.06f);
    }

    // The spin selector open: the backdrop dims everything to the screen's edges.
    Json opened = game.send({{"cmd", "press"}, {"object", "CueSpin"}});
    ASSERT_FALSE(opened.contains("error")) << opened.dump();
    game.send({{"cmd", "frames"}, {"n", 20}});
    Bitmap spin = screenshot(game, tag("spin_open.png"));
    {
        SCOPED_TRACE("the backdrop reaches the top and bottom");
        for (int y : {1, H - 2}) {
            Color c = spin.at(W / 2, y);
            EXPECT_LT(luminance(c), 0.7f * luminance(background)) << "row " << y;
        }
    }
    EXPECT_EQ(game.quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, TableControlsWindowTest,
                         ::testing::Values(Size{1280, 720}, Size{2340, 1080}, Size{1024, 768}),
                         [](const ::testing::TestParamInfo<Size>& param) {
                             return std::to_string(param.param.width) + "x" +
                                    std::to_string(param.param.height);
                         });

}  // namespace
}  // namespace verdalis::testing
