// The sign-in screens and the menu header as a person sees them: `verdalis --driver --size WxH` started on
// its first scene under a private Xvfb, driven by pressing the buttons a person presses. Where each part
// should be comes from the screens' own layout, built in this process at the same size; the screenshots
// must show it there: each way in on the sign-in canvas with its label, the registration dialog whole on
// the screen with its five fields, captions and button (and the notice a bad form brings), the menu's
// header with the picture, name, balance and its two buttons. Tab, Shift+Tab and Enter are then pressed as
// SDL key events in a window of this process, through the platform's pump.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <SDL.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/platform/window.h"
#include "engine/render/bitmap.h"
#include "engine/ui/canvas.h"
#include "game_window_fixture.h"
#include "scenes/login_splash_layout.h"
#include "scenes/menu_layout.h"
#include "scenes/screen_style.h"

namespace verdalis::testing {
namespace {

using Json = nlohmann::json;
namespace palette = screens::palette;

// Screen rectangles of a screen's parts by object name, from its layout built on a headless engine of
// this process at the window's size.
class LayoutAtSize {
public:
    LayoutAtSize(Size size, const std::function<void()>& build) {
        EngineOptions o;
        o.virtualClock = true;
        engine_ = std::make_unique<Engine>(o);
        engine_->scenes().registerScene("Layout", build);
        engine_->camera().screenWidth = size.width;
        engine_->camera().screenHeight = size.height;
        engine_->scenes().loadScene("Layout");
        engine_->scenes().applyPendingLoad();
    }
    ~LayoutAtSize() { engine_->scenes().destroyAll(); }
    // "name", or "root/name" for the object `name` below the object `root`.
    Rect operator[](const std::string& path) const {
        std::size_t slash = path.find('/');
        GameObject* go = nullptr;
        if (slash == std::string::npos) {
            go = GameObject::findAny(path);
        } else if (GameObject* root = GameObject::findAny(path.substr(0, slash))) {
            go = below(*root, path.substr(slash + 1));
        }
        EXPECT_NE(go, nullptr) << path;
        return go ? UiRect::of(*go)->screenRect() : Rect{};
    }

private:
    static GameObject* below(GameObject& root, const std::string& name) {
        for (Transform* child : root.transform().children()) {
            GameObject& go = child->gameObject();
            if (go.name() == name) return &go;
            if (GameObject* found = below(go, name)) return found;
        }
        return nullptr;
    }
    std::unique_ptr<Engine> engine_;
};

auto brighterThan(float l) {
    return [l](Color c) { return luminance(c) > l; };
}
auto darkerThan(float l) {
    return [l](Color c) { return luminance(c) < l; };
}
Color pixelAt(const Bitmap& b, float x, float y) { return b.at(int(x), int(y)); }

class LoginWindowTest : public GameWindowTest, public ::testing::WithParamInterface<Size> {
protected:
    LoginWindowTest() : GameWindowTest("login") {}

    // Pixels per canvas unit at this size.
    float unit() const { return float(GetParam().height) / 720.0f; }
    std::string tag(const std::string& name) const {
        return std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height) + "_" + name;
    }
    std::unique_ptr<GameProcess> start() {
        auto game = std::make_unique<GameProcess>(
            VERDALIS_BINARY, dir / "data", GameProcess::Display::Window,
            std::vector<std::string>{
                "--size", std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height)},
            GameProcess::Start::FirstScene);
        EXPECT_TRUE(game->ok());
        EXPECT_EQ(
            game->send({{"cmd", "wait"}, {"for", "scene"}, {"value", "LoginSplash"}, {"max_frames", 600}})
                .contains("error"),
            false);
        game->send({{"cmd", "frames"}, {"n", 20}});
        return game;
    }
    // Presses the button bound to `operation` and checks nothing else took the press.
    void press(GameProcess& game, const std::string& operation) {
        Json answer = game.send({{"cmd", "press"}, {"button", operation}});
        ASSERT_FALSE(answer.contains("error")) << answer.dump();
        EXPECT_FALSE(answer.contains("warning")) << answer.dump();
        game.send({{"cmd", "frames"}, {"n", 5}});
    }
    // A button shows its fill beside its label and enough pixels of its label colour inside it.
    void expectButton(const Bitmap& shot, const LayoutAtSize& l, const std::string& name, Color fill,
                      Color ink, const std::string& what) {
        Rect r = l[name];
        EXPECT_LT(distance(pixelAt(shot, r.x + r.w * 0.95f, r.y + r.h * 0.5f), fill), 0.15f)
            << what << ": " << name;
        EXPECT_GT(countIn(shot, r, near(ink, 0.3f), 3), area(r) / 60) << what << ": the label of " << name;
    }
};

