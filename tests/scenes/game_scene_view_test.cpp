#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/render/ball_renderer.h"
#include "engine/render/fonts.h"
#include "engine/render/pictures/catalog.h"
#include "engine/render/renderable.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/text_renderer.h"
#include "scenes/game_scene.h"
#include "scenes/game_scene_view.h"
#include "tests/table/match_scene_fixture.h"

namespace verdalis {
namespace {

struct Box {
    float left, right, bottom, top;
};

// The world rectangle a sprite covers, turned with its object.
Box spriteBox(const Transform& t, const SpriteRenderer& s) {
    Vec3 p = t.position(), k = t.lossyScale();
    float w = s.size.x * k.x, h = s.size.y * k.y;
    float l = -s.pivot.x * w, r = (1 - s.pivot.x) * w, b = -(1 - s.pivot.y) * h, tp = s.pivot.y * h;
    Box box{1e9f, -1e9f, 1e9f, -1e9f};
    for (Vec3 corner : {Vec3{l, tp, 0}, Vec3{r, tp, 0}, Vec3{r, b, 0}, Vec3{l, b, 0}}) {
        Vec3 c = p + t.rotation().rotate(corner);
        box = {std::min(box.left, c.x), std::max(box.right, c.x), std::min(box.bottom, c.y),
               std::max(box.top, c.y)};
    }
    return box;
}

// Every renderer on `root` and below, active or not.
std::vector<Renderable*> renderablesUnder(GameObject& root) {
    std::vector<Renderable*> found;
    std::vector<Transform*> todo{&root.transform()};
    while (!todo.empty()) {
        Transform* t = todo.back();
        todo.pop_back();
        for (Transform* child : t->children()) todo.push_back(child);
        for (const auto& c : t->gameObject().components())
            if (auto* r = dynamic_cast<Renderable*>(c.get())) found.push_back(r);
    }
    return found;
}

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
    GameControllerScript& hud() { return *gm().gameControllerScript.get(); }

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

// The plates as drawn: the shooter's gold rim shows and the other plate's name is faint; the faint name is
// the controllers' choice, the bubble's text fading with its bubble is the animator's, and neither undoes
// the other.
TEST_F(GameSceneViewTest, TheIdlePlateIsFaintAndTheBubbleTextFadesWithItsBubble) {
    auto drawnAlpha = [](const char* name) {
        const TextRenderer& t = *GameObject::findAny(name)->getComponent<TextRenderer>();
        return t.color.a * t.opacity;
    };
    auto rimShown = [](const char* plate) {
        Transform* rim = GameObject::findAny(plate)->transform().find("PlateRimView");
        return rim && rim->gameObject().getComponent<SpriteRenderer>()->enabled();
    };
    engine->runFrames(7 * 60);  // the opening text has come and gone
    EXPECT_NEAR(drawnAlpha("BubbleText"), 0.0f, 1e-3) << "hidden with its bubble";
    hud().resetTimers(2, true);  // Jugador 2's turn, announced
    engine->runFrames(30);
    EXPECT_NEAR(drawnAlpha("BubbleText"), 1.0f, 1e-3);
    EXPECT_NEAR(drawnAlpha("PlayerName2"), 1.0f, 1e-3);
    EXPECT_NEAR(drawnAlpha("PlayerName1"), GameControllerScript::kIdlePlateAlpha, 1e-3);
    EXPECT_TRUE(rimShown("Plate2"));
    EXPECT_FALSE(rimShown("Plate1"));
    engine->runFrames(6 * 60);
    EXPECT_NEAR(drawnAlpha("BubbleText"), 0.0f, 1e-3) << "hidden with its bubble";
    EXPECT_NEAR(drawnAlpha("PlayerName1"), GameControllerScript::kIdlePlateAlpha, 1e-3);
}

// While a player aims nothing of the head-up display lies over the bed, where the balls roll, or over a
// pocket's hole: not the plates, clocks and names, the bubble, the tray or the groups message that pops up as
// the first ball drops (Jugador 2 potting first here), the power slider or the buttons.
TEST_F(GameSceneViewTest, NothingTheHudDrawsCoversTheBedOrAPocket) {
    const auto& L = pictures::tableLayout();
    gm().ballsStriked = true;
    endShotAsStruck();  // Jugador 1 touches nothing: Jugador 2 at the table
    touch(0, "Ball12");
    pot(12, 1);
    endShotAsStruck();
    ASSERT_TRUE(GameObject::findAny("BallsTypeMessage")->activeSelf());
    hud().showMessage("Jugador desconectado. Has ganado");  // the longest bubble text between the rows
    engine->runFrames(20);                                  // the bubble and the message have popped in

    auto overlaps = [](const Box& a, const Box& b) {
        return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
    };
    auto nearCircle = [](const Box& a, float cx, float cy, float r) {
        float dx = std::max({a.left - cx, 0.0f, cx - a.right}),
              dy = std::max({a.bottom - cy, 0.0f, cy - a.top});
        return dx * dx + dy * dy < r * r;
    };
    const Box bed{L.bedLeft, L.bedRight, L.bedBottom, L.bedTop};
    int checked = 0;
    for (const char* root :
         {"GameController", "PotedBallsGUI", "ShotPowerInd", "CueSpin", "ChatButton", "prizeText"}) {
        GameObject* top = GameObject::findAny(root);
        ASSERT_TRUE(top) << root;
        std::vector<Transform*> todo{&top->transform()};
        while (!todo.empty()) {
            Transform* t = todo.back();
            todo.pop_back();
            for (Transform* child : t->children()) todo.push_back(child);
            GameObject& go = t->gameObject();
            if (!go.activeInHierarchy()) continue;
            Vec3 p = t->position();
            std::vector<Box> boxes;
            if (auto* s = go.getComponent<SpriteRenderer>(); s && s->enabled() && s->color.a * s->opacity > 0)
                boxes.push_back(spriteBox(*t, *s));
            if (auto* text = go.getComponent<TextRenderer>();
                text && text->enabled() && !text->text.empty()) {
                int w = 0, h = 0;
                Fonts::measure(text->text, 100, text->bold, w, h);
                float width = float(w) / 100.0f * text->size, height = float(h) / 100.0f * text->size;
                float left = text->align == TextRenderer::Align::Left    ? p.x
                             : text->align == TextRenderer::Align::Right ? p.x - width
                                                                         : p.x - width * 0.5f;
                boxes.push_back({left, left + width, p.y - height * 0.5f, p.y + height * 0.5f});
            }
            for (const Box& b : boxes) {
                ++checked;
                EXPECT_FALSE(overlaps(b, bed)) << go.name() << " lies over the bed";
                for (int pocket = 0; pocket < 6; ++pocket) {
                    float x = 0, y = 0;
                    L.pocketCentre(pocket, x, y);
                    float r = pocket % 3 == 1 ? L.sidePocketRadius : L.cornerPocketRadius;
                    EXPECT_FALSE(nearCircle(b, x, y, r)) << go.name() << " covers pocket " << pocket + 1;
                }
            }
        }
    }
    EXPECT_GE(checked, 20) << "plates, clocks, avatars, names, the bubble, 14 icons, the message";
}

// The head-up display is drawn over the table wherever they meet: the cue crossing the power slider or
// passing under a plate stays under it. The render system draws larger depth first, then higher
// sortingOrder.
TEST_F(GameSceneViewTest, TheHudIsDrawnOverEveryTableObject) {
    auto drawnAfter = [](const Renderable& a, const Renderable& b) {
        float da = a.depth(), db = b.depth();
        return da != db ? da < db : a.sortingOrder > b.sortingOrder;
    };
    struct Pose {
        const char* name;
        float aimX, aimY;  // the cue ball aims here; the cue lies the other way
    };
    // Rightwards from the head spot the cue runs left over the slider; downwards from under Jugador 2's
    // plate it runs up under the plate.
    const Pose poses[] = {{"cue across the slider", 3.0f, -0.69f},
                          {"cue under Jugador 2's plate", 3.3f, -3.0f}};
    for (const Pose& pose : poses) {
        SCOPED_TRACE(pose.name);
        if (pose.aimY < -1) place(0, 3.3f, 0.8f);
        command({{"cmd", "aim"}, {"x", pose.aimX}, {"y", pose.aimY}});
        engine->runFrames(2);
        std::vector<Renderable*> table;
        for (const char* root : {"Table", "WhiteBall", "Cue", "TargetLine", "BallHand", "WhiteBallLimits"})
            for (Renderable* r : renderablesUnder(*GameObject::findAny(root))) table.push_back(r);
        for (int n = 1; n <= 15; ++n)
            for (Renderable* r : renderablesUnder(ball(n))) table.push_back(r);
        ASSERT_TRUE(GameObject::findAny("CueView")) << "the cue is drawn";
        int pairs = 0;
        for (const char* root : {"GameController", "PotedBallsGUI", "ShotPowerInd", "CueSpin"}) {
            for (Renderable* hud : renderablesUnder(*GameObject::findAny(root))) {
                for (Renderable* world : table) {
                    ++pairs;
                    EXPECT_TRUE(drawnAfter(*hud, *world))
                        << hud->gameObject().name() << " (z " << hud->depth() << ") under "
                        << world->gameObject().name() << " (z " << world->depth() << ")";
                }
            }
        }
        EXPECT_GT(pairs, 0);
    }
    // The see-through panels have an opaque backing, so what passes under them does not show through.
    for (const char* panel : {"ShotPowerInd", "Plate1", "Plate2", "CueSpin"}) {
        Transform* backing = GameObject::findAny(panel)->transform().find("HudBacking");
        ASSERT_TRUE(backing) << panel;
        auto* s = backing->gameObject().getComponent<SpriteRenderer>();
        ASSERT_TRUE(s);
        EXPECT_EQ(s->color.a, 1.0f) << panel;
        EXPECT_TRUE(drawnAfter(*GameObject::findAny(panel)->getComponent<SpriteRenderer>(), *s))
            << panel << "'s backing is behind it";
    }
}

// At each window size the whole of both plates shows, their gold rims and clock rings too, and the table
// is as large as the camera's width allows.
TEST_F(GameSceneViewTest, ThePlatesLieInsideTheScreenAtEveryWindowSize) {
    const auto& L = pictures::tableLayout();
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{1280, 720}, {2340, 1080}, {1024, 768}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        Camera& camera = engine->camera();
        camera.screenWidth = size.width;
        camera.screenHeight = size.height;
        engine->runFrames(1);
        Camera fitted = camera;
        fitMatchCamera(fitted);
        EXPECT_EQ(camera.orthographicSize, fitted.orthographicSize) << "the table keeps its size";
        auto onScreen = [&](const Box& b, const std::string& what) {
            Vec2 topLeft = camera.worldToScreen({b.left, b.top, 0});
            Vec2 bottomRight = camera.worldToScreen({b.right, b.bottom, 0});
            EXPECT_GE(topLeft.x, 0.0f) << what;
            EXPECT_GE(topLeft.y, 0.0f) << what;
            EXPECT_LE(bottomRight.x, float(size.width)) << what;
            EXPECT_LE(bottomRight.y, float(size.height)) << what;
        };
        int checked = 0;
        for (int i = 1; i <= 2; ++i) {
            std::string n = std::to_string(i);
            for (const std::string& name : {"Plate" + n, "AvatarClock" + n, "Avatar" + n}) {
                GameObject* go = GameObject::findAny(name);
                ASSERT_TRUE(go) << name;
                onScreen(spriteBox(go->transform(), *go->getComponent<SpriteRenderer>()), name);
                ++checked;
            }
            Transform* rim = GameObject::findAny("Plate" + n)->transform().find("PlateRimView");
            ASSERT_TRUE(rim);
            onScreen(spriteBox(*rim, *rim->gameObject().getComponent<SpriteRenderer>()),
                     "Plate" + n + "'s rim");
        }
        EXPECT_EQ(checked, 6);
        onScreen({L.outerLeft(), L.outerRight(), L.outerBottom(), L.outerTop()}, "the table");
    }
}

TEST(MatchCamera, ShowsTheTableAndThePlatesOnEveryScreenShape) {
    // The top of the plates' clock rings, and the table's lower rail, in world units.
    constexpr float kPlatesTop = 3.73f, kTableBottom = -3.968f, kTableHalfWidth = 6.15f;
    struct Case {
        const char* name;
        int width, height;
        float seenAcross;  // 0: wider than the usual width, so the plates fit
    };
    const Case cases[] = {
        {"16:9", 1280, 720, 14.2f},       {"16:9 at 2560x1440", 2560, 1440, 14.2f},
        {"4:3 tablet", 1024, 768, 14.2f}, {"18:9 phone", 2160, 1080, 16.2f},
        {"18.5:9 phone", 2220, 1080, 0},  {"19.5:9 phone", 2340, 1080, 0},
        {"20:9 phone", 2400, 1080, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Camera camera;
        camera.screenWidth = c.width;
        camera.screenHeight = c.height;
        fitMatchCamera(camera);
        camera.centre = CameraAdjustSize().centreFor(camera);
        float across = camera.orthographicSize * 2 * camera.aspect();
        if (c.seenAcross > 0)
            EXPECT_NEAR(across, c.seenAcross, 1e-3);
        else
            EXPECT_GT(across, 16.2f);
        EXPECT_GE(camera.worldToScreen({0, kPlatesTop, 0}).y, 0.0f) << "the plates are on the screen";
        EXPECT_LE(camera.worldToScreen({0, kTableBottom, 0}).y, float(c.height)) << "so is the table";
        EXPECT_GE(camera.worldToScreen({-kTableHalfWidth, 0, 0}).x, 0.0f);
        EXPECT_LE(camera.worldToScreen({kTableHalfWidth, 0, 0}).x, float(c.width));
    }
}

}  // namespace
}  // namespace verdalis
