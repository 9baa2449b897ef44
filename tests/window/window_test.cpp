// Window tests: the real SDL window under a private Xvfb, screenshots read back as pixels. What a player
// must see is checked in the image itself: each ball's colour at its centre, the aiming line running into
// the ghost-ball ring, text inside the message bubble, the ball-in-hand marker, the result banner, the
// edges of a clipped sprite.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include <SDL.h>

#include "engine/platform/window.h"
#include "engine/render/render_system.h"
#include "engine/render/sdl_renderer.h"
#include "engine/ui/ui_factory.h"
#include "pixels.h"
#include "test_table.h"
#include "xvfb.h"

namespace verdalis::testing {
namespace {

std::unique_ptr<Xvfb> gXvfb;

class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!gXvfb) gXvfb = std::make_unique<Xvfb>();
    }
    void SetUp() override {
        if (!gXvfb->ok()) GTEST_SKIP() << gXvfb->error();
        setenv("SDL_RENDER_DRIVER", "software", 1);  // the same pixels on every machine
        EngineOptions o;
        o.virtualClock = true;
        engine = std::make_unique<Engine>(o);
        engine->scenes().registerScene("Test", [] {});
        engine->scenes().loadScene("Test");
        engine->scenes().applyPendingLoad();
        WindowOptions w;
        w.vsync = false;
        window = std::make_unique<Window>(*engine, w);
        std::filesystem::create_directories(kShots);
    }
    void TearDown() override {
        if (engine) engine->scenes().destroyAll();
        window.reset();
        engine.reset();
    }

    Bitmap shoot(const std::string& name) {
        std::string path = std::string(kShots) + "/" + name + ".png", error;
        EXPECT_TRUE(window->screenshot(path, error)) << error;
        Bitmap b = Bitmap::loadPng(path, error);
        EXPECT_FALSE(b.empty()) << error;
        return b;
    }
    Vec2 screenOf(Vec3 world) const { return engine->camera().worldToScreen(world); }

    static constexpr const char* kShots = "window_screenshots";
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Window> window;
};

// The ball colour family nearest to `c` (0 the cue ball's ivory, 1–7, 8 black), or -1 for the cloth.
int nearestBallFamily(Color c, Color cloth) {
    int best = -1;
    float bestD = distance(c, cloth);
    for (int n = 0; n <= 8; ++n) {
        // Compare against the colour as lit at the centre of the ball.
        Color lit = pictures::ballColor(n).scaledRgb(0.86f);
        float d = distance(c, lit);
        if (d < bestD) {
            bestD = d;
            best = n;
        }
    }
    return best;
}

Color pixelAt(const Bitmap& b, Vec2 p) { return b.at(int(p.x), int(p.y)); }

TEST_F(WindowTest, EveryBallShowsItsColourAtItsCentreAtBothResolutions) {
    TestTable table = buildTestTable(*engine);
    struct Case {
        int width, height;
        const char* name;
    };
    for (Case c : {Case{1280, 720, "rack_1280x720"}, Case{2560, 1440, "rack_2560x1440"}}) {
        window->resize(c.width, c.height);
        adjustCamera(engine->camera());
        ASSERT_EQ(engine->camera().screenWidth, c.width);
        engine->runFrames(2);
        Bitmap shot = shoot(c.name);
        ASSERT_EQ(shot.width(), c.width);
        Color cloth = pixelAt(shot, screenOf({-1.0f, 1.2f, 0}));
        EXPECT_GT(cloth.g, cloth.r + 0.15f) << "the cloth of table 0 is green";
        for (int n = 0; n < 16; ++n) {
            Vec2 s = screenOf(table.balls[std::size_t(n)]->transform().position());
            int expected = n == 0 ? 0 : n == 8 ? 8 : (n > 8 ? n - 8 : n);
            EXPECT_EQ(nearestBallFamily(pixelAt(shot, s), cloth), expected) << c.name << " ball " << n;
        }
        // Crisp edges: scanning left from the cue ball's centre (its lit side), the change from clearly ball
        // to clearly cloth takes at most two pixels at either resolution (pictures are painted at screen
        // size).
        Vec2 centre = screenOf(table.balls[0]->transform().position());
        int lastBall = -1, firstCloth = -1;
        for (int x = int(centre.x); x > 0 && firstCloth < 0; --x) {
            float d = distance(shot.at(x, int(centre.y)), cloth);
            if (d > 0.45f) lastBall = x;
            if (d < 0.10f) firstCloth = x;
        }
        ASSERT_GT(lastBall, 0);
        EXPECT_LE(lastBall - firstCloth - 1, 2) << c.name;
    }
}