TEST_P(LoginWindowTest, SignInCanvasShowsEveryWayInWithItsLabel) {
    auto game = start();
    Bitmap shot = screenshot(*game, tag("signin.png"));
    ASSERT_EQ(shot.width(), GetParam().width);
    ASSERT_EQ(shot.height(), GetParam().height);
    LayoutAtSize l(GetParam(), [] { buildLoginSplashLayout().loginCanvas->setActive(true); });
    std::string what = tag("sign-in");

    expectButton(shot, l, "GuestLoginButton", palette::kGold, palette::kGoldInk, what);
    expectButton(shot, l, "IDLoginButton", Color::hex(0x37474f), Color::white(), what);
    expectButton(shot, l, "FbLoginButton", Color::hex(0x3b5998), Color::white(), what);
    expectButton(shot, l, "GoogleLoginButton", Color::white(), Color::hex(0x3c4043), what);
    // The offline button is a light veil over the dark card: lighter than the card, with white text.
    Rect card = l["SignInCard"], offline = l["OfflinePlayButton"];
    EXPECT_GT(luminance(pixelAt(shot, offline.x + offline.w * 0.95f, offline.y + offline.h * 0.5f)),
              luminance(pixelAt(shot, card.x + card.w * 0.5f, card.y + 8)) + 0.05f);
    EXPECT_GT(countIn(shot, offline, brighterThan(0.9f), 3), area(offline) / 60) << what;
    EXPECT_GT(countIn(shot, l["TermsButton"], near(palette::kSoft, 0.3f)), area(l["TermsButton"]) / 60)
        << what;
    // The badges: a white disc with the provider's letter in its colour.
    Rect badge = l["FbLoginButton"];
    Rect fb = {badge.x + 12 * unit(), badge.y + 12 * unit(), badge.h - 24 * unit(), badge.h - 24 * unit()};
    EXPECT_GT(countIn(shot, fb, brighterThan(0.95f)), area(fb) / 4) << what << ": the badge's white disc";
    EXPECT_GT(countIn(shot, fb, near(Color::hex(0x3b5998), 0.2f)), area(fb) / 20) << what << ": its F";
    // The game's name in white over the felt, and the racked balls beside the card.
    Rect title = l["loginCanvas/Title"];
    EXPECT_GT(countIn(shot, title, brighterThan(0.95f)), area(title) / 15) << what;
    Rect art = l["RackArt"];
    Color felt = pixelAt(shot, art.x + 2, art.y + 2);
    EXPECT_GT(countIn(shot, art, [&](Color c) { return distance(c, felt) > 0.4f; }), area(art) / 8) << what;
}

