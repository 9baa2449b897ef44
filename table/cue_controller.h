#pragma once
// CueController: the table's controller, on the cue ball ("WhiteBall"). It owns a turn at the table: the
// aiming step and guide lines, the strike and its first-contact correction, the replay of the opponent's
// shot, the cue ball in hand, the judging of a shot by the eight-ball rules and the change of turn, the
// called pocket, and the match start. What these decide is computed by plain modules and applied here: the
// rules of the frame (match/eight_ball_rules.h), the strike, aim and guide lines (match/cue_shot.h), where
// the cue ball may be placed and comes back (match/cue_ball_placement.h, which holds the placement area and
// return spots). Implementation files by concern:
//   cue_controller.cpp        start, strike, first-contact correction, replay, controls, match start
//   cue_controller_aim.cpp    aiming step, rotateCue, drawTargetLines, drawLine, AngleBetweenThreePoints
//   cue_controller_hand.cpp   collider mode, ball in hand (press, drag, release), getNewWhiteBallPosition
//   cue_controller_turns.cpp  checkShot, setMyTurn, setOpponentTurn, setTurnOffline, called pocket
//   cue_controller_events.cpp the other device's match events, pause and resume, the frame state (24)
//
// Online it is a receiver of the other device's match events from its creation until it is destroyed or
// its device leaves the room (removeOnEventCall). Every payload is checked whole (match/match_payloads.h)
// before any of it is applied; a payload that fails the check is logged and changes nothing.
// World units; the ball radius is 0.19 and the guide lines lie at z = -3.

#include <optional>
#include <string>
#include <vector>

#include "base/math.h"
#include "engine/component.h"
#include "engine/object.h"
#include "engine/physics/physics_system.h"
#include "match/match_events.h"
#include "match/match_payloads.h"
#include "rules/table_controls.h"

namespace verdalis {

class GameControllerScript;
class PlainLine;
class PlainSound;
class PlainSprite;
class PlainText;
class PlainAnimator;
class ShotPowerScript;
class SpinController;
class LockZPosition;
class Rigidbody;
class SphereCollider;
class SpawnBallsScript;

class CueController : public TableControls, public MatchEventReceiver {
public:
    static constexpr float kLineZ = -3.0f;
    static constexpr int kLayerBall = 8;
    // The cue ball's layer from the strike to the first-contact check.
    static constexpr int kLayerStruck = 11;

    // ---- Scene objects (set by the scene) ----
    Ref<GameObject> cue;          // table cue picture; its rotation about z is the aim
    Ref<GameObject> posDetector;  // marker on the cue's axis behind the ball
    Ref<Rigidbody> myRigidbody;
    Ref<SphereCollider> myCollider;
    Ref<GameObject> targetLine;    // group of the guide lines
    Ref<GameObject> circle;        // ghost-ball ring ("Circle"); its line is its PlainLine
    Ref<PlainLine> lineRenderer;   // "Line": cue ball to ghost ball
    Ref<PlainLine> lineRenderer2;  // "Line2": cue-ball deflection
    Ref<PlainLine> lineRenderer3;  // "Line3": object-ball path
    Ref<GameObject> wrongBall;     // refusal marker
    Ref<GameObject> ShotPowerInd;
    Ref<ShotPowerScript> ShotPowerIndicator;
    Ref<GameObject> cueSpinObject;
    Ref<GameObject> gameControllerObject;
    Ref<GameControllerScript> gameControllerScript;
    Ref<GameObject> whiteBallLimits;
    Ref<GameObject> ballHand;
    Ref<GameObject> placementRefused;  // shown under the pointer while a drag of the ball in hand is refused
    Ref<GameObject> youWonMessage;
    Ref<GameObject> prizeText;
    Ref<GameObject> potedBallsGUI;
    std::vector<Ref<GameObject>> callPocketsButtons;
    std::vector<Ref<GameObject>> calledPockets;  // markers, index = pocket number - 1
    std::vector<Ref<PlainSound>> audioSources;   // the cue ball's own; the last one is the strike
    Ref<GameObject> audioController;
    Ref<GameObject> invitiationDialog;
    Ref<GameObject> chatButton;
    std::vector<std::string> cueTextures;  // cue pictures by model index

    // ---- Aim ----
    std::optional<PhysicsHit> hitInfo;
    Vec3 rayOrigin, rayDirection;  // the last cast's ray
    unsigned layerMask = 1u << kLayerBall | 1u << 0;
    Vec3 endPosition;  // ghost-ball centre, z = -3
    float radius = 0.19f;
    bool displayTouched = false;
    bool isFirstTouch = false;
    Vec3 touchMousePos;
    bool canCheckAnotherCueRotation = true;
    bool spinShowed = false;
    bool ballCollideFirst = false;

    // ---- Turn and shot ----
    bool isServer = false;
    int steps = 0;  // power 0..50 from the slider
    bool shouldShot = false;
    bool startShoot = false;
    bool shotMyTurnDone = false;
    bool dataSent = false;
    bool ballsInMovement = false;
    bool canRun = false;
    bool opponentBallsStoped = false;
    bool canShowControllers = true;
    bool movingWhiteBall = false;

    // ---- Strike record ----
    Vec3 trickShotAdd;  // contact-point offset from the ball's centre, world units
    // Spin as set on the selector: sideways (positive = left of the aim) and height (negative z = above the
    // centre as seen by the camera), world units. The strike turns the sideways part to the aim it shoots.
    float trickShotSide = 0, trickShotHeight = 0;
    Vec3 initShotPos, circleShotPos, shotDirection;

