/*
 * Builds a playable-looking table out of game objects and hands back a TestTable of pointers
 * through which a test moves, shows or hides the pieces. buildTestTable sets the camera, creates
 * the objects, racks the balls and takes one first aim. Every ball move goes through setBall so
 * that its shadow follows, and aim reads the cue ball's place back from its transform, so balls
 * must be placed before aiming. The camera fit depends on the window's shape, so callers run
 * adjustCamera again after a resize. Depth orders the pieces: the more negative the z, the nearer
 * the viewer.
 */
#pragma once
// A table built the way the match scene will be (table picture, sixteen balls with shadows, cue, guide
// lines, head-up display), for the window tests and the window benchmark. Positions are world units on the
// table of pictures::tableLayout(); the camera sees 14.2 units across at 16:9.

#include <array>
#include <cmath>

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/render/ball_renderer.h"
#include "engine/render/line_renderer.h"
#include "engine/render/pictures/ball_painter.h"
#include "engine/render/pictures/catalog.h"
#include "engine/render/sprite_renderer.h"
#include "engine/ui/animator.h"
#include "engine/ui/standard_clips.h"
#include "engine/ui/ui_factory.h"

namespace verdalis::testing {

constexpr float kBallRadius = 0.19f;
// One radius above the shadows: -0.24 + 0.19 = -0.05, the z that setBall gives each shadow.
constexpr float kBallZ = -0.24f;
constexpr float kLineZ = -3.0f;

// Holds plain pointers and owns nothing: they are null until buildTestTable fills them and dangle
// once the scene's objects are destroyed. Both arrays are indexed by ball number, with 0 the cue
// ball.
struct TestTable {
    GameObject* table = nullptr;
    std::array<GameObject*, 16> balls{};
    std::array<GameObject*, 16> shadows{};
    GameObject* cue = nullptr;
    LineRenderer* aimLine = nullptr;
    LineRenderer* ring = nullptr;
    LineRenderer* objectLine = nullptr;
    LineRenderer* deflectionLine = nullptr;
    GameObject* hand = nullptr;
    GameObject* headArea = nullptr;
    GameObject* bubble = nullptr;
    Text* bubbleText = nullptr;
    GameObject* banner = nullptr;
    Image* clock1 = nullptr;
    Image* clock2 = nullptr;
    Text* fps = nullptr;
};

// Sets the camera as the match camera does: 14.2 units across (16.2 beyond an aspect of 1.8).
inline void adjustCamera(Camera& cam) {
    float width = cam.aspect() > 1.8f ? 16.2f : 14.2f;
    // orthographicSize is half the visible height. At 1280x720 it is 14.2 * 720 / 1280 / 2, about
    // 3.99; at 2340x1080 the wider 16.2 applies and gives about 3.74.
    cam.orthographicSize = width * float(cam.screenHeight) / float(cam.screenWidth) * 0.5f;
    cam.centre = {0, -0.45f};
}

// `n` must be 0 to 15 and isn't checked. Only the ball takes p.z; the shadow stays at its own
// fixed depth just above the cloth.
inline void setBall(TestTable& t, int n, Vec3 p) {
    t.balls[std::size_t(n)]->transform().setPosition(p);
    // The shadow falls away from the lamp over the table's centre.
    const auto& L = pictures::tableLayout();
    Vec3 away = Vec3{p.x - L.centreX(), p.y - L.centreY(), 0}.normalized();
    // A constant offset plus 0.04 outwards: a ball straight to the right of the centre has its
    // shadow moved by (0.08, -0.05), one straight above it by (0.04, -0.01).
    t.shadows[std::size_t(n)]->transform().setPosition(
        {p.x + 0.04f + away.x * 0.04f, p.y - 0.05f + away.y * 0.04f, -0.05f});
}

// The standard eight-ball rack on the foot spot, the cue ball on the head spot.
inline void rack(TestTable& t) {
    const auto& L = pictures::tableLayout();
    float footX = L.centreX() + (L.bedRight - L.bedLeft) * 0.25f, y0 = L.centreY();
    // Row r has r + 1 balls and the rest of its five entries are zero. The loop below must stop at
    // k <= r, or those zeros would move the cue ball into the rack.
    static const int kRows[5][5] = {{1}, {11, 5}, {2, 8, 10}, {9, 7, 14, 4}, {6, 15, 13, 3, 12}};
    // Rows of an equilateral triangle, with 0.002 of play so that no balls overlap: dx is about
    // 0.331 and dy 0.382, which puts neighbours in adjacent rows about 0.3822 apart against a
    // diameter of 0.38.
    float dx = 2 * kBallRadius * std::sqrt(3.0f) / 2 + 0.002f, dy = 2 * kBallRadius + 0.002f;
    for (int r = 0; r < 5; ++r)
        for (int k = 0; k <= r; ++k)
            setBall(t, kRows[r][k], {footX + dx * float(r), y0 + dy * (float(k) - float(r) * 0.5f), kBallZ});
    setBall(t, 0, {-2.9f, -0.69f, kBallZ});
}

// Points the cue and the guide lines from the cue ball at `ghost` (where the cue ball would touch the
// object ball) with the object ball at `object`.
inline void aim(TestTable& t, Vec3 ghost, Vec3 object) {
    // The cue ball's place is read once here, so moving it later leaves the cue and lines behind
    // until the next call. `ghost` must differ from it in x or y, since the direction comes from
    // their difference.
    Vec3 c = t.balls[0]->transform().position();
    Vec3 u = Vec3{ghost.x - c.x, ghost.y - c.y, 0}.normalized();
    float angle = std::atan2(u.y, u.x) * kRad2Deg;
    // The cue's position is its tip, 0.3 behind the ball's centre, which leaves a gap of 0.11 to
    // the ball's surface.
    t.cue->transform().setPosition({c.x - u.x * 0.3f, c.y - u.y * 0.3f, -0.5f});
    t.cue->transform().setEulerAngles({0, 0, angle});
    t.aimLine->positions = {{c.x, c.y, kLineZ}, {ghost.x, ghost.y, kLineZ}};
    t.ring->transform().setPosition({ghost.x, ghost.y, kLineZ});
    // Not normalized: with the balls touching, `v` is one diameter long, so both lines drawn from
    // it measure 1.5 * 0.38 = 0.57.
    Vec3 v = object - ghost;
    t.objectLine->positions = {{object.x, object.y, kLineZ},
                               {object.x + v.x * 1.5f, object.y + v.y * 1.5f, kLineZ}};
    // The cue ball leaves at right angles to the object ball, on the side that still goes forward.
    // With u = (1, 0) and v = (0.27, 0.27), the first perpendicular (-0.27, 0.27) points back, so
    // it flips to (0.27, -0.27). In a dead straight shot the dot product is about zero and either
    // side may come out.
    Vec3 side{-v.y, v.x, 0};
    if (side.dot(u) < 0) side = -side;
    t.deflectionLine->positions = {{ghost.x, ghost.y, kLineZ},
                                   {ghost.x + side.x * 1.5f, ghost.y + side.y * 1.5f, kLineZ}};
    t.aimLine->gameObject().setActive(true);
    t.ring->gameObject().setActive(true);
    t.objectLine->gameObject().setActive(true);
    t.deflectionLine->gameObject().setActive(true);
}

// The line starts hidden and without points; aim supplies the end points and activates it.
inline LineRenderer& guideLine(const char* name, float width, Color c) {
    GameObject& go = GameObject::create(name);
    LineRenderer& l = go.addComponent<LineRenderer>();
    l.setWidth(width);
    l.setColor(c);
    go.setActive(false);
    return l;
}

// `engine` is used only for its camera; the objects come from GameObject::create.
inline TestTable buildTestTable(Engine& engine, int tableNumber = 0) {
    TestTable t;
    adjustCamera(engine.camera());
    const auto& L = pictures::tableLayout();
    t.table = &GameObject::create("Table");
    t.table->addComponent<SpriteRenderer>(pictures::table(tableNumber),
                                          Vec2{L.outerWidth(), L.outerHeight()});
    t.table->transform().setPosition({L.centreX(), L.centreY(), 0});
    for (int n = 0; n < 16; ++n) {
        GameObject& shadow = GameObject::create("Shadow" + std::to_string(n));
        shadow.addComponent<SpriteRenderer>(pictures::ballShadow(),
                                            Vec2{kBallRadius * 3.2f, kBallRadius * 3.2f});
        t.shadows[std::size_t(n)] = &shadow;
        GameObject& ball = GameObject::create(n == 0 ? "WhiteBall" : "Ball" + std::to_string(n));
        ball.setTag(n == 0 ? "WhiteBall" : "Ball" + std::to_string(n));
        ball.addComponent<BallRenderer>(n);
        ball.transform().setLocalScale({2 * kBallRadius, 2 * kBallRadius, 2 * kBallRadius});
        t.balls[std::size_t(n)] = &ball;
    }
    // Needs all sixteen balls and shadows to exist, because setBall dereferences both.
    rack(t);

    t.cue = &GameObject::create("Cue");
    SpriteRenderer& cue = t.cue->addComponent<SpriteRenderer>(pictures::cue(0), Vec2{7.6f, 0.19f});
    cue.pivot = {1.0f, 0.5f};  // the tip sits at the object's position
    t.aimLine = &guideLine("Line", 0.035f, Color(1, 1, 1, 0.9f));
    t.objectLine = &guideLine("Line3", 0.03f, Color(1, 1, 1, 0.75f));
    t.deflectionLine = &guideLine("Line2", 0.03f, Color(1, 1, 1, 0.45f));
    t.ring = &guideLine("Circle", 0.03f, Color(1, 1, 1, 0.95f));
    // The circle is built once around the object's origin, and aim only moves the object. The
    // aiming test samples the ring at this same 0.95 of the radius, so the two must change
    // together.
    t.ring->setCircle(0.95f * kBallRadius * 1.0f, 20, 20);
    t.ring->loop = true;
    // Gives the cue a pose and the lines valid points from the start. Since aim also activates the
    // lines, they are hidden again right after.
    aim(t, {1.5f, -0.62f, kLineZ}, {1.5f + 2 * kBallRadius, -0.6f, kBallZ});
    for (LineRenderer* l : {t.aimLine, t.ring, t.objectLine, t.deflectionLine})
        l->gameObject().setActive(false);

    t.headArea = &GameObject::create("WhiteBallLimits");
    // Reaches one radius past x = -2.735605, to about -2.546, so that a ball centred on that limit
    // is still covered to its edge.
    float headRight = -2.735605f + kBallRadius, headLeft = L.bedLeft;
    t.headArea->addComponent<SpriteRenderer>(pictures::headStringArea(),
                                             Vec2{headRight - headLeft, L.bedTop - L.bedBottom});
    t.headArea->transform().setPosition({(headLeft + headRight) * 0.5f, L.centreY(), -0.1f});
    t.headArea->setActive(false);
    t.hand = &GameObject::create("BallHand");
    t.hand->addComponent<SpriteRenderer>(pictures::handMarker(), Vec2{0.62f, 0.62f}).color =
        Color(1, 1, 1, 0.95f);
    // No position is set here: a caller places the hand by the cue ball before activating it.
    t.hand->setActive(false);

    // Power slider at the left edge (world), spin button at the right.
    GameObject& power = GameObject::create("ShotPowerInd");
    power.addComponent<SpriteRenderer>(pictures::powerTrack(), Vec2{0.5f, 5.2f});
    power.transform().setPosition({L.outerLeft() - 0.45f, L.centreY(), -0.2f});
    GameObject& gauge = GameObject::create("PowerGauge", &power);
    gauge.addComponent<SpriteRenderer>(pictures::powerGauge(), Vec2{0.1f, 4.6f});
    gauge.transform().setLocalPosition({0.17f, 0, -0.01f});
    GameObject& handle = GameObject::create("ShotPowerCue", &power);
    SpriteRenderer& handleSprite = handle.addComponent<SpriteRenderer>(pictures::cue(0), Vec2{4.6f, 0.16f});
    handleSprite.pivot = {1.0f, 0.5f};
    // Turned by -90 degrees about its tip, the 4.6 long cue runs from y = -2.4 up to 2.2, inside
    // the track's -2.6 to 2.6.
    handle.transform().setLocalPosition({-0.04f, -2.4f, -0.02f});
    handle.transform().setLocalEulerAngles({0, 0, -90});  // tip down: pulling down loads the shot

    // Head-up display.
    GameObject& canvas = ui::canvas("Canvas");
    // The second plate mirrors the first: anchors move to the right edge and horizontal offsets
    // change sign, so both measure inwards from their own side.
    for (int p = 0; p < 2; ++p) {
        bool right = p == 1;
        Vec2 anchor{right ? 1.0f : 0.0f, 0};
        Image& plate = ui::image(canvas, right ? "Player2" : "Player1",
                                 {{right ? -16.0f : 16.0f, 10}, {330, 70}, anchor, {anchor.x, 0}},
                                 pictures::panel(0.5f), Color(0.03f, 0.05f, 0.08f, 0.78f));
        float ax = right ? -38.0f : 38.0f;
        Vec2 a{right ? 1.0f : 0.0f, 0.5f};
        Image& avatar =
            ui::image(plate.gameObject(), "Avatar", {{ax, 0}, {54, 54}, a, {0.5f, 0.5f}},
                      pictures::avatarPlaceholder(), right ? Color::hex(0xff6b6b) : Color::white());
        // Shares the avatar's centre; 68 against 54 leaves a ring 7 wide around it, and fits the
        // plate's height of 70 with 1 to spare at each end.
        Image& clock = ui::image(plate.gameObject(), right ? "AvatarClock2" : "AvatarClock1",
                                 {{ax, 0}, {68, 68}, a, {0.5f, 0.5f}}, pictures::clockFace(false));
        clock.fillMethod = FillMethod::Radial360;
        (void)avatar;
        Text& name =
            ui::text(plate.gameObject(), "Name", {{right ? -80.0f : 80.0f, 0}, {230, 40}, a, {a.x, 0.5f}},
                     right ? "Jugador 2" : "Jugador 1", 26);
        name.bold = true;
        name.hAlign = right ? HAlign::Right : HAlign::Left;
        (right ? t.clock2 : t.clock1) = &clock;
    }
    Text& prize = ui::text(canvas, "PrizeText", {{0, 14}, {200, 34}, {0.5f, 0}, {0.5f, 0}}, "Practice", 24,
                           Color::hex(0xffd54f));
    prize.bold = true;
    Image& bubble =
        ui::image(canvas, "MessageBubble", {{0, 56}, {480, 96}, {0.5f, 0}, {0.5f, 0}}, pictures::bubble());
    Text& bubbleText =
        ui::text(bubble.gameObject(), "BubbleText", {{0, -8}, {440, 60}}, "", 26, Color::hex(0x1b1b1b));
    bubbleText.bold = true;
    Animator& bubbleAnim = bubble.gameObject().addComponent<Animator>();
    // The lookup's result is dereferenced at once, so the name must be one that clips::byName
    // knows.
    bubbleAnim.addClip(*clips::byName("ShowBubble"));
    bubbleAnim.addClip(*clips::byName("HideBubble"));
    // Hidden at first; the bubble test brings it up by playing ShowBubble, with no setActive call
    // of its own.
    bubble.gameObject().setActive(false);
    t.bubble = &bubble.gameObject();
    t.bubbleText = &bubbleText;

    Image& spin = ui::image(canvas, "CueSpinShow", {{-60, 150}, {88, 88}, {1, 0.5f}, {0.5f, 0.5f}},
                            pictures::spinButton());
    spin.gameObject().addComponent<Button>();

    Image& banner = ui::image(canvas, "YouWonMessage", {{0, 0}, {640, 200}}, pictures::banner(true));
    Animator& bannerAnim = banner.gameObject().addComponent<Animator>();
    bannerAnim.addClip(*clips::byName("YouWinMessageAnimation"));
    banner.gameObject().setActive(false);
    t.banner = &banner.gameObject();

    // A fixed text, not a measurement; t.fps lets a caller write a real figure.
    Text& fps = ui::text(canvas, "HUDFPS", {{12, -8}, {200, 26}, {0, 1}, {0, 1}}, "60.00 FPS", 18,
                         Color::hex(0x34c759));
    fps.hAlign = HAlign::Left;
    t.fps = &fps;
    return t;
}

}  // namespace verdalis::testing