TEST_P(LoginWindowTest, RegistrationDialogIsWholeOnTheScreenWithItsFields) {
    auto game = start();
    press(*game, "IDLoginButtonPressed");
    press(*game, "showRegisterDialog");
    Bitmap shot = screenshot(*game, tag("register.png"));
    LayoutAtSize l(GetParam(), [] { buildLoginSplashLayout().idRegisterDialog->setActive(true); });
    std::string what = tag("registration");

    // The panel reaches every edge it should, inside the screen, and the dimmed felt lies beyond it.
    Rect p = l["idRegisterDialog/Panel"];
    float in = 6 * unit(), out = 28 * unit();
    ASSERT_GE(p.x - out, 0);
    ASSERT_GE(p.y - out, 0);
    ASSERT_LE(p.x + p.w + out, float(GetParam().width));
    ASSERT_LE(p.y + p.h + out, float(GetParam().height));
    struct Edge {
        const char* name;
        Vec2 inside, outside;
    };
    Vec2 c = p.centre();
    for (Edge e : {Edge{"top", {c.x, p.y + in}, {c.x, p.y - out}},
                   Edge{"bottom", {c.x, p.y + p.h - in}, {c.x, p.y + p.h + out}},
                   Edge{"left", {p.x + in, c.y}, {p.x - out, c.y}},
                   Edge{"right", {p.x + p.w - in, c.y}, {p.x + p.w + out, c.y}}}) {
        EXPECT_LT(distance(pixelAt(shot, e.inside.x, e.inside.y), palette::kPanel), 0.06f)
            << what << " " << e.name;
        EXPECT_LT(luminance(pixelAt(shot, e.outside.x, e.outside.y)), 0.2f)
            << what << " beyond the " << e.name;
    }
    Rect title = l["idRegisterDialog/Title"];
    EXPECT_GT(countIn(shot, title, darkerThan(0.2f)), area(title) / 25) << what << ": the title";
    // Each field: white inside its grey frame, its grey placeholder at the left, its caption above.
    for (const char* f :
         {"regiterEmail", "registerPassword", "registerNickname", "registerDoc", "registerTel"}) {
        Rect r = l[f], frame = l[std::string(f) + "Frame"], caption = l[std::string(f) + "Caption"];
        EXPECT_LT(distance(pixelAt(shot, r.x + r.w * 0.97f, r.y + r.h * 0.5f), Color::white()), 0.05f)
            << what << " " << f;
        EXPECT_LT(distance(pixelAt(shot, frame.x + frame.w * 0.5f, frame.y + 1), palette::kFieldEdge), 0.12f)
            << what << " " << f << " frame";
        EXPECT_GT(countIn(shot, r, near(Color::hex(0x8a8a8a), 0.25f), 4), area(r) / 80)
            << what << " " << f << " placeholder";
        EXPECT_GT(countIn(shot, caption, near(palette::kCaption, 0.25f)), area(caption) / 40)
            << what << " " << f << " caption";
    }
    expectButton(shot, l, "RegisterSubmitButton", palette::kPrimary, Color::white(), what);
    Rect notice = l["registerInvalidInput"];
    EXPECT_EQ(countIn(shot, notice, near(palette::kError, 0.3f)), 0) << what << ": no notice before a try";

    // Sent empty, the form is refused with its notice, in red, between the fields and the button.
    press(*game, "RegisterNewAccountWithID");
    Bitmap refused = screenshot(*game, tag("register_refused.png"));
    EXPECT_GT(countIn(refused, notice, near(palette::kError, 0.3f)), area(notice) / 40)
        << what << ": the notice";
}