    // ---- Replay ----
    std::vector<std::vector<Vec3>> multiplayerDataArray;
    int counterFixPositionMulti = 0;
    bool startMovement = false;
    bool firstShotDone = false;
    int fixedCounter = 0;
    bool canCount = false;
    bool opponentShotStart = false;
    Vec3 multiFirstShotPower, multiFirstShotDirection;

    // ---- Lifecycle ----
    void awake() override;
    void start() override;
    void update() override;
    void fixedUpdate() override;
    void onDestroy() override;
    void onApplicationPause(bool paused) override;
    void onPointerDown(const PointerEvent& ev) override;
    void onPointerDrag(const PointerEvent& ev) override;
    void onPointerUp(const PointerEvent& ev) override;
    // Presses within the cue ball's collider land on it (the ball in hand).
    std::optional<float> hitTest(const PointerEvent& ev) const override;

    // ---- Aiming ----
    Routine rotateCue();
    void drawTargetLines();
    void drawLine(Vec3 linePos);
    static float AngleBetweenThreePoints(Vec3 pointA, Vec3 pointB, Vec3 pointC);
    // Cue angle about z in degrees [0, 360): the aim direction's angle from +x.
    float aimAngle() const;
    // Turns the cue to aim along `degrees` (from +x), or by `degrees` (counter-clockwise positive), when
    // this device's player may aim now; online the watcher is told as for a swipe (event 7).
    void turnCueTo(float degrees);
    void turnCueBy(float degrees);
    // Whether the shooter may turn the cue now: the cue shown, nothing moving, the cue ball not being
    // dragged, the spin selector closed and the shot not yet struck.
    bool aimTakesInput() const;
    // A press and release this close together on the screen is a tap, not a swipe.
    static constexpr float kTapSlopPixels = 12.0f;

    // ---- Strike and replay ----
    // The first-contact correction belongs to the shot that set it up: once that shot is over, or while
    // the other device's shot is replayed here, the cue ball leaves the struck layer, so that a later move
    // of the cue ball (by hand, by the replay, by a rest snapshot) is never taken for that shot's tunnelling.
    void endFirstContactCorrection();
    void checkFirstCollision();
    void StartShotOpponent();
    void StopShotOpponent();
    void ResetData();
    void changeCueImage(int index);
    // Contact-point offset for the aim direction u (unit, in the table plane).
    Vec3 spinOffsetFor(Vec3 u) const;

    // ---- Ball in hand ----
    void getNewWhiteBallPosition(bool center);

    // ---- Rules and turns ----
    void checkShot();
    void checkBallsTypes(bool fault, bool wasServer, bool setSolid);
    Routine setMyTurn(bool showTurnMessage);
    void setOpponentTurn() override;
    void setTurnOffline(bool showTurnMessage) override;
    // The last steps of both turn starts of the player at this device's table: hides the called-pocket
    // markers, asks for a pocket when a called-pocket mode applies (and the frame is not over), waits until
    // one is named, then shows the cue, aim line and power indicator.
    Routine takeTable();
    void ShowAllControllers();
    void HideAllControllers() override;
    void stopTimer();
    void removeOnEventCall();
    // Started after raising a verdict event (18, 19, 20); it only waits 0.1 s.
    Routine resetCallEvent();

    // Shows the end-of-frame banner (the losing picture unless `winningPicture`) and plays its animation.
    void showResultBanner(bool winningPicture) override;
    void playMatchSound(int index) override;
    void resetShotPower() override;
    void putAwayHandAndSpin() override;

    // ---- The other device's events ----
    // Hands one event to its handler when this device's role in the shot takes it: some act only on the
    // watcher, the replay's end only on the shooter, the rest on either (dispatches()).
    void onMatchEvent(MatchEvent event, const protocol::Value& payload) override;
    static bool dispatches(MatchEvent event, bool isServer);
    // This device's frame state as event 24 carries it, and the adoption of the other's.
    payloads::FrameState frameState() const;
    void adoptFrameState(const payloads::FrameState& state);
    // Puts every ball exactly where the shooter's rest snapshot has it, at rest; a ball the shooter has
    // pocketed that is still on this table is pocketed here too, so counts and tray agree.
    void applyRestSnapshot(const payloads::BallSnapshot& rest);
    // The shooter's rest snapshot waiting for the replay to play out its buffer.
    const std::optional<payloads::BallSnapshot>& pendingRestSnapshot() const { return pendingRest_; }
    // Applies the waiting rest snapshot now, if there is one.
    void landRestSnapshot();

    // ---- Called pocket ----
    void callPocket();
    void hidePocketButtons();
    void hideCalledPockets();

    // ---- Match start ----
    Routine CashPay();
    Routine iniciar();
    void setPrizeText();
    // The pot label for a stake per player (2 x stake), offline "Practice".
    static std::string prizeLabel(long long stake, bool offline);

    // The cue ball's LockZPosition and the spin selector, when present.
    LockZPosition* whiteBallBehaviour() const;
    SpinController* spinController() const;

private:
    void aimingStep();
    // A tap on the cloth at `at` (world) turns the cue towards it.
    void tapToAim(Vec3 at);
    void colliderMode();
    void strikeStep();
    void replayStep();
    void setUpBreaker();
    void resetSpinSelector();
    void giveCueBallInHand();
    void handMarkerToCueBall();
    SpawnBallsScript* spawnBalls() const;
    bool frameDecided() const;
    void frameEndedHere(bool won);
    void opponentBack(bool answerFrameState);
    void resumeWithoutConnection();
    void setCuePosition(Vec3 p);

    Ref<SpinController> spin_;
    bool aimingWait_ = false;
    bool swipeTurned_ = false;      // the swipe of the press under way has turned the cue
    std::optional<Vec2> tapStart_;  // where a press that may be a tap on the cloth began (screen pixels)
    std::optional<payloads::BallSnapshot> pendingRest_;
};

}  // namespace verdalis
