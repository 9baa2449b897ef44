// The menu as a person sees it, in the window at a wide phone's size and a tablet's: one device signed in as
// a guest against a real server (a new player, so the registration card shows), with coins. The menu page,
// the tables page and the name dialog with a refusal are kept under window_screenshots/ for people to look
// at; the checks read the pixels where the layout puts each page's parts.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "../e2e/two_devices.h"
#include "engine/render/bitmap.h"
#include "engine/render/pictures/table_painter.h"
#include "menus/menu_rules.h"
#include "scenes/screen_style.h"
#include "two_devices_window.h"

namespace verdalis::testing {
namespace {

namespace palette = screens::palette;
using e2e::Json;
namespace fs = std::filesystem;

class MenuWindowTest : public TwoDevicesWindowTest, public ::testing::WithParamInterface<Size> {
protected:
    MenuWindowTest() : TwoDevicesWindowTest("menu") {}
    float unit() const { return float(GetParam().height) / 720.0f; }
    // A rectangle in canvas units: `x` from the screen's centre, `y` from its top.
    Rect fromTop(float x, float y, float w, float h) const {
        float cx = float(GetParam().width) / 2, u = unit();
        return {cx + (x - w / 2) * u, y * u, w * u, h * u};
    }
    Bitmap screenshot(const std::string& name) {
        return TwoDevicesWindowTest::screenshot(
            a, std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height) + "_" + name);
    }
};

constexpr float kBody = 112 + 60;  // the pages start under the header and its notice line

TEST_P(MenuWindowTest, TheMenuTheTablesAndTheNameDialogAreDrawnWhereTheLayoutPutsThem) {
    std::string size = std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height);
    signInAsGuest(a, GameProcess::Display::Window, {"--size", size});
    grantCoins(a, 1234567);
    for (int i = 0; i < 40; ++i) {
        a.must({{"cmd", "frames"}, {"n", 5}});
        if (a.send({{"cmd", "text"}, {"object", "coinsTextMenu"}})["text"] == "1 234 567") break;
    }
    a.must({{"cmd", "frames"}, {"n", 20}});

    Bitmap menu = screenshot("menu.png");
    ASSERT_EQ(menu.width(), GetParam().width);
    // "Mesas" in the primary green at the left column's top; the registration card's light panel at the
    // right.
    Rect tables = fromTop(-235 - 150, kBody + 66 + 8, 60, 60);
    EXPECT_GT(countIn(menu, tables, [](Color c) { return distance(c, palette::kPrimary) < 0.15f; }),
              area(tables) / 2);
    Rect card = fromTop(235 + 180, kBody + 20, 20, 400);
    EXPECT_GT(countIn(menu, card, [](Color c) { return distance(c, palette::kPanel) < 0.1f; }),
              area(card) / 2)
        << "the registration card of a new player";
    // The balance in gold in the header's pill.
    Rect coins = {(20 + 84 + 16 + 46) * unit(), 64 * unit(), 120 * unit(), 32 * unit()};
    EXPECT_GT(countIn(menu, coins, [](Color c) { return distance(c, palette::kGold) < 0.3f; }),
              area(coins) / 30);

    a.must({{"cmd", "press"}, {"button", "showSelectTableScene"}});
    a.must({{"cmd", "frames"}, {"n", 10}});
    Bitmap page = screenshot("tables.png");
    for (int table = 0; table < 8; ++table) {
        float x = (float(table % 4) - 1.5f) * 220 - 80;
        float y = kBody + 72 + float(table / 4) * 140 + 20;
        Rect strip = fromTop(x, y, 16, 80);
        Color cloth = pictures::clothColor(table);
        EXPECT_GT(countIn(page, strip, [cloth](Color c) { return distance(c, cloth) < 0.15f; }),
                  area(strip) / 2)
            << "table " << table << " in its cloth";
    }
    EXPECT_FALSE(a.active("completePlayer")) << "the card belongs to the menu page";

    a.must({{"cmd", "press"}, {"button", "backToMenuFromTableSelect"}});
    a.must({{"cmd", "press"}, {"button", "showChangeDialog"}});
    a.must({{"cmd", "type"}, {"object", "inputNewName"}, {"text", "Ana;500;1"}});
    long from = a.logNext();
    a.must({{"cmd", "press"}, {"button", "changeUserName"}});
    ASSERT_TRUE(a.waitLog(std::string("Notice tooShortText: ") + menu::kNameSemicolon, from, 10));
    a.must({{"cmd", "frames"}, {"n", 10}});
    Bitmap dialog = screenshot("name_dialog.png");
    // The dialog's light panel in the middle over the dimmed menu, the refusal in red on it.
    Rect panel = fromTop(-250, 360 - 140, 40, 280);
    EXPECT_GT(countIn(dialog, panel, [](Color c) { return distance(c, palette::kPanel) < 0.1f; }),
              area(panel) / 2);
    Rect refusal = fromTop(0, 360 - 160 + 184, 400, 30);
    EXPECT_GT(countIn(dialog, refusal, [](Color c) { return distance(c, palette::kError) < 0.35f; }),
              area(refusal) / 60);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MenuWindowTest, ::testing::Values(Size{2340, 1080}, Size{1024, 768}),
                         [](const ::testing::TestParamInfo<Size>& param) {
                             return std::to_string(param.param.width) + "x" +
                                    std::to_string(param.param.height);
                         });

}  // namespace
}  // namespace verdalis::testing