TEST_P(LoginWindowTest, MenuHeaderShowsThePlayerAndItsButtons) {
    auto game = start();
    // A guest sign-in is the quickest way in: the game's own local server answers it.
    Json pressed = game->send({{"cmd", "press"}, {"button", "GuestLogin"}});
    ASSERT_FALSE(pressed.contains("error")) << pressed.dump();
    ASSERT_FALSE(game->send({{"cmd", "wait"}, {"for", "scene"}, {"value", "Menu"}, {"max_frames", 1800}})
                     .contains("error"));
    game->send({{"cmd", "frames"}, {"n", 20}});
    Bitmap shot = screenshot(*game, tag("menu.png"));
    LayoutAtSize l(GetParam(), [] { buildMenuLayout(); });
    std::string what = tag("menu");

    // The picture: the placeholder's head in its circle, inside a gold rim.
    Rect avatar = l["playerAvatar"], rim = l["AvatarRim"];
    EXPECT_GT(countIn(shot, avatar, near(Color::hex(0x546e7a), 0.15f)), area(avatar) / 10) << what;
    EXPECT_GT(countIn(shot, avatar, near(Color::hex(0xcfd8dc), 0.15f)), area(avatar) / 10) << what;
    EXPECT_LT(distance(pixelAt(shot, rim.x + rim.w * 0.5f, rim.y + 1.5f), palette::kGold), 0.25f)
        << what << " rim";
    // The name in white and the balance in gold beside its coin.
    Rect name = l["playerName"], coins = l["coinsTextMenu"], coin = l["CoinIcon"];
    EXPECT_GT(countIn(shot, name, brighterThan(0.95f)), area(name) / 30) << what << ": the name";
    // A new guest's balance is "0": one gold glyph at the start of its label.
    EXPECT_GT(countIn(shot, coins, near(palette::kGold, 0.25f)), area(coins) / 100)
        << what << ": the balance";
    EXPECT_GT(countIn(shot, coin, near(palette::kGold, 0.25f)), area(coin) / 5) << what << ": the coin";
    expectButton(shot, l, "OfflinePlayButton", palette::kPrimary, Color::white(), what);
    expectButton(shot, l, "SignOutButton", Color::hex(0x546e7a), Color::white(), what);
    // The bar is dark between the two ends, and the felt shows below it.
    Rect bar = l["HeaderBar"];
    float mid = float(GetParam().width) * 0.5f;
    EXPECT_LT(luminance(pixelAt(shot, mid, bar.y + bar.h * 0.5f)), 0.15f) << what;
    Color below = pixelAt(shot, mid, bar.y + bar.h + 40 * unit());
    EXPECT_GT(below.g, below.r + 0.15f) << what << ": the felt under the header";
}

INSTANTIATE_TEST_SUITE_P(Sizes, LoginWindowTest, ::testing::Values(Size{1280, 720}, Size{2340, 1080}),
                         [](const ::testing::TestParamInfo<Size>& param) {
                             return std::to_string(param.param.width) + "x" +
                                    std::to_string(param.param.height);
                         });

// The sign-in screens in a 1280 × 720 window of this process.
class LoginInProcessTest : public GameWindowTest {
protected:
    LoginInProcessTest() : GameWindowTest("login_window") {}
    void SetUp() override {
        GameWindowTest::SetUp();
        if (IsSkipped()) return;
        setenv("SDL_RENDER_DRIVER", "software", 1);  // the same pixels on every machine
        EngineOptions o;
        o.virtualClock = true;
        engine = std::make_unique<Engine>(o);
        engine->scenes().registerScene("LoginSplash", [this] { layout = buildLoginSplashLayout(); });
        engine->scenes().loadScene("LoginSplash");
        engine->scenes().applyPendingLoad();
        WindowOptions w;
        w.vsync = false;
        window = std::make_unique<Window>(*engine, w);
    }
    void TearDown() override {
        if (engine) engine->scenes().destroyAll();
        window.reset();
        engine.reset();
        GameWindowTest::TearDown();
    }
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Window> window;
    LoginSplashLayout layout;
};