TEST_F(WindowTest, AimingLineRunsIntoTheGhostBallRing) {
    TestTable table = buildTestTable(*engine);
    Vec3 object = table.balls[1]->transform().position();
    Vec3 cueBall = table.balls[0]->transform().position();
    Vec3 u = (object - cueBall).normalized();
    Vec3 ghost = object - u * (2 * kBallRadius);
    aim(table, {ghost.x, ghost.y, kLineZ}, object);
    engine->runFrames(2);
    Bitmap shot = shoot("aimed_shot");
    Color cloth = pixelAt(shot, screenOf({-1.0f, 1.2f, 0}));
    auto bright = [&](Vec3 w) { return luminance(pixelAt(shot, screenOf(w))) > luminance(cloth) + 0.35f; };
    // Along the line, between the cue ball and the ring.
    int lit = 0, samples = 0;
    for (float t = 0.15f; t < 0.85f; t += 0.05f, ++samples)
        lit += bright(cueBall + (ghost - cueBall) * t) ? 1 : 0;
    EXPECT_EQ(lit, samples);
    // The ring around the ghost ball, all the way round, and the line meets it where it enters.
    float r = 0.95f * kBallRadius;
    for (int k = 0; k < 12; ++k) {
        float a = float(k) * 30.0f * kDeg2Rad;
        EXPECT_TRUE(bright({ghost.x + std::cos(a) * r, ghost.y + std::sin(a) * r, 0}))
            << "ring at " << k * 30 << "°";
    }
    EXPECT_TRUE(bright(ghost - u * r));
    // Inside the ring the cloth shows again (a ring, not a disc).
    EXPECT_FALSE(bright(ghost + Vec3{0, r * 0.45f, 0}));
}

TEST_F(WindowTest, BubbleTextIsDrawnInsideTheBubble) {
    TestTable table = buildTestTable(*engine);
    table.bubbleText->text = "Estás abriendo, buena suerte!";
    table.bubble->getComponent<Animator>()->play("ShowBubble");
    engine->runFrames(30);  // the pop-in has finished
    Bitmap shot = shoot("bubble");
    Rect r = UiRect::of(*table.bubble)->screenRect();
    Rect tr = UiRect::of(table.bubbleText->gameObject())->screenRect();
    int dark = 0, white = 0;
    for (int y = int(tr.y); y < int(tr.y + tr.h); ++y)
        for (int x = int(tr.x); x < int(tr.x + tr.w); ++x) {
            float l = luminance(shot.at(x, y));
            dark += l < 0.35f ? 1 : 0;
            white += l > 0.95f ? 1 : 0;
        }
    EXPECT_GT(dark, 400) << "glyph pixels inside the bubble";
    EXPECT_GT(white, dark) << "the bubble's white shows around the text";
    // Outside the bubble, just above it, is the table, not bubble white.
    EXPECT_LT(luminance(shot.at(int(r.x + r.w * 0.5f), int(r.y - 4))), 0.9f);
}

TEST_F(WindowTest, BallInHandShowsTheHandAndTheAreaBehindTheHeadString) {
    TestTable table = buildTestTable(*engine);
    Vec3 c = table.balls[0]->transform().position();
    table.hand->transform().setPosition({c.x, c.y, -0.6f});
    table.hand->setActive(true);
    table.headArea->setActive(true);
    engine->runFrames(2);
    Bitmap shot = shoot("ball_in_hand");
    table.headArea->setActive(false);
    table.hand->setActive(false);
    engine->runFrames(1);
    Bitmap plain = shoot("ball_in_hand_off");
    // The hand's white palm sits over the ball; the area behind the head string lightens the cloth there and
    // nowhere else.
    Color palm = pixelAt(shot, screenOf({c.x, c.y - 0.05f, 0}));
    EXPECT_GT(luminance(palm), 0.85f);
    Vec3 behind{-4.3f, 1.2f, 0}, beyond{-1.5f, 1.2f, 0};
    EXPECT_GT(luminance(pixelAt(shot, screenOf(behind))),
              luminance(pixelAt(plain, screenOf(behind))) + 0.05f);
    EXPECT_NEAR(luminance(pixelAt(shot, screenOf(beyond))), luminance(pixelAt(plain, screenOf(beyond))),
                0.01f);
}

TEST_F(WindowTest, ResultBannerDropsInAndCallsItsEndEvent) {
    TestTable table = buildTestTable(*engine);
    int ended = 0;
    Animator* anim = table.banner->getComponent<Animator>();
    anim->on("end", [&] { ++ended; });
    anim->play("YouWinMessageAnimation");
    engine->runFrames(60);  // one second: landed, before its end
    Bitmap shot = shoot("banner");
    Rect r = UiRect::of(*table.banner)->screenRect();
    Color middle = shot.at(int(r.x + r.w * 0.06f), int(r.y + r.h * 0.35f));  // left of the text
    EXPECT_GT(middle.r, 0.8f);
    EXPECT_GT(middle.g, 0.55f);
    EXPECT_LT(middle.b, 0.35f) << "gold";
    EXPECT_EQ(ended, 0);
    engine->runFrames(150);
    EXPECT_EQ(ended, 1);
}

