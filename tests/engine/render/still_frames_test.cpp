// A frame reaches the renderer only when it differs from the one on the screen (or the screen asks, or the
// refresh interval passes), and the window's renderer paints a picture once for each size it is shown at.
#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/game_object.h"
#include "engine/render/render_system.h"
#include "engine/render/sdl_renderer.h"
#include "engine/render/sprite_renderer.h"
#include "engine_fixture.h"

namespace verdalis {
namespace {

class CountingRenderer final : public Renderer {
public:
    void beginFrame(Color) override { ++begun; }
    void drawTriangles(const Picture*, Vec2, const Vertex*, int, const int*, int) override {}
    void drawText(std::string_view, const TextStyle&, Vec2, Color) override {}
    Vec2 measureText(std::string_view, const TextStyle&) override { return {}; }
    void setClip(const Rect*) override {}
    void present() override { ++presents; }
    int outputWidth() const override { return width; }
    int outputHeight() const override { return 720; }
    bool screenshot(const std::string&, std::string&) override { return false; }
    int begun = 0, presents = 0, width = 1280;
};

// A picture whose content a test can change, as a downloaded avatar replacing a placeholder does.
class ChangingPicture final : public Picture {
public:
    ChangingPicture() : Picture("changing") {}
    Bitmap paint(int width, int height) const override { return Bitmap(width, height); }
    void change() { changed(); }
};

using StillFrames = testing::EngineTest;

TEST_F(StillFrames, OnlyAChangedFrameReachesTheScreen) {
    CountingRenderer r;
    RenderSystem system(*engine, r);
    auto changing = std::make_shared<ChangingPicture>();
    GameObject& go = GameObject::create("panel");
    auto& s = go.addComponent<SpriteRenderer>(changing, Vec2{2, 2});
    GameObject& clockObject = GameObject::create("clock");
    auto& clock =
        clockObject.addComponent<SpriteRenderer>(Picture::generated("ring", 1, nullptr), Vec2{1, 1});
    clock.radialFill = 0.5f;
    engine->runFrames(5);
    ASSERT_EQ(r.presents, 1) << "a still scene is drawn once";

    struct Case {
        const char* what;
        std::function<void()> act;
        bool shown;
    };
    const std::vector<Case> cases{
        {"nothing", [] {}, false},
        {"a sprite moves",
         [&] {
             go.transform().setPosition({0.01f, 0, 0});
         },
         true},
        {"its colour fades", [&] { s.opacity = 0.5f; }, true},
        {"its picture is repainted", [&] { changing->change(); }, true},
        {"a clock's sweep moves within a step", [&] { clock.radialFill = 0.497f; }, false},
        {"a clock's sweep moves by a step", [&] { clock.radialFill = 0.48f; }, true},
        {"a sprite is hidden", [&] { go.setActive(false); }, true},
        {"the window changes size", [&] { r.width = 1024; }, true},
        {"the window was uncovered", [&] { system.requestRedraw(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int before = r.presents;
        c.act();
        engine->runFrames(1);
        EXPECT_EQ(r.presents - before, c.shown ? 1 : 0);
        engine->runFrames(3);
        EXPECT_EQ(r.presents - before, c.shown ? 1 : 0) << "shown again with nothing changed";
    }

    // A screen left still is drawn again once every refresh interval.
    engine->runFrames(RenderSystem::kRefreshFrames);
    int before = r.presents;
    engine->runFrames(RenderSystem::kRefreshFrames * 3);
    EXPECT_EQ(r.presents - before, 3);
}

TEST(SdlRendererPaints, APictureShownAtSeveralSizesIsPaintedOnceForEach) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 640, 360, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(surface, nullptr) << SDL_GetError();
    SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(sdl, nullptr) << SDL_GetError();
    {
        SdlRenderer renderer(sdl);
        auto panel = Picture::generated("panel", 1, [](Bitmap& b) { b.fill(Color::hex(0x336699)); });
        // One panel behind three controls of very different shapes, drawn every frame.
        const Vec2 sizes[] = {{300, 74}, {56, 340}, {82, 82}};
        for (int frame = 0; frame < 6; ++frame) {
            renderer.beginFrame(Color::hex(0));
            for (Vec2 size : sizes) {
                const Vec2 corners[4] = {{0, 0}, {size.x, 0}, {size.x, size.y}, {0, size.y}};
                renderer.drawQuad(panel.get(), corners, Color::hex(0xffffff));
            }
            renderer.present();
        }
        EXPECT_EQ(renderer.paints(), 3u);
    }
    SDL_DestroyRenderer(sdl);
    SDL_FreeSurface(surface);
}

}  // namespace
}  // namespace verdalis
