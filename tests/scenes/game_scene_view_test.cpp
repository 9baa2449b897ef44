#include <gtest/gtest.h>

#include <memory>

#include "engine/render/ball_renderer.h"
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

}  // namespace
}  // namespace verdalis
