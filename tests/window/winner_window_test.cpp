// The result scene drawn in a window of this process at the desktop, phone and tablet sizes, once as the
// winner sees it and once as the loser does: the screenshots (window_screenshots/winner_*.png) show the
// gold "Ganador" badge on the winner's plate only, the pot in gold between the plates, both names, and the
// rematch button in its green, where the layout puts them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/platform/window.h"
#include "engine/render/bitmap.h"
#include "engine/ui/ui_rect.h"
#include "game_window_fixture.h"
#include "match/game_manager.h"
#include "online/winner_controller_script.h"
#include "scenes/screen_style.h"
#include "scenes/winner_scene.h"

namespace verdalis::testing {
namespace {

using screens::palette::kGold;
using screens::palette::kPrimary;

// One case: the window size and which side won. `won` sets what the scene is told and also which
// plate is expected to carry the gold badge.
struct View {
    int width, height;
    bool won;
};

// Serves as both the gtest case suffix and the screenshot name, e.g. {1280, 720, true} gives
// "winner_1280x720". Keep it to letters, digits and underscores, which gtest requires, and
// distinct per view so that no image overwrites another.
std::string nameOf(const View& v) {
    return std::string(v.won ? "winner" : "loser") + "_" + std::to_string(v.width) + "x" +
           std::to_string(v.height);
}

class WinnerWindowTest : public GameWindowTest, public ::testing::WithParamInterface<View> {
protected:
    WinnerWindowTest() : GameWindowTest("winner") {}
    // The order matters: scene objects go while the engine still exists, then the window, which
    // was built on a reference to the engine, then the engine itself. `engine` is null if the test
    // stopped before creating it.
    void TearDown() override {
        if (engine) engine->scenes().destroyAll();
        window.reset();
        engine.reset();
        GameWindowTest::TearDown();
    }
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Window> window;
};

TEST_P(WinnerWindowTest, ThePlatesPotAndButtonsShowWhereTheLayoutPutsThem) {
    const View v = GetParam();
    // Must precede the Window, since SDL picks its render driver when the renderer is created.
    setenv("SDL_RENDER_DRIVER", "software", 1);
    // The manager is a singleton whose values outlast a case, so the match result is set afresh
    // here, before the scene is built.
    auto& g = GameManager::Instance();
    g.offlineMode = false;
    g.iWon = v.won;
    g.payoutCoins = 750;
    g.coinsCount = 5000;
    g.nameMy = "Ana";
    g.nameOpponent = "Beto";
    EngineOptions o;
    o.virtualClock = true;
    engine = std::make_unique<Engine>(o);
    WinnerLayout layout;
    // `layout` is captured by reference and stays empty until the builder runs, so its controller
    // is read only after the load has been applied.
    engine->scenes().registerScene("WinnerScene", [&] { layout = buildWinnerScene(); });
    engine->scenes().loadScene("WinnerScene");
    engine->scenes().applyPendingLoad();
    WindowOptions w;
    w.vsync = false;
    w.width = v.width;
    w.height = v.height;
    window = std::make_unique<Window>(*engine, w);
    engine->runFrames(120);  // past the plate's pulse
    WinnerControllerScript& c = *layout.controller;
    // A payout of 750 is expected to read as 1500, twice the amount, shortened to "1.5k".
    ASSERT_EQ(c.prizeText->text, "1.5k");

    const std::string path = "window_screenshots/winner_" + nameOf(v) + ".png";
    std::filesystem::create_directories("window_screenshots");
    std::string error;
    ASSERT_TRUE(window->screenshot(path, error)) << error;
    Bitmap shot = Bitmap::loadPng(path, error);
    ASSERT_FALSE(shot.empty()) << error;
    // The layout rectangles are used directly as pixel areas of the image, which needs a
    // screenshot at the window's own scale.
    ASSERT_EQ(shot.width(), v.width);

    auto rectOf = [](const Ref<GameObject>& go) { return UiRect::of(*go)->screenRect(); };
    const Rect winnerBadge = rectOf(v.won ? c.myWinnerBadge : c.oppoWinnerBadge);
    const Rect otherBadge = rectOf(v.won ? c.oppoWinnerBadge : c.myWinnerBadge);
    // For a 3000-pixel badge area, over 1000 pixels must be near gold here and under 150 on the
    // other plate.
    EXPECT_GT(countIn(shot, winnerBadge, near(kGold, 0.3f)), area(winnerBadge) / 3) << "the winner's badge";
    EXPECT_LT(countIn(shot, otherBadge, near(kGold, 0.3f)), area(otherBadge) / 20) << "no badge on the other";
    const Rect pot = UiRect::of(c.prizeText->gameObject())->screenRect();
    // Glyphs fill little of their rectangle, hence the much lower share than for the solid badge.
    EXPECT_GT(countIn(shot, pot, near(kGold, 0.35f)), area(pot) / 40) << "the pot's figure";
    for (const Ref<Text>& name : {c.myName, c.oppoText}) {
        const Rect r = UiRect::of(name->gameObject())->screenRect();
        EXPECT_GT(countIn(shot, r, [](Color p) { return luminance(p) > 0.9f; }), area(r) / 60) << name->text;
    }
    // Checked for winner and loser alike.
    ASSERT_TRUE(c.rematchButton->activeSelf());
    const Rect rematch = rectOf(c.rematchButton);
    EXPECT_GT(countIn(shot, rematch, near(kPrimary, 0.2f)), area(rematch) / 3) << "the rematch button";
}

INSTANTIATE_TEST_SUITE_P(Views, WinnerWindowTest,
                         ::testing::Values(View{1280, 720, true}, View{1280, 720, false},
                                           View{2340, 1080, true}, View{2340, 1080, false},
                                           View{1024, 768, true}, View{1024, 768, false}),
                         [](const ::testing::TestParamInfo<View>& p) { return nameOf(p.param); });

}  // namespace
}  // namespace verdalis::testing
