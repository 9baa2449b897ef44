#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/game_object.h"
#include "engine/render/render_system.h"
#include "engine/render/sprite_renderer.h"
#include "engine_fixture.h"

namespace verdalis {
namespace {

// Records which picture each draw used, and the clip it was drawn under.
class RecordingRenderer final : public Renderer {
public:
    void beginFrame(Color) override {
        drawn.clear();
        clips.clear();
    }
    void drawTriangles(const Picture* p, Vec2, const Vertex* v, int, const int*, int) override {
        drawn.push_back(p ? p->name() : "flat");
        firstVertex.push_back(v[0].position);
        clips.push_back(clip);
    }
    void drawText(std::string_view, const TextStyle&, Vec2, Color) override {}
    Vec2 measureText(std::string_view, const TextStyle&) override { return {}; }
    void setClip(const Rect* rect) override { clip = rect ? std::optional<Rect>(*rect) : std::nullopt; }
    void present() override { ++presents; }
    int outputWidth() const override { return 1280; }
    int outputHeight() const override { return 720; }
    bool screenshot(const std::string&, std::string&) override { return false; }
    std::vector<std::string> drawn;
    std::vector<Vec2> firstVertex;
    std::vector<std::optional<Rect>> clips;
    std::optional<Rect> clip;
    int presents = 0;
};

using RenderTest = testing::EngineTest;

SpriteRenderer& sprite(const char* name, float z, int order = 0) {
    GameObject& go = GameObject::create(name);
    go.transform().setPosition({0, 0, z});
    auto& s = go.addComponent<SpriteRenderer>(Picture::generated(name, 1, nullptr), Vec2{1, 1});
    s.sortingOrder = order;
    return s;
}

TEST_F(RenderTest, FartherIsDrawnFirstThenSortingOrderThenCreation) {
    RecordingRenderer r;
    RenderSystem system(*engine, r);
    sprite("lines", -3);
    sprite("table", 0);
    sprite("ballB", -0.24f, 1);
    sprite("ballA", -0.24f, 0);
    sprite("ballC", -0.24f, 1);
    GameObject& hidden = sprite("hidden", -1).gameObject();
    hidden.setActive(false);
    engine->runFrames(1);
    EXPECT_EQ(r.drawn, (std::vector<std::string>{"table", "ballA", "ballB", "ballC", "lines"}));
    EXPECT_EQ(r.presents, 1);
}

TEST_F(RenderTest, SpriteCornersFollowPositionScaleAndRotation) {
    RecordingRenderer r;
    RenderSystem system(*engine, r);
    Camera& cam = engine->camera();
    SpriteRenderer& s = sprite("cue", 0);
    s.size = {2, 1};
    s.gameObject().transform().setPosition({1, 1, 0});
    s.gameObject().transform().setLocalScale({2, 2, 1});
    s.gameObject().transform().setEulerAngles({0, 0, 90});
    Vec2 corners[4];
    s.screenCorners(cam, corners);
    // Turned a quarter about z, the top-left corner (−2, +1 before the turn, scaled) goes to (−1, −2).
    Vec2 expected = cam.worldToScreen({1 - 1, 1 - 2, 0});
    EXPECT_NEAR(corners[0].x, expected.x, 0.01f);
    EXPECT_NEAR(corners[0].y, expected.y, 0.01f);
    engine->runFrames(1);
    ASSERT_EQ(r.firstVertex.size(), 1u);
    EXPECT_NEAR(r.firstVertex[0].x, expected.x, 0.01f);
}

TEST_F(RenderTest, EachClippedComponentDrawsUnderItsOwnClipAndNoneLeaksToTheNext) {
    RecordingRenderer r;
    RenderSystem system(*engine, r);
    Camera& cam = engine->camera();
    WorldRect groove{{-0.3f, -2}, {0.3f, 2}}, other{{1, 1}, {2, 2}};
    sprite("table", 0);
    sprite("track", -1).clip = groove;
    sprite("cue", -2).clip = other;
    sprite("ball", -3);
    sprite("hud", -4).clip = groove;
    engine->runFrames(1);
    ASSERT_EQ(r.drawn, (std::vector<std::string>{"table", "track", "cue", "ball", "hud"}));
    std::vector<std::optional<Rect>> expected{std::nullopt, groove.screenPixels(cam), other.screenPixels(cam),
                                              std::nullopt, groove.screenPixels(cam)};
    EXPECT_EQ(r.clips, expected);
    EXPECT_FALSE(r.clip) << "the frame ends with the clip lifted";

    // The clip is worked out from the camera of each frame: a resized window gets its own pixels.
    cam.screenWidth = 2560;
    cam.screenHeight = 1440;
    engine->runFrames(1);
    ASSERT_EQ(r.clips.size(), 5u);
    EXPECT_EQ(r.clips[1], groove.screenPixels(cam));
    EXPECT_NE(r.clips[1], expected[1]);
}

}  // namespace
}  // namespace verdalis
