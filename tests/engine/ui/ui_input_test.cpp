// Pointer routing through the real Input: UI over world objects, the topmost widget, scroll lists that
// take drags from their items, the dialog's blocker.

#include <gtest/gtest.h>

#include "engine/game_object.h"
#include "engine/input/hit_area.h"
#include "engine/ui/dialog.h"
#include "engine/ui/ui_factory.h"
#include "engine_fixture.h"

namespace verdalis {
namespace {

class UiInputTest : public testing::EngineTest {
protected:
    void press(Vec2 screen) {
        engine->input().feed(PointerAction::Move, screen);
        engine->input().feed(PointerAction::Down, screen);
        engine->input().feed(PointerAction::Up, screen);
        engine->runFrames(2);
    }
};

class Counter : public Component {
public:
    void onPointerDown(const PointerEvent&) override { ++downs; }
    int downs = 0;
};

TEST_F(UiInputTest, ButtonsTakePressesBeforeTheWorldObjectUnderThem) {
    GameObject& ball = GameObject::create("WhiteBall");
    ball.addComponent<HitArea>(3.0f);
    Counter& ballPresses = ball.addComponent<Counter>();
    GameObject& canvas = ui::canvas("Canvas");
    int clicks = 0;
    Button& b = ui::button(canvas, "Spin", {{0, 0}, {200, 80}}, "Efecto");
    b.onClick.addListener([&] { ++clicks; });
    Vec2 centre = UiRect::of(b.gameObject())->screenRect().centre();
    struct Case {
        Vec2 at;
        int clicks, ballDowns;
    };
    for (Case c :
         {Case{centre, 1, 0}, Case{centre + Vec2{150, 0}, 1, 1}, Case{centre + Vec2{90, 30}, 2, 1}}) {
        press(c.at);
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(ballPresses.downs, c.ballDowns);
    }
    b.interactable = false;
    press(centre);
    EXPECT_EQ(clicks, 2) << "a disabled button swallows the press without clicking";
    EXPECT_EQ(ballPresses.downs, 1);
}

TEST_F(UiInputTest, TheLaterSiblingAndTheHigherCanvasAreOnTop) {
    GameObject& low = ui::canvas("Low", 0);
    GameObject& high = ui::canvas("High", 5);
    int a = 0, b = 0, c = 0;
    ui::button(high, "C", {{0, 0}, {100, 100}}, "C").onClick.addListener([&] { ++c; });
    ui::button(low, "A", {{0, 0}, {100, 100}}, "A").onClick.addListener([&] { ++a; });
    ui::button(low, "B", {{0, 0}, {100, 100}}, "B").onClick.addListener([&] { ++b; });
    Vec2 centre{640, 360};
    press(centre);
    EXPECT_EQ(c, 1);
    high.setActive(false);
    press(centre);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(a, 0);
}

TEST_F(UiInputTest, DraggingAnItemScrollsTheListInsteadOfClickingIt) {
    GameObject& canvas = ui::canvas("Canvas");
    ScrollList& list = ui::scrollList(canvas, "Friends", {{0, 0}, {400, 300}});
    int clicks = 0;
    for (int i = 0; i < 10; ++i)
        ui::button(*list.content, "Item" + std::to_string(i), {{0, 0}, {380, 80}},
                   "Amigo " + std::to_string(i))
            .onClick.addListener([&] { ++clicks; });
    engine->runFrames(1);
    EXPECT_NEAR(list.maxScroll(), 10 * 80 + 9 * 8 + 16 - 300, 1e-3f);
    Vec2 at = UiRect::of(list.gameObject())->screenRect().centre();
    engine->input().feed(PointerAction::Move, at);
    engine->input().feed(PointerAction::Down, at);
    engine->runFrames(1);
    for (int i = 1; i <= 10; ++i) {
        engine->input().feed(PointerAction::Move, at - Vec2{0, float(i) * 10});
        engine->runFrames(1);
    }
    engine->input().feed(PointerAction::Up, at - Vec2{0, 100});
    engine->runFrames(1);
    EXPECT_EQ(clicks, 0);
    // The content followed the finger 100 pixels (one pixel per canvas unit at 1280×720), then flies on.
    float released = list.scroll();
    EXPECT_GE(released, 100.0f - 0.5f);
    EXPECT_LE(released, 100.0f + 11.0f);
    engine->runFrames(120);  // the fling slows down and stops inside the range
    EXPECT_GT(list.scroll(), released + 20);
    EXPECT_LE(list.scroll(), list.maxScroll());
    list.scrollToTop();
    EXPECT_EQ(list.scroll(), 0.0f);
    // The wheel over the list scrolls; a plain press on an item still clicks.
    engine->input().feedScroll(-2);
    engine->runFrames(1);
    EXPECT_NEAR(list.scroll(), 2 * list.wheelStep, 1e-3f);
    list.scrollToTop();
    engine->runFrames(1);
    press(UiRect::of(*GameObject::find("Item0"))->screenRect().centre());
    EXPECT_EQ(clicks, 1);
}

TEST_F(UiInputTest, AnOpenDialogBlocksEverythingBehindItUntilAButtonClosesIt) {
    GameObject& canvas = ui::canvas("Canvas");
    int behind = 0, accepted = 0;
    Button& under = ui::button(canvas, "Play", {{0, -250}, {200, 80}}, "Jugar");
    under.onClick.addListener([&] { ++behind; });
    Dialog& d = Dialog::create(canvas, "Dialog");
    d.show("Sin monedas", "No tienes monedas suficientes", {{"Aceptar", [&] { ++accepted; }}});
    engine->runFrames(20);
    press(UiRect::of(under.gameObject())->screenRect().centre());
    EXPECT_EQ(behind, 0);
    GameObject* ok = GameObject::find("Button0");
    ASSERT_NE(ok, nullptr);
    press(UiRect::of(*ok)->screenRect().centre());
    EXPECT_EQ(accepted, 1);
    engine->runFrames(30);
    EXPECT_FALSE(d.visible());
    press(UiRect::of(under.gameObject())->screenRect().centre());
    EXPECT_EQ(behind, 1);
}

}  // namespace
}  // namespace verdalis
