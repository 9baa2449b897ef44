#include "scenes/game_scene.h"
#include "scenes/winner_scene.h"

#include <algorithm>
#include <array>
#include <string>

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/input.h"
#include "engine/physics/match_table_objects.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/sphere_collider.h"
#include "engine/render/pictures/catalog.h"
#include "engine/settings.h"
#include "engine/time.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_factory.h"
#include "engine/ui/ui_rect.h"
#include "match/plain_display.h"
#include "rules/ball_ui_controller.h"
#include "rules/call_pocket_button_controller.h"
#include "rules/change_balls_message_text.h"
#include "rules/game_controller_script.h"
#include "rules/poted_balls_gui_controller.h"
#include "rules/you_win_message_change_sprite.h"
#include "scenes/match_menu.h"
#include "scenes/screen_style.h"
#include "table/cue_controller.h"
#include "table/cue_spin_background_controller.h"
#include "table/cue_spin_show.h"
#include "table/fine_aim_button.h"
#include "table/lock_z_position.h"
#include "table/pointer_area.h"
#include "table/shot_power_script.h"
#include "table/spawn_balls_script.h"
#include "table/spin_controller.h"

namespace verdalis {
namespace {

// Table figures (world units). Balls rest at z -0.24; the camera looks along +z, so smaller z is in front.
constexpr float kBallZ = -0.24f;
constexpr float kBallScale = 0.38f;  // collider radius 0.5 local -> 0.19 in the world
constexpr Vec3 kFootSpot{2.9f, -0.69f, kBallZ};
constexpr Vec3 kHeadSpot{-2.9f, -0.69f, kBallZ};
constexpr Vec2 kTableCentre{0.0187f, -0.6465f};
constexpr float kUiZ = -5.0f;
// The pocket buttons and markers sit over the table's controls (-5) and behind the message bubble (-6), which
// may cover the rim of the top middle pocket's button while it says "Indique la tronera" but never its text.
constexpr float kPocketButtonZ = -5.5f;
constexpr float kGroupsMessageY = 3.3f;  // the plates' height, between their inner ends

GameObject& make(const std::string& name, Vec3 at, GameObject* parent = nullptr) {
    GameObject& go = GameObject::create(name, parent);
    go.transform().setPosition(at);
    return go;
}

template <class T>
T& with(GameObject& go) {
    return go.addComponent<T>();
}

void addSounds(GameObject& go, std::initializer_list<const char*> clips) {
    for (const char* clip : clips) with<PlainSound>(go).clip = clip;
}

PointerArea& area(GameObject& go, bool ui, float radius) {
    PointerArea& a = with<PointerArea>(go);
    a.ui = ui;
    a.radius = radius;
    return a;
}

PointerArea& boxArea(GameObject& go, bool ui, Vec2 half) {
    PointerArea& a = with<PointerArea>(go);
    a.ui = ui;
    a.shape = PointerArea::Shape::Box;
    a.halfSize = half;
    return a;
}

void addBallParts(GameObject& ball, const std::string& picture) {
    ball.transform().setLocalScale({kBallScale, kBallScale, kBallScale});
    ball.setLayer(CueController::kLayerBall);
    configureMatchBall(ball);
    with<PlainSprite>(ball).picture = picture;
    addSounds(ball, {"ballClick", "pocketDrop", "cushionHit", "trayRoll"});
    with<LockZPosition>(ball);
}

// The first match on this device explains the controls in a panel over the empty lower half of the bed;
// it goes at the first touch (or after kHintSeconds) and is not shown again.
class TableHint : public Component {
public:
    static constexpr const char* kSettingKey = "tableHintShown";
    static constexpr float kHintSeconds = 15.0f;
    static constexpr float kHintWorldY = -2.35f;
    Ref<GameObject> panel;
    void start() override {
        if (Settings::get().getInt(kSettingKey, 0) != 0) dismiss(false);
    }
    void update() override {
        if (!panel || !panel->activeSelf()) return;
        // Kept over the bed's lower half, between the rack and the bottom rail, whatever the screen's shape
        // (canvas units down from the top).
        const Camera& camera = Engine::current()->camera();
        const float perUnit = 720.0f / (2.0f * camera.orthographicSize);
        const Vec2 at{0, (camera.centre.y + camera.orthographicSize - kHintWorldY) * perUnit};
        UiRect* r = UiRect::of(*panel);
        if (r && !(r->position() == at)) r->setPosition(at);  // a still rectangle is not laid out again
        shownFor_ += Time::deltaTime();
        if (Input::get().pointerPressedThisFrame() || shownFor_ > kHintSeconds) dismiss(true);
    }

private:
    void dismiss(bool remember) {
        if (GameObject* p = panel.get()) p->setActive(false);
        if (!remember) return;
        Settings::get().setInt(kSettingKey, 1);
        Settings::get().save();
    }
    float shownFor_ = 0;
};

void addTableHint() {
    GameObject& canvas = ui::canvas("TableHintCanvas", 15);
    const Vec2 size{700, 92};
    Image& panel = ui::image(canvas, "TableHint", {{0, 170}, size, {0.5f, 0}, {0.5f, 0.5f}},
                             screens::roundedBox(0.2f, size), Color(0.03f, 0.06f, 0.1f, 0.82f));
    // A touch anywhere goes on to the table, and closes the hint.
    if (UiRect* r = UiRect::of(panel.gameObject())) r->raycastTarget = false;
    ui::text(panel.gameObject(), "TableHintText", {{0, 0}, size - Vec2{32, 12}},
             "Desliza o toca el paño para apuntar; ↺ ↻ afinan la puntería.\n"
             "Baja el taco de la izquierda y suéltalo para golpear.",
             21, Color::white());
    canvas.addComponent<TableHint>().panel = &panel.gameObject();
}

}  // namespace

void fitMatchCamera(Camera& camera) {
    float width = camera.aspect() > 1.8f ? 16.2f : 14.2f;
    float halfHeight = width * float(camera.screenHeight) / float(std::max(camera.screenWidth, 1)) * 0.5f;
    camera.orthographicSize = std::max(halfHeight, kMatchMinHalfHeight);
}

void buildGameScene() {
    Camera& camera = Engine::current()->camera();
    camera.centre = kTableCentre;
    fitMatchCamera(camera);

    // The table first: bodies join its physics world when they wake.
    GameObject& table = make("Table", {kTableCentre.x, kTableCentre.y, 0.0f});
    with<PlainSprite>(table).picture = "cloth";
    // Cushions ("Cushions", tag "bumper"), pocket triggers "Pot1".."Pot6" and the return tray, in the app's
    // physics world.
    if (PhysicsSystem* physics = PhysicsSystem::current()) createMatchTableObjects(*physics);

    GameObject& sounds = make("AudioController", {});
    addSounds(sounds, {"turnStart", "matchStart", "foul", "frameEnd"});

    // Cue ball with the table's controller.
    GameObject& white = make("WhiteBall", kHeadSpot);
    white.setTag("WhiteBall");
    addBallParts(white, "cueBall");
    with<PlainSound>(white).clip = "strike";
    CueController& cc = with<CueController>(white);
    cc.cueTextures = {"cue0", "cue1", "cue2", "cue3", "cue4", "cue5", "cue6", "cue7"};
    cc.audioController = &sounds;

    GameObject& cue = make("Cue", kHeadSpot);
    with<PlainSprite>(cue).picture = "cue0";
    GameObject& detector = make("PosDetector", {}, &cue);
    detector.transform().setLocalPosition({-1.0f, 0, 0});
    GameObject& moveTo = make("CueMoveTo", {}, &cue);
    moveTo.transform().setLocalPosition({-2.5f, 0, 0});
    cc.cue = &cue;
    cc.posDetector = &detector;

    GameObject& lines = make("TargetLine", {0, 0, CueController::kLineZ});
    GameObject& line = make("Line", {0, 0, CueController::kLineZ}, &lines);
    cc.lineRenderer = &with<PlainLine>(line);
    GameObject& line2 = make("Line2", {0, 0, CueController::kLineZ}, &lines);
    cc.lineRenderer2 = &with<PlainLine>(line2);
    GameObject& line3 = make("Line3", {0, 0, CueController::kLineZ}, &lines);
    cc.lineRenderer3 = &with<PlainLine>(line3);
    GameObject& ring = make("Circle", {0, 0, CueController::kLineZ}, &lines);
    with<PlainLine>(ring).points.resize(21);
    cc.circle = &ring;
    GameObject& wrong = make("WrongBall", {0, 0, CueController::kLineZ}, &lines);
    with<PlainSprite>(wrong).picture = "wrongBall";
    wrong.setActive(false);
    cc.wrongBall = &wrong;
    cc.targetLine = &lines;

    GameObject& hand = make("BallHand", {kHeadSpot.x, kHeadSpot.y, -1.0f});
    with<PlainSprite>(hand).picture = "hand";
    hand.setActive(false);
    cc.ballHand = &hand;
    GameObject& refusedSpot = make("PlacementRefused", {kHeadSpot.x, kHeadSpot.y, CueController::kLineZ});
    with<PlainSprite>(refusedSpot).picture = "placementRefused";
    refusedSpot.setActive(false);
    cc.placementRefused = &refusedSpot;
    GameObject& limits = make("WhiteBallLimits", {-4.0f, kTableCentre.y, -0.5f});
    with<PlainSprite>(limits).picture = "headStringArea";
    limits.setActive(false);
    cc.whiteBallLimits = &limits;

    // Power slider at the left of the table: the handle travels 4 units down from its rest.
    GameObject& slider = make("ShotPowerInd", {-6.6f, kTableCentre.y, kUiZ});
    boxArea(slider, true, {0.45f, 2.3f});
    with<PlainAnimator>(slider);
    GameObject& handle = make("PowerHandle", {-6.6f, kTableCentre.y + 2.0f, kUiZ}, &slider);
    with<PlainSprite>(handle).picture = "powerHandle";
    GameObject& handleEnd = make("PowerEnd", {-6.6f, kTableCentre.y - 2.0f, kUiZ}, &slider);
    GameObject& indicator = make("PowerIndicator", {-6.6f, kTableCentre.y, kUiZ}, &slider);
    PlainSprite& indicatorSprite = with<PlainSprite>(indicator);
    ShotPowerScript& power = with<ShotPowerScript>(slider);
    power.cue = &handle;
    power.posEnd = &handleEnd;
    power.cueMain = &cue;
    power.cueMainMoveTo = &moveTo;
    power.shotColorIndicator = &indicatorSprite;
    cc.ShotPowerInd = &slider;
    cc.ShotPowerIndicator = &power;

    // Spin selector, its button and the backdrop.
    GameObject& backdrop = make("BlackRect", {kTableCentre.x, kTableCentre.y, -4.0f});
    // It takes every tap outside the selector, on any screen's shape (the view dims as far as it reaches).
    boxArea(backdrop, true, {30.0f, 20.0f}).setEnabled(false);
    with<PlainAnimator>(backdrop);
    CueSpinBackgroundController& backdropControl = with<CueSpinBackgroundController>(backdrop);
    GameObject& button = make("CueSpin", {6.4f, 3.2f, kUiZ});
    area(button, true, 0.45f);
    with<PlainSprite>(button).picture = "spinButton";
    GameObject& spinPoint = make("SpinPoint", {6.4f, 3.2f, kUiZ - 0.1f}, &button);
    spinPoint.transform().setLocalScale({0.25f, 0.25f, 1});
    GameObject& selector = make("cueSpinBallBig", {4.0f, kTableCentre.y, -6.0f});
    area(selector, true, 1.9f).setEnabled(false);
    with<PlainAnimator>(selector);
    GameObject& marker = make("SpinBallMarker", {4.0f, kTableCentre.y, -6.1f}, &selector);
    with<PlainSprite>(marker).picture = "spinMarker";
    SpinController& spin = with<SpinController>(selector);
    spin.circle1 = &marker;
    spin.circle2 = &spinPoint;
    spin.blackRect = &backdrop;
    backdropControl.selector = &spin;
    CueSpinShow& show = with<CueSpinShow>(button);
    show.bigCueSpin = &selector;
    show.blackRect = &backdrop;
    cc.cueSpinObject = &selector;

    // Fine aim, in the strip right of the table below the quick chat's button (online, just under the spin
    // button): a tenth of a degree a press.
    for (int k = 0; k < 2; ++k) {
        const bool left = k == 0;  // counter-clockwise
        GameObject& fine = make(left ? "FineAimLeft" : "FineAimRight", {6.45f, left ? 0.45f : -0.5f, kUiZ});
        area(fine, true, 0.4f);
        with<PlainSprite>(fine).picture = left ? "fineAimLeft" : "fineAimRight";
        FineAimButton& b = with<FineAimButton>(fine);
        b.direction = left ? 1.0f : -1.0f;
        b.operation = left ? "fineAimLeft" : "fineAimRight";
        b.table = &cc;
    }

    // Player plates, clocks and the message bubble.
    GameObject& hud = make("GameController", {0, 0, kUiZ});
    addSounds(hud, {"clockTick"});
    for (int i = 1; i <= 2; ++i) {
        float x = i == 1 ? -4.5f : 4.5f;
        // The plate behind the avatar and name: highlighted for the player to shoot, dimmed for the other.
        with<PlainSprite>(
            make("Plate" + std::to_string(i), {x + (i == 1 ? 1.15f : -1.15f), 3.3f, kUiZ + 0.5f}, &hud))
            .picture = i == 1 ? "plateActive" : "plateIdle";
        with<PlainSprite>(make("AvatarClock" + std::to_string(i), {x, 3.3f, kUiZ}, &hud)).picture =
            "clockInit";
        with<PlainSprite>(make("Avatar" + std::to_string(i), {x, 3.3f, kUiZ - 0.1f}, &hud)).picture =
            "avatar";
        with<PlainText>(
            make("PlayerName" + std::to_string(i), {x + (i == 1 ? 1.2f : -1.2f), 3.3f, kUiZ}, &hud));
    }
    // The bubble sits on the top rail between the two rows of the potted-ball tray, under the pot label.
    GameObject& bubble = make("MessageBubble", {0, 2.68f, -6.0f}, &hud);
    with<PlainAnimator>(bubble);
    with<PlainText>(make("BubbleText", {0, 2.68f, -6.1f}, &bubble));
    with<GameControllerScript>(hud);
    cc.gameControllerObject = &hud;

    // Potted-ball tray: a row of icons just under the player plates (the rows run from 2.3 to 5.3 units
    // either side of the centre, under each player's plate and avatar).
    GameObject& tray = make("PotedBallsGUI", {0, 2.76f, kUiZ});
    PotedBallsGUIController& trayController = with<PotedBallsGUIController>(tray);
    trayController.parent = &tray;
    for (int k = 1; k <= 15; ++k) trayController.sprite.push_back("ballIcon" + std::to_string(k));
    trayController.iconTemplate = [](GameObject& parent) -> GameObject& {
        GameObject& icon = GameObject::create("PotedBallIcon", &parent);
        with<PlainSprite>(icon);
        PlainAnimator& anim = with<PlainAnimator>(icon);
        BallUIController& ui = with<BallUIController>(icon);
        Ref<BallUIController> uiRef(&ui);
        anim.onClipEnd("PotedBallsGUIAnimation", 0.5f, [uiRef] {
            if (BallUIController* u = uiRef.get()) u->moveOthersAfterPot();
        });
        return icon;
    };
    // The groups message shows between the two plates, off the table, so it never hides a pocket or a ball
    // from the player about to aim.
    GameObject& groupsMessage = make("BallsTypeMessage", {0, kGroupsMessageY, kUiZ}, &tray);
    with<PlainSprite>(groupsMessage).picture = "stripesMessage";
    with<ChangeBallsMessageText>(groupsMessage).other = "solidsMessage";
    with<PlainAnimator>(groupsMessage);
    groupsMessage.setActive(false);
    trayController.ballsTypeMessage = &groupsMessage;
    cc.potedBallsGUI = &tray;

    // Pocket buttons and their markers.
    std::vector<GameObject*> buttons;
    for (int i = 0; i < 6; ++i) {
        std::string n = std::to_string(i + 1);
        // Over the hole a player sees, which for the side pockets is a little inside the drop trigger.
        float holeX = 0, holeY = 0;
        pictures::tableLayout().pocketCentre(i, holeX, holeY);
        Vec3 at{holeX, holeY, kPocketButtonZ};
        GameObject& called = make("calledPocket" + n, at);
        with<PlainSprite>(called).picture = "calledPocket";
        called.setActive(false);
        cc.calledPockets.emplace_back(&called);
        GameObject& pocketButton = make("callPocket" + n, at);
        pocketButton.setTag("callPocket");
        area(pocketButton, true, 0.4f);
        with<PlainSprite>(pocketButton).picture = "callPocketButton";
        with<PlainAnimator>(pocketButton);
        CallPocketButtonController& b = with<CallPocketButtonController>(pocketButton);
        b.potNumber = i + 1;
        b.calledPocket = &called;
        cc.callPocketsButtons.emplace_back(&pocketButton);
        buttons.push_back(&pocketButton);
    }
    for (GameObject* b : buttons) {
        b->getComponent<CallPocketButtonController>()->awake();
        b->setActive(false);
    }

    // End banner, pot label, chat button.
    GameObject& banner = make("YouWinMessage", {0, 0, -7.0f});
    with<PlainSprite>(banner).picture = "youWinBanner";
    YouWinMessageChangeSprite& bannerSprite = with<YouWinMessageChangeSprite>(banner);
    bannerSprite.other = "youLoseBanner";
    Ref<YouWinMessageChangeSprite> bannerRef(&bannerSprite);
    with<PlainAnimator>(banner).onClipEnd("YouWinMessageAnimation", 3.0f, [bannerRef] {
        if (YouWinMessageChangeSprite* b = bannerRef.get()) b->loadWinnerScene();
    });
    banner.setActive(false);
    cc.youWonMessage = &banner;
    GameObject& prize = make("prizeText", {0, 3.35f, kUiZ});
    with<PlainText>(prize);
    cc.prizeText = &prize;
    GameObject& chat = make("ChatButton", {6.4f, -4.3f, kUiZ});
    with<PlainSprite>(chat).picture = "chat";
    cc.chatButton = &chat;

    // The rack spawner: the template sits at the apex (the foot spot) and stays inactive.
    GameObject& ballTemplate = make("BallTemplate", kFootSpot);
    ballTemplate.transform().setLocalScale({kBallScale, kBallScale, kBallScale});
    ballTemplate.setActive(false);  // before its body is added, so it never joins the physics world
    with<SphereCollider>(ballTemplate).setRadius(0.5f);
    GameObject& spawner = make("SpawnBalls", {});
    SpawnBallsScript& spawn = with<SpawnBallsScript>(spawner);
    spawn.templatePosition = &ballTemplate;
    spawn.whiteBallObject = &white;
    for (int n = 1; n <= 15; ++n) spawn.texturesArray[std::size_t(n - 1)] = "ball" + std::to_string(n);
    spawn.ballTemplate = []() -> GameObject& {
        GameObject& ball = make("Ball", kFootSpot);
        addBallParts(ball, "ball");
        return ball;
    };
    addMatchQuickChat();
    buildMatchMenu();
    addTableHint();
}

}  // namespace verdalis
