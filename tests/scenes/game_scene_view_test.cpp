#include <gtest/gtest.h>

#include <memory>

#include "engine/render/ball_renderer.h"
#include "engine/render/fonts.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/text_renderer.h"
#include "scenes/game_scene_view.h"
#include "tests/table/match_scene_fixture.h"

namespace verdalis {
namespace {

class GameSceneViewTest : public testing::MatchSceneTest {
public:
    void SetUp() override {
        MatchSceneTest::SetUp();
        view = std::make_unique<GameSceneView>(*engine);
        engine->runFrames(2);
    }
    void TearDown() override {
        view.reset();
        MatchSceneTest::TearDown();
    }
    BallRenderer& drawn(int n) { return *ball(n).getComponent<BallRenderer>(); }

    std::unique_ptr<GameSceneView> view;
};

TEST_F(GameSceneViewTest, APocketedBallIsDrawnUntilItSinksUnderTheTable) {
    struct Case {
        const char* name;
        Vec3 at;
        bool shown;
    };
    const Case cases[] = {
        {"on the bed", {0.0f, 0.0f, -0.24f}, true},
        {"halfway into a pocket", {5.4f, 1.8f, -0.12f}, true},
        {"on the pocket floor", {5.4f, 1.8f, 0.96f}, false},
        // The return tray runs past the bottom of the table's outline; a ball there must not show.
        {"in the return tray below the table", {5.61f, -4.2f, 5.6f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ball(1).transform().setPosition(c.at);
        if (auto* body = ball(1).getComponent<Rigidbody>()) body->sleep();
        engine->runFrames(1);
        EXPECT_EQ(drawn(1).enabled(), c.shown);
    }
    // Sinking darkens the ball: halfway down it is darker than on the bed.
    ball(1).transform().setPosition({5.4f, 1.8f, -0.12f});
    engine->runFrames(1);
    float sinking = drawn(1).tint.r;
    ball(1).transform().setPosition({0.0f, 0.0f, -0.24f});
    engine->runFrames(1);
    EXPECT_LT(sinking, drawn(1).tint.r);
}

TEST_F(GameSceneViewTest, TheBubbleHugsItsTextAndStaysBetweenTheTrayRows) {
    // The tray's innermost icons sit 2.3 units either side of the centre, 0.17 in radius.
    constexpr float kTrayInnerEdge = 2.3f - 0.17f;
    GameObject* text = GameObject::findAny("BubbleText");
    GameObject* holder = GameObject::findAny("BubbleView");
    ASSERT_TRUE(text && holder);
    struct Case {
        const char* text;
        bool betweenRows;  // a text too long even when set smaller widens the bubble instead of spilling out
    };
    const Case cases[] = {
        {"Golpe invalido", true},
        {"Estás abriendo, buena suerte!", true},
        {"Jugador desconectado. Has ganado", true},
        {"Bartolomé_Fernández_de_la_Rosa se ha Desconectado", false},
    };
    float lastWidth = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        text->getComponent<PlainText>()->text = c.text;
        engine->runFrames(1);
        const TextRenderer& drawnText = *text->getComponent<TextRenderer>();
        const SpriteRenderer& bubble = *holder->getComponent<SpriteRenderer>();
        int w = 0, h = 0;
        Fonts::measure(c.text, 100, drawnText.bold, w, h);
        float textWidth = float(w) / 100.0f * drawnText.size;
        EXPECT_EQ(bubble.size.x * 0.5f <= kTrayInnerEdge, c.betweenRows) << bubble.size.x;
        EXPECT_LT(textWidth, bubble.size.x) << "the text stays inside its bubble";
        EXPECT_GE(drawnText.size, 0.15f) << "still readable";
        EXPECT_GE(bubble.size.x, lastWidth) << "a longer text gets a bubble at least as wide";
        lastWidth = bubble.size.x;
    }
}

}  // namespace
}  // namespace verdalis