// A renderable's clip (world units) cuts what it draws at the screen pixels WorldRect promises, at either
// resolution and after the window is resized back and forth.
TEST_F(WindowTest, ClippedSpriteIsCutAtItsClipPixelsAfterEachResize) {
    buildTestTable(*engine);
    GameObject& go = GameObject::create("Clipped");
    go.transform().setPosition({-1.0f, 0.5f, -6.0f});  // over the cloth, clear of the balls
    SpriteRenderer& sprite = go.addComponent<SpriteRenderer>(pictures::white(), Vec2{2.0f, 1.6f});
    sprite.clip = WorldRect{{-1.53f, 0.07f}, {-0.41f, 0.83f}};
    for (Vec2 size : {Vec2{1280, 720}, Vec2{2560, 1440}, Vec2{1280, 720}}) {
        window->resize(int(size.x), int(size.y));
        adjustCamera(engine->camera());
        engine->runFrames(2);
        std::string name = "clip_" + std::to_string(int(size.x));
        Bitmap shot = shoot(name);
        ASSERT_EQ(shot.width(), int(size.x));
        Rect px = sprite.clip->screenPixels(engine->camera());
        int x0 = int(px.x), x1 = int(px.x + px.w) - 1, y0 = int(px.y), y1 = int(px.y + px.h) - 1;
        int mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
        auto white = [&](int x, int y) { return luminance(shot.at(x, y)) > 0.97f; };
        // The first and last pixel inside on each side are the sprite's, the next one out is not.
        EXPECT_TRUE(white(x0, my) && white(x1, my) && white(mx, y0) && white(mx, y1)) << name;
        EXPECT_FALSE(white(x0 - 1, my)) << name << " left";
        EXPECT_FALSE(white(x1 + 1, my)) << name << " right";
        EXPECT_FALSE(white(mx, y0 - 1)) << name << " top";
        EXPECT_FALSE(white(mx, y1 + 1)) << name << " bottom";
    }
}

// SDL's own events, as the mouse (or a finger, which SDL reports as the mouse) and the keyboard make them,
// reach the widgets through the event pump: a click on a button, typed text and editing keys into the
// focused field, and the phone's trip to the background as a pause.
TEST_F(WindowTest, SdlEventsReachTheWidgetsThroughThePump) {
    GameObject& canvas = ui::canvas("Canvas");
    int clicks = 0;
    Button& b = ui::button(canvas, "Jugar", {{0, -120}, {240, 80}}, "Jugar");
    b.onClick.addListener([&] { ++clicks; });
    InputField& field = ui::inputField(canvas, "Nombre", {{0, 40}, {400, 64}}, "Nombre");
    engine->runFrames(1);
    auto mouse = [](Uint32 type, Vec2 at) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = int(at.x);
            e.motion.y = int(at.y);
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = int(at.x);
            e.button.y = int(at.y);
        }
        SDL_PushEvent(&e);
    };
    auto clickAt = [&](Vec2 at) {
        mouse(SDL_MOUSEMOTION, at);
        mouse(SDL_MOUSEBUTTONDOWN, at);
        engine->runFrames(1);
        mouse(SDL_MOUSEBUTTONUP, at);
        engine->runFrames(2);
    };
    clickAt(UiRect::of(b.gameObject())->screenRect().centre());
    EXPECT_EQ(clicks, 1);
    clickAt(UiRect::of(field.gameObject())->screenRect().centre());
    ASSERT_TRUE(field.focused());
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::snprintf(text.text.text, sizeof text.text.text, "%s", "Año");
    SDL_PushEvent(&text);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_BACKSPACE;
    SDL_PushEvent(&key);
    engine->runFrames(2);
    EXPECT_EQ(field.text(), "Añ");
    Bitmap shot = shoot("field_focused");
    EXPECT_FALSE(shot.empty());

    SDL_Event bg{};
    bg.type = SDL_APP_DIDENTERBACKGROUND;
    SDL_PushEvent(&bg);
    engine->runFrames(1);
    EXPECT_TRUE(engine->applicationPaused());
    bg.type = SDL_APP_DIDENTERFOREGROUND;
    SDL_PushEvent(&bg);
    engine->runFrames(1);
    EXPECT_FALSE(engine->applicationPaused());
}

TEST(WindowProcess, DriverScreenshotWritesThePngOfTheWindow) {
    if (!gXvfb) gXvfb = std::make_unique<Xvfb>();
    if (!gXvfb->ok()) GTEST_SKIP() << gXvfb->error();
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("verdalis_window_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string shot = (dir / "shot.png").string();
    std::string cmd = "printf '%s\\n' '{\"cmd\":\"frames\",\"n\":5}' '{\"cmd\":\"screenshot\",\"path\":\"" +
                      shot +
                      "\"}' '{\"cmd\":\"quit\"}' | SDL_RENDER_DRIVER=software timeout 60 " VERDALIS_BINARY
                      " --driver --data-dir " +
                      dir.string() + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    int rc = pclose(p);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("\"path\""), std::string::npos) << out;
    std::string error;
    Bitmap b = Bitmap::loadPng(shot, error);
    EXPECT_EQ(b.width(), 1280) << error;
    EXPECT_EQ(b.height(), 720);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace verdalis::testing
