#include "scenes/game_scene.h"
#include "scenes/winner_scene.h"

#include <algorithm>
#include <array>
#include <string>

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/physics/match_table_objects.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/sphere_collider.h"
#include "engine/render/pictures/catalog.h"
#include "match/plain_display.h"
#include "rules/ball_ui_controller.h"
#include "rules/call_pocket_button_controller.h"
#include "rules/change_balls_message_text.h"
#include "rules/game_controller_script.h"
#include "rules/poted_balls_gui_controller.h"
#include "rules/you_win_message_change_sprite.h"
#include "scenes/match_menu.h"
#include "table/cue_controller.h"
#include "table/cue_spin_background_controller.h"
#include "table/cue_spin_show.h"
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
    boxArea(backdrop, true, {8.0f, 4.5f}).setEnabled(false);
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
}

}  // namespace verdalis
