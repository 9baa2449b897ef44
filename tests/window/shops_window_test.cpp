// Both shops as a person sees them, in the window at a wide phone's size and at a tablet's (one device
// signed in as a guest against a real server, owning a second cue and a phrase pack). Each screenshot is
// kept under window_screenshots/ for people to look at; the checks read the pixels where the shops' places
// put the cards' buttons: owned and in-use faces blue, the rest green, the balance's gold pill.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "../e2e/two_devices.h"
#include "engine/render/bitmap.h"
#include "online/shop_controllers.h"
#include "scenes/screen_style.h"
#include "two_devices_window.h"

namespace verdalis::testing {
namespace {

namespace palette = screens::palette;
using e2e::Json;
namespace fs = std::filesystem;

class ShopsWindowTest : public TwoDevicesWindowTest, public ::testing::WithParamInterface<Size> {
protected:
    ShopsWindowTest() : TwoDevicesWindowTest("shops") {}
    float unit() const { return float(GetParam().height) / 720.0f; }
    // A rectangle given in canvas units: x from the screen's centre, y from its top edge (both centres).
    Rect place(float x, float y, float w, float h) const {
        float cx = float(GetParam().width) / 2, u = unit();
        return {cx + (x - w / 2) * u, (y - h / 2) * u, w * u, h * u};
    }
    Bitmap screenshot(const std::string& name) {
        return TwoDevicesWindowTest::screenshot(
            a, std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height) + "_" + name);
    }
    // Whether most of the button face around `r` shows `face` (the label's letters aside).
    static bool shows(const Bitmap& shot, Rect r, Color face) {
        return countIn(shot, r, [face](Color c) { return distance(c, face) < 0.2f; }) > area(r) / 3;
    }
};

TEST_P(ShopsWindowTest, TheCueShopAndTheChatShopShowEveryItem) {
    std::string size = std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height);
    signInAsGuest(a, GameProcess::Display::Window, {"--size", size});
    grantCoins(a, 30000);
    for (int i = 0; i < 200 && a.state()["coinsCount"] != 30000; ++i) a.send({{"cmd", "frames"}, {"n", 6}});
    a.must({{"cmd", "frames"}, {"n", 10}});
    // The menu's own "Tacos" and "Frases" buttons open the shops.
    ASSERT_TRUE(a.active("CueShopButton"));
    ASSERT_TRUE(a.active("ChatShopButton"));
    const long from = a.logNext();
    a.must({{"cmd", "press"}, {"button", "showChatShop"}});
    a.must({{"cmd", "press"}, {"button", "buyChat"}, {"n", 1}});
    ASSERT_TRUE(a.waitLog("Shop purchase ended: Compra Finalizada!", from, 30));
    a.must({{"cmd", "frames"}, {"n", 10}});
    Bitmap done = screenshot("chat_shop_bought.png");
    EXPECT_GT(countIn(done, place(0, 360, 400, 60), [](Color c) { return c.r < 0.95f && c.r > 0.85f; }), 0)
        << "the dialog's panel";
    a.must({{"cmd", "press"}, {"button", "closeShopDialog"}});
    a.must({{"cmd", "frames"}, {"n", 10}});

    // Packs 0 to 3: pack 1 owned (its face blue under the disabled tint), the others green.
    Bitmap chats = screenshot("chat_shop.png");
    const float packButtonY = 96 + 430 + 24;
    for (int slot : {0, 2, 3})
        EXPECT_TRUE(shows(chats, place((slot - 1.5f) * 232, packButtonY, 150, 20), kBuyFace))
            << "pack " << slot;
    EXPECT_FALSE(shows(chats, place((1 - 1.5f) * 232, packButtonY, 150, 20), kBuyFace)) << "pack 1 is owned";
    EXPECT_GT(
        countIn(chats, place(0, 96 + 46 + 15, 900, 20), [](Color c) { return c.r > 0.93f && c.b > 0.93f; }),
        int(4 * 150 * unit() * 20 * unit()) / 2)
        << "the first phrase bubble of each card";

    a.must({{"cmd", "press"}, {"button", "hideChatShop"}});
    a.must({{"cmd", "press"}, {"button", "showCueShop"}});
    const long bought = a.logNext();
    a.must({{"cmd", "press"}, {"button", "buyCue"}, {"n", 5}});
    ASSERT_TRUE(a.waitLog("Shop purchase ended: Compra Finalizada!", bought, 30));
    a.must({{"cmd", "press"}, {"button", "closeShopDialog"}});
    a.must({{"cmd", "frames"}, {"n", 10}});
    Bitmap cues = screenshot("cue_shop.png");
    for (int i = 0; i < 8; ++i) {
        Rect button = place((float(i % 4) - 1.5f) * 232, 100 + float(i / 4) * 282 + 235, 150, 16);
        EXPECT_TRUE(shows(cues, button, i == 0 || i == 5 ? kOwnedFace : kBuyFace)) << "cue " << i;
    }
    Rect balance = {float(GetParam().width) - 230 * unit(), 30 * unit(), 200 * unit(), 40 * unit()};
    EXPECT_GT(countIn(cues, balance, [](Color c) { return distance(c, palette::kGold) < 0.3f; }),
              area(balance) / 40)
        << "the shop's balance";
}

INSTANTIATE_TEST_SUITE_P(Sizes, ShopsWindowTest, ::testing::Values(Size{2340, 1080}, Size{1024, 768}),
                         [](const ::testing::TestParamInfo<Size>& param) {
                             return std::to_string(param.param.width) + "x" +
                                    std::to_string(param.param.height);
                         });

}  // namespace
}  // namespace verdalis::testing