// The splash as a returning player sees it while the game connects: the racked balls under the game's name,
// the loading bar filled in gold as far as its progress and dark beyond, its text under it.
TEST_F(LoginInProcessTest, LoadingBarFillsAsFarAsItsProgress) {
    Engine& engine = *this->engine;
    layout.splashCanvas->setActive(true);
    layout.loadinScroll->progress = 0.6f;
    layout.scrolltext->setText("Cargando Contenido Verdalis %60...");
    engine.runFrames(2);
    std::string error, path = "window_screenshots/login_splash_1280x720.png";
    std::filesystem::create_directories("window_screenshots");
    ASSERT_TRUE(window->screenshot(path, error)) << error;
    Bitmap shot = Bitmap::loadPng(path, error);
    ASSERT_FALSE(shot.empty()) << error;

    Rect bar = UiRect::of(layout.loadinScroll->gameObject())->screenRect();
    float y = bar.y + bar.h * 0.5f;
    for (float t : {0.05f, 0.3f, 0.55f})
        EXPECT_LT(distance(pixelAt(shot, bar.x + bar.w * t, y), palette::kGold), 0.15f) << "filled at " << t;
    for (float t : {0.65f, 0.8f, 0.95f}) {
        Color c = pixelAt(shot, bar.x + bar.w * t, y);
        EXPECT_GT(distance(c, palette::kGold), 0.5f) << "empty at " << t;
        EXPECT_LT(luminance(c), 0.2f) << "the dark track at " << t;
    }
    Rect text = UiRect::of(layout.scrolltext->gameObject())->screenRect();
    EXPECT_GT(countIn(shot, text, near(palette::kLight, 0.2f)), area(text) / 40) << "the loading text";
    Rect title = UiRect::of(*GameObject::findAny("Title"))->screenRect();
    EXPECT_GT(countIn(shot, title, brighterThan(0.95f)), area(title) / 15) << "the game's name";
}

// SDL's key events, as a keyboard makes them, reach the e-mail dialog's fields through the pump: a click
// puts the caret in the address, Tab goes on to the password and Shift+Tab back, Enter in the password
// presses the dialog's submit button once, with both texts in their fields.
TEST_F(LoginInProcessTest, TabAndEnterWalkAndSubmitTheEmailDialog) {
    Engine& engine = *this->engine;
    layout.idLoginDialog->setActive(true);
    int submits = 0;
    std::string sentEmail, sentPassword;
    layout.buttons.at("LoginWithEmailAccount")->onClick.addListener([&] {
        ++submits;
        sentEmail = layout.loginEmail->text();
        sentPassword = layout.loginPassword->text();
    });
    engine.runFrames(2);

    auto push = [](SDL_Event e) { SDL_PushEvent(&e); };
    auto mouse = [&](Uint32 type, Vec2 p) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = int(p.x);
            e.motion.y = int(p.y);
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = int(p.x);
            e.button.y = int(p.y);
        }
        push(e);
    };
    auto type = [&](const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
        push(e);
        engine.runFrames(1);
    };
    auto key = [&](SDL_Keycode k, Uint16 mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = k;
        e.key.keysym.mod = mod;
        push(e);
        engine.runFrames(1);
    };
    Vec2 email = UiRect::of(layout.loginEmail->gameObject())->screenRect().centre();
    mouse(SDL_MOUSEMOTION, email);
    mouse(SDL_MOUSEBUTTONDOWN, email);
    engine.runFrames(1);
    mouse(SDL_MOUSEBUTTONUP, email);
    engine.runFrames(2);
    ASSERT_TRUE(layout.loginEmail->focused());
    type("ana@ejemplo.com");
    key(SDLK_TAB);
    EXPECT_TRUE(layout.loginPassword->focused()) << "Tab goes on to the password";
    type("clave1");
    key(SDLK_TAB, KMOD_LSHIFT);
    EXPECT_TRUE(layout.loginEmail->focused()) << "Shift+Tab goes back to the address";
    key(SDLK_TAB);
    ASSERT_TRUE(layout.loginPassword->focused());
    std::string error;
    std::filesystem::create_directories("window_screenshots");
    EXPECT_TRUE(window->screenshot("window_screenshots/login_keys_password_focused.png", error)) << error;
    EXPECT_EQ(submits, 0);
    key(SDLK_RETURN);
    EXPECT_EQ(submits, 1) << "Enter presses the dialog's submit button";
    EXPECT_EQ(sentEmail, "ana@ejemplo.com");
    EXPECT_EQ(sentPassword, "clave1");
    EXPECT_EQ(InputField::focusedField(), nullptr);
}

}  // namespace
}  // namespace verdalis::testing
