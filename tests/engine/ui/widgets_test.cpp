#include <gtest/gtest.h>

#include <cmath>

#include "engine/game_object.h"
#include "engine/ui/ui_factory.h"
#include "engine_fixture.h"

namespace verdalis {
namespace {

using WidgetsTest = testing::EngineTest;

bool near(Vec2 a, Vec2 b) { return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f; }

TEST(RadialFill, SectorStartsAtTwelveAndRunsClockwiseThroughTheCorners) {
    struct Case {
        float amount;
        bool clockwise;
        std::vector<Vec2> expected;  // after the centre
    };
    const Case cases[] = {
        {0.0f, true, {}},
        {0.125f, true, {{0.5f, 0}, {1, 0}}},
        {0.25f, true, {{0.5f, 0}, {1, 0}, {1, 0.5f}}},
        {0.5f, true, {{0.5f, 0}, {1, 0}, {1, 1}, {0.5f, 1}}},
        {0.25f, false, {{0.5f, 0}, {0, 0}, {0, 0.5f}}},
        {1.0f, true, {{0.5f, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {0.5f, 0}}},
        {1.7f, true, {{0.5f, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {0.5f, 0}}},  // clamped
    };
    for (const Case& c : cases) {
        std::vector<Vec2> poly = radialFillPolygon(c.amount, c.clockwise);
        if (c.expected.empty()) {
            EXPECT_TRUE(poly.empty());
            continue;
        }
        ASSERT_EQ(poly.size(), c.expected.size() + 1) << c.amount;
        EXPECT_TRUE(near(poly[0], {0.5f, 0.5f}));
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_TRUE(near(poly[i + 1], c.expected[i]))
                << c.amount << " point " << i << ": " << poly[i + 1].x << "," << poly[i + 1].y;
    }
}

TEST_F(WidgetsTest, RectanglesAreInCanvasUnitsAndScaleWithTheScreen) {
    GameObject& canvas = ui::canvas("Canvas");
    Image& plate = ui::image(canvas, "Plate", {{16, 10}, {330, 70}, {0, 0}, {0, 0}}, nullptr);
    Image& avatar =
        ui::image(plate.gameObject(), "Avatar", {{38, 0}, {54, 54}, {0, 0.5f}, {0.5f, 0.5f}}, nullptr);
    struct Case {
        int w, h;
        float scale;
        float canvasWidth;
    };
    for (Case c : {Case{1280, 720, 1, 1280}, Case{2560, 1440, 2, 1280}, Case{2340, 1080, 1.5f, 1560}}) {
        engine->camera().screenWidth = c.w;
        engine->camera().screenHeight = c.h;
        EXPECT_FLOAT_EQ(Canvas::scale(), c.scale);
        EXPECT_NEAR(Canvas::sizeInUnits().x, c.canvasWidth, 0.5f);
        EXPECT_EQ(plate.rect()->screenRect(),
                  (Rect{16 * c.scale, 10 * c.scale, 330 * c.scale, 70 * c.scale}));
        Rect a = avatar.rect()->screenRect();
        EXPECT_NEAR(a.x, (16 + 38 - 27) * c.scale, 1e-3f);
        EXPECT_NEAR(a.y, (10 + 35 - 27) * c.scale, 1e-3f);
    }
    // A parent's scale scales its children about its pivot.
    engine->camera().screenWidth = 1280;
    engine->camera().screenHeight = 720;
    plate.transform().setLocalScale({2, 2, 1});
    EXPECT_NEAR(avatar.rect()->screenRect().w, 108, 1e-3f);
    EXPECT_NEAR(plate.rect()->screenRect().x, 16, 1e-3f);
}

TEST_F(WidgetsTest, InputFieldEditsByCodePointsAndMasksPasswords) {
    GameObject& canvas = ui::canvas("Canvas");
    InputField& f = ui::inputField(canvas, "Name", {{0, 0}, {400, 60}}, "Nombre");
    std::vector<std::string> changes;
    f.onValueChanged.addListener([&](const std::string& s) { changes.push_back(s); });
    f.focus();
    f.insertText("Peñ");
    EXPECT_EQ(f.text(), "Peñ");
    EXPECT_EQ(f.caret(), 3);
    f.handleKey(EditKey::Backspace);
    EXPECT_EQ(f.text(), "Pe") << "backspace removes the whole ñ";
    f.insertText("ña");
    f.handleKey(EditKey::Home);
    f.handleKey(EditKey::Right, true);
    f.handleKey(EditKey::Right, true);
    f.insertText("Ü");
    EXPECT_EQ(f.text(), "Üña") << "typing replaces the selection";
    f.handleKey(EditKey::SelectAll);
    f.handleKey(EditKey::Delete);
    EXPECT_EQ(f.text(), "");
    f.insertText("a\tb\nc");
    EXPECT_EQ(f.text(), "abc") << "control characters are not text";
    EXPECT_GE(changes.size(), 5u);

    InputField& pin =
        ui::inputField(canvas, "Celular", {{0, 80}, {400, 60}}, "Celular", ContentType::IntegerNumber);
    pin.characterLimit = 4;
    pin.typeText("30a0-12345");
    EXPECT_EQ(pin.text(), "300-");
    InputField& pass =
        ui::inputField(canvas, "Password", {{0, 160}, {400, 60}}, "Contraseña", ContentType::Password);
    pass.typeText("clave");
    EXPECT_EQ(pass.displayText(), "•••••");
    engine->runFrames(1);
    EXPECT_EQ(pass.textComponent->text, "•••••");
    EXPECT_FALSE(pass.placeholder->gameObject().activeSelf());
    // Focus moves: one field at a time, and the old one reports its end.
    std::string ended;
    f.onEndEdit.addListener([&](const std::string& s) { ended = s; });
    pass.focus();
    EXPECT_EQ(InputField::focusedField(), &pass);
    EXPECT_EQ(ended, "abc");
}

TEST_F(WidgetsTest, ToggleFlipsOnClickAndShowsItsMark) {
    GameObject& canvas = ui::canvas("Canvas");
    Toggle& t = ui::toggle(canvas, "Terminos", {{0, 0}, {400, 40}}, "Acepto los términos");
    std::vector<bool> seen;
    t.onValueChanged.addListener([&](bool on) { seen.push_back(on); });
    EXPECT_FALSE(t.checkmark->activeSelf());
    Vec2 at = UiRect::of(t.gameObject())->screenRect().centre();
    for (int i = 0; i < 2; ++i) {
        engine->input().feed(PointerAction::Move, at);
        engine->input().feed(PointerAction::Down, at);
        engine->input().feed(PointerAction::Up, at);
        engine->runFrames(2);
    }
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    t.setIsOn(true);
    EXPECT_TRUE(t.checkmark->activeSelf());
}

}  // namespace
}  // namespace verdalis
