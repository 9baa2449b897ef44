// The menu's tables and the match-making screen as a person sees them: one device in the window (at
// 1280×720, 2340×1080 and 1024×768) and one headless, both signed in as guests against one real server.
// The window's device presses a table and waits alone (the reel rolling between the two frames), then the
// other comes to the same table and the window shows the stakes moving into the pot. Each screenshot is
// kept under window_screenshots/ for people to look at; the checks read the pixels where the screen's
// places put its parts.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "../e2e/two_devices.h"
#include "engine/render/bitmap.h"
#include "engine/render/pictures/table_painter.h"
#include "scenes/matchmaking_screen.h"
#include "scenes/screen_style.h"
#include "two_devices_window.h"

namespace verdalis::testing {
namespace {

namespace palette = screens::palette;
using e2e::Device;
using e2e::Json;
namespace fs = std::filesystem;

class MatchmakingWindowTest : public TwoDevicesWindowTest, public ::testing::WithParamInterface<Size> {
protected:
    MatchmakingWindowTest() : TwoDevicesWindowTest("matchmaking") {}

    float unit() const { return float(GetParam().height) / 720.0f; }
    // A rectangle given in canvas units from the screen's centre (y down), in pixels.
    Rect place(float x, float y, float w, float h) const {
        float cx = float(GetParam().width) / 2, cy = float(GetParam().height) / 2, u = unit();
        return {cx + (x - w / 2) * u, cy + (y - h / 2) * u, w * u, h * u};
    }
    std::string tag(const std::string& name) const {
        return std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height) + "_" + name;
    }
};

TEST_P(MatchmakingWindowTest, TheScreenRollsWhileWaitingAndShowsTheStakesMovingOnceTheOpponentComes) {
    std::string size = std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height);
    signInAsGuest(a, GameProcess::Display::Window, {"--size", size});
    signInAsGuest(b);
    grantCoins(a, 2000);
    grantCoins(b, 2000);
    a.must({{"cmd", "press"}, {"button", "showSelectTableScene"}});
    a.must({{"cmd", "frames"}, {"n", 20}});
    Bitmap menu = screenshot(a, tag("tables.png"));
    ASSERT_EQ(menu.width(), GetParam().width);
    // The first row of table buttons under the header, each in its table's cloth.
    for (int table = 0; table < 4; ++table) {
        float x = float(GetParam().width) / 2 + ((float(table) - 1.5f) * 220 - 90) * unit();
        Rect strip = {x, (112 + 60 + 72 + 20) * unit(), 24 * unit(), 80 * unit()};
        Color cloth = pictures::clothColor(table);
        EXPECT_GT(countIn(menu, strip, [cloth](Color c) { return distance(c, cloth) < 0.15f; }),
                  area(strip) / 2)
            << "the cloth of table " << table;
    }

    long fromA = a.logNext();
    a.must({{"cmd", "press"}, {"button", "SelectedTabluButtonClicked"}, {"n", 1}});
    ASSERT_TRUE(a.waitLog("Joined room, owner: true", fromA, 30));
    // The frames' entrance (0.35 s) is over.
    a.must({{"cmd", "frames"}, {"n", 90}});
    Bitmap searching = screenshot(a, tag("searching.png"));
    // Both frames' gold edges, the red "Cancelar" under them.
    using namespace matchscreen;
    for (float side : {-1.0f, 1.0f}) {
        Rect edge = place(side * kFrameX - kFrameSize.x / 2 + 2, kFrameY, 3, 120);
        EXPECT_GT(countIn(searching, edge, [](Color c) { return distance(c, palette::kGold) < 0.25f; }),
                  area(edge) / 2)
            << "the gold edge of the frame at " << side;
    }
    Rect cancel = place(0, 305, 200, 40);
    EXPECT_GT(countIn(searching, cancel, [](Color c) { return distance(c, Color::hex(0x8e2424)) < 0.2f; }),
              area(cancel) / 3);
    // The piles show the table's stake while the search runs.
    Rect pile = place(-kFrameX + 40, kPileY, 80, 40);
    EXPECT_GT(countIn(searching, pile, [](Color c) { return distance(c, palette::kGold) < 0.3f; }),
              area(pile) / 40);
    // A tile of the reel shows in the opponent's frame: something other than its dark panel.
    Rect reel = place(kFrameX, kFrameY - 30, 150, 150);
    EXPECT_GT(countIn(searching, reel, [](Color c) { return luminance(c) > 0.35f; }), area(reel) / 20);

    long fromB = b.logNext();
    b.chooseTable(1);
    ASSERT_TRUE(b.waitLog("Joined room, owner: false", fromB, 30));
    ASSERT_TRUE(a.waitLog("CONTANDO", fromA, 60)) << "the window's reel stopped on the opponent";
    // Two and a half seconds on the stakes are counting into the pot.
    a.must({{"cmd", "frames"}, {"n", 150}});
    Bitmap stakes = screenshot(a, tag("stakes.png"));
    Rect vs = place(0, kFrameY, 110, 60);
    EXPECT_GT(countIn(stakes, vs, [](Color c) { return distance(c, palette::kGold) < 0.3f; }), area(vs) / 12)
        << "\"VS\" between the frames";
    Rect pot = place(0, kPileY, 200, 50);
    EXPECT_GT(countIn(stakes, pot, [](Color c) { return luminance(c) < 0.2f; }), area(pot) / 4)
        << "the pot's dark pill has risen between the piles";
    EXPECT_GT(countIn(stakes, pot, [](Color c) { return distance(c, palette::kGold) < 0.3f; }),
              area(pot) / 40)
        << "its coin and amount";
}

INSTANTIATE_TEST_SUITE_P(Sizes, MatchmakingWindowTest,
                         ::testing::Values(Size{1280, 720}, Size{2340, 1080}, Size{1024, 768}),
                         [](const ::testing::TestParamInfo<Size>& param) {
                             return std::to_string(param.param.width) + "x" +
                                    std::to_string(param.param.height);
                         });

}  // namespace
}  // namespace verdalis::testing
