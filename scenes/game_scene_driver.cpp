/*
 * Driver commands that play the match table as a person would and report what came of it. The
 * playing commands turn a request into pointer events at screen points, run engine frames so the
 * table's own scripts react, then answer with values read back from the cue controller or the game
 * manager. Shared state sits in `GameManager::Instance()`, whose `cueController` must be set for
 * everything except the table report and "back". Bad requests and refused actions leave as
 * `DriverError`. "rules" writes game flags directly and "table" only reads, so neither runs a
 * frame.
 */
#include "scenes/game_scene_driver.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/physics/rigidbody.h"
#include "engine/time.h"
#include "match/game_manager.h"
#include "match/match_events.h"
#include "match/plain_display.h"
#include "rules/game_controller_script.h"
#include "rules/poted_balls_gui_controller.h"
#include "rules/you_win_message_change_sprite.h"
#include "table/cue_controller.h"
#include "table/lock_z_position.h"
#include "table/shot_power_script.h"
#include "table/spin_controller.h"

namespace verdalis {
namespace {

using Json = nlohmann::json;

Json vec(Vec3 v) { return Json::array({v.x, v.y, v.z}); }
// A position as the bit patterns of its three floats, so that two devices' tables compare exactly.
Json exact(Vec3 v) {
    // Bits are stricter than comparing floats: 0.0 and -0.0 are equal as numbers but give
    // different patterns here, and no decimal rounding gets in between.
    return Json::array({std::bit_cast<std::uint32_t>(v.x), std::bit_cast<std::uint32_t>(v.y),
                        std::bit_cast<std::uint32_t>(v.z)});
}

// Looked up afresh for each command, since the controller belongs to the loaded scene. The
// reference is meant for the length of one command and should not be kept.
CueController& table() {
    CueController* cc = GameManager::Instance().cueController.get();
    if (!cc) throw DriverError("no match table is loaded");
    return *cc;
}

GameObject& object(const char* name) {
    GameObject* go = GameObject::findAny(name);
    if (!go) throw DriverError(std::string("no object named \"") + name + "\"");
    return *go;
}

// Presence is tested first because `[]` on a const Json must not be given a missing key. Whole
// numbers pass as well as fractions; booleans and numeric strings are refused.
float number(const Json& cmd, const char* key) {
    if (!cmd.contains(key) || !cmd[key].is_number())
        throw DriverError(std::string("\"") + key + "\" must be a number");
    return cmd[key].get<float>();
}

// Brings an angle difference to the shorter way round: 350 becomes -10 and -270 becomes 90. Both
// 180 and -180 are left as they are.
float wrapDegrees(float d) {
    while (d > 180.0f) d -= 360.0f;
    while (d < -180.0f) d += 360.0f;
    return d;
}

// One finger or mouse on the screen. Every event is followed by a frame of its own, so a press and
// its release are seen in different frames, and the caller can read the table's reaction as soon
// as the call returns.
struct Pointer {
    Engine& engine;
    void at(Vec3 world, PointerAction action) {
        engine.input().feed(action, engine.camera().worldToScreen(world));
        engine.frame();
    }
    void screen(Vec2 s, PointerAction action) {
        engine.input().feed(action, s);
        engine.frame();
    }
};

// Degrees the cue turns for a swipe of `dx` pixels along x, with the speed factor of the rotation step
// (its distance since the last step is the swipe itself).
float turnFor(Engine& engine, float dx) {
    const Camera& cam = engine.camera();
    float axis = dx * 0.1f * 720.0f / float(cam.screenHeight);
    float d = 300.0f * std::fabs(dx) / cam.pixelsPerUnit();
    // On a screen 720 pixels high at 72 pixels a unit, a swipe of 10 pixels gives an axis of 1, a
    // distance of 41.7 and a factor of 3.33, so the cue turns 3.33 degrees. A swipe of 2 pixels
    // turns it only about 0.13.
    float factor = d < 1.5f ? 0.19999999f : d * 0.08f;
    // The jump from 6 to 8 leaves a gap in the turns one swipe can make: on that same screen 18
    // pixels turn about 10.8 degrees and anything longer at least 14.4. `aim` covers a difference
    // of 12 with a swipe of 10.8 and later ones for the rest.
    if (factor > 6.0f) factor = 8.0f;
    return std::fabs(axis * factor);
}

// Turns the cue by closed-loop swiping: predict a swipe with `turnFor`, make it, read the real
// angle, repeat. The target is either "angle" in degrees or the direction from the cue ball to the
// world point "x", "y"; "angle" wins if both are given.
Json aim(Engine& engine, const Json& cmd) {
    CueController& cc = table();
    float target;
    if (cmd.contains("angle")) {
        target = number(cmd, "angle");
    } else {
        Vec3 ball = cc.transform().position();
        float x = number(cmd, "x"), y = number(cmd, "y");
        // Degrees counter-clockwise from +x: a point level with the ball and to its right gives 0,
        // one straight above it gives 90.
        target = std::atan2(y - ball.y, x - ball.x) * kRad2Deg;
    }
    float tolerance = cmd.contains("tolerance") ? number(cmd, "tolerance") : 0.02f;
    if (!cc.isServer || cc.ballsInMovement) throw DriverError("the table is not this player's to aim");
    // Swipe along x below the cue ball, away from every control: there a rightward swipe turns the cue
    // counter-clockwise.
    Vec3 ball = cc.transform().position();
    Vec2 s = engine.camera().worldToScreen({ball.x, ball.y - 1.2f, 0});
    // Near the bottom rail the swipe moves above the ball instead: with the ball at y -2.5 the row
    // below would be -3.7, so -1.3 is used.
    if (ball.y - 1.2f < -3.2f) s = engine.camera().worldToScreen({ball.x, ball.y + 1.2f, 0});
    // Only `s.x` changes from here on, so this side of the ball holds for all the swipes.
    bool above = engine.camera().screenToWorld(s).y > ball.y;
    float diff = wrapDegrees(target - cc.aimAngle());
    // Already there: no touch at all (a press and release that turns nothing is a tap on the cloth, which
    // would aim at the point pressed).
    if (std::fabs(diff) <= tolerance)
        return Json{{"angle", cc.aimAngle()}, {"target", target}, {"swipes", 0}};
    Pointer p{engine};
    p.screen(s, PointerAction::Move);
    p.screen(s, PointerAction::Down);
    int swipes = 0;
    // The cap ends the command if the cue does not respond. The answer then still carries the
    // angle reached, so compare it with "target" rather than assume success.
    for (; swipes < 4000 && std::fabs(diff) > tolerance; ++swipes) {
        // Gives the controller up to four frames to become ready for another rotation; a swipe
        // made before that might not count.
        for (int i = 0; i < 4 && !cc.canCheckAnotherCueRotation; ++i) engine.frame();
        // The largest swipe whose turn does not pass the target, found by halving.
        float lo = 0, hi = 400;
        // `lo` keeps a turn that does not pass the target, starting from 0, which turns nothing.
        // If even the longest swipe falls short, `lo` climbs towards 400 pixels and the outer loop
        // goes round again.
        for (int i = 0; i < 40; ++i) {
            float mid = 0.5f * (lo + hi);
            (turnFor(engine, mid) <= std::fabs(diff) ? lo : hi) = mid;
        }
        // The floor of 0.01 pixel keeps the pointer moving when the search ends near zero. A
        // positive `diff` needs a rightward swipe below the ball and a leftward one above it, so
        // with `diff` -30 above the ball the two signs cancel and the swipe goes right.
        float dx = std::max(lo, 0.01f) * (diff > 0 ? 1.0f : -1.0f) * (above ? -1.0f : 1.0f);
        // Swipe back and forth around the start so the pointer stays on the screen.
        if (s.x + dx < 0 || s.x + dx > float(engine.camera().screenWidth)) {
            s.x = float(engine.camera().screenWidth) * 0.5f;
            p.screen(s, PointerAction::Move);
            engine.frame();
            continue;
        }
        s.x += dx;
        p.screen(s, PointerAction::Move);
        engine.frame();
        // Measured from the cue, not summed from predicted turns, so errors in the prediction do
        // not build up.
        diff = wrapDegrees(target - cc.aimAngle());
    }
    p.screen(s, PointerAction::Up);
    return Json{{"angle", cc.aimAngle()}, {"target", target}, {"swipes", swipes}};
}

// Drags the slider's handle from where it is and lets go. The release is what plays the shot, so
// any aiming, spin or pocket call has to come before this command.
Json power(Engine& engine, const Json& cmd) {
    CueController& cc = table();
    float fraction = number(cmd, "fraction");
    if (fraction < 0 || fraction > 1) throw DriverError("\"fraction\" must be from 0 to 1");
    ShotPowerScript* slider = cc.ShotPowerIndicator.get();
    if (!slider || !slider->cue || !slider->posEnd) throw DriverError("no power slider");
    Vec3 handle = slider->cue->transform().position();
    // Signed: the end lies below the rest position, so the travel is negative, -4 in the built
    // scene.
    float travel = slider->posEnd->transform().position().y - slider->initialPos.y;
    Pointer p{engine};
    p.at(handle, PointerAction::Move);
    p.at(handle, PointerAction::Down);
    // The middle of the power step the fraction names (a full pull goes past the end of the travel), so that
    // screen rounding never truncates the power one step short.
    float pull = fraction >= 1.0f ? 1.05f : (std::floor(fraction * 50.0f) + 0.5f) / 50.0f;
    Vec3 to{handle.x, handle.y + travel * pull, handle.z};
    // Without this, 0 would still pull half a step (0.01 of the travel).
    if (fraction == 0) to = handle;
    p.at(to, PointerAction::Move);
    engine.frame();
    p.at(to, PointerAction::Up);
    // The shot may be waiting or already rolling by the time the release has had its frame, so
    // either flag counts.
    return Json{{"steps", cc.steps}, {"shot", cc.shouldShot || cc.ballsInMovement}};
}

// Taps the spin button, then drags the marker to an offset of "x", "y" world units from the
// selector's centre. The offset is not limited here; the answer shows the side and height the
// table took from it.
Json spin(Engine& engine, const Json& cmd) {
    CueController& cc = table();
    float x = number(cmd, "x"), y = number(cmd, "y");
    Pointer p{engine};
    Vec3 button = object("CueSpin").transform().position();
    p.at(button, PointerAction::Move);
    p.at(button, PointerAction::Down);
    p.at(button, PointerAction::Up);
    if (!cc.spinShowed) throw DriverError("the spin selector did not open");
    SpinController* selector = cc.spinController();
    if (!selector || !selector->circle1) throw DriverError("no spin selector");
    // The marker may still be off centre from an earlier spin. Measuring from the stored centre
    // makes the offset absolute; the marker's present place serves only when no centre is stored.
    Vec3 centre = selector->centerStart.value_or(selector->circle1->transform().position());
    // The press has to land on the marker where it is now, which need not be the centre.
    Vec3 marker = selector->circle1->transform().position();
    p.at(marker, PointerAction::Move);
    p.at(marker, PointerAction::Down);
    Vec3 to{centre.x + x, centre.y + y, 0};
    p.at(to, PointerAction::Move);
    engine.frame();
    p.at(to, PointerAction::Up);
    return Json{{"trickShotSide", cc.trickShotSide},
                {"trickShotHeight", cc.trickShotHeight},
                {"open", cc.spinShowed}};
}

// Drags the cue ball to a world point while it is in hand, by the same press, move and release a
// player makes.
Json hand(Engine& engine, const Json& cmd) {
    CueController& cc = table();
    Vec3 to{number(cmd, "x"), number(cmd, "y"), 0};
    if (!GameManager::Instance().hasCueInHand) throw DriverError("the cue ball is not in hand");
    Pointer p{engine};
    Vec3 ball = cc.transform().position();
    p.at(ball, PointerAction::Move);
    p.at(ball, PointerAction::Down);
    if (!cc.movingWhiteBall) {
        // Lets go before reporting the failure, so the next command does not start with the
        // pointer still down.
        p.at(ball, PointerAction::Up);
        throw DriverError("the press did not take the cue ball");
    }
    p.at(to, PointerAction::Move);
    engine.frame();
    p.at(to, PointerAction::Up);
    // The ball's place after the release, which can differ from the point asked for if the table
    // did not accept it.
    return Json{{"position", vec(cc.transform().position())}};
}

Json pocket(Engine& engine, const Json& cmd) {
    // Fractions are cut off before the range check: 2.9 means pocket 2, and 0.9 becomes 0 and is
    // refused.
    int n = int(number(cmd, "n"));
    if (n < 1 || n > 6) throw DriverError("\"n\" must be a pocket number from 1 to 6");
    std::string name = "callPocket" + std::to_string(n);
    GameObject* button = GameObject::find(name);
    if (!button) throw DriverError("the pocket buttons are not shown");
    Pointer p{engine};
    Vec3 at = button->transform().position();
    p.at(at, PointerAction::Move);
    p.at(at, PointerAction::Down);
    p.at(at, PointerAction::Up);
    // Read back from the game after the tap, so the answer shows the call as the game holds it,
    // not an echo of "n".
    return Json{{"calledPocketID", GameManager::Instance().calledPocketID}};
}

// The called-pocket modes of the current match. Both flags are checked before either is set, so a bad value
// changes nothing; the rules read them at the next turn start.
Json rules(const Json& cmd) {
    // Called only for its error when no match is loaded.
    table();
    static constexpr const char* kModes[] = {"callPocketAll", "callPocketBlack"};
    for (const char* key : kModes) {
        if (cmd.contains(key) && !cmd[key].is_boolean())
            throw DriverError(std::string("\"") + key + "\" must be true or false");
    }
    GameManager& gm = GameManager::Instance();
    // A mode missing from the request keeps its value, so a request with neither key simply
    // reports both.
    if (cmd.contains("callPocketAll")) gm.callPocketAll = cmd["callPocketAll"].get<bool>();
    if (cmd.contains("callPocketBlack")) gm.callPocketBlack = cmd["callPocketBlack"].get<bool>();
    return Json{{"callPocketAll", gm.callPocketAll}, {"callPocketBlack", gm.callPocketBlack}};
}

// A snapshot that changes nothing. Parts that may not exist, such as the cue, banner or clock, are
// left out when absent, so a reader must test for those keys.
Json tableState() {
    GameManager& gm = GameManager::Instance();
    Json out;
    out["scene"] = Engine::current()->scenes().activeSceneName();
    out["game"] = gm.valuesToJson();
    CueController* cc = gm.cueController.get();
    // Outside a match the answer stops here, with just the scene and the game's values, instead of
    // an error.
    if (!cc) return out;
    Json balls = Json::array();
    for (std::size_t i = 0; i < gm.balls.size(); ++i) {
        GameObject* go = gm.balls[i].get();
        if (!go) {
            // A null holds the place of a ball that is gone, so an entry's index stays its index
            // in `gm.balls`.
            balls.push_back(nullptr);
            continue;
        }
        auto* behaviour = go->getComponent<LockZPosition>();
        auto* body = go->getComponent<Rigidbody>();
        // Each inner pair begins with a string, which is what makes the Json library build an
        // object here and not an array of arrays.
        balls.push_back({{"name", go->name()},
                         {"tag", go->tag()},
                         {"position", vec(go->transform().position())},
                         {"positionBits", exact(go->transform().position())},
                         {"active", behaviour && behaviour->ballActive},
                         {"visible", behaviour && behaviour->meshVisible()},
                         {"velocity", vec(body ? body->velocity() : Vec3{})}});
    }
    out["balls"] = balls;
    Json pockets = Json::array();
    for (int i = 1; i <= 6; ++i) {
        GameObject* p = GameObject::findAny("Pot" + std::to_string(i));
        // `pockets[0]` is "Pot1"; a pocket that is not found leaves a null so that the rest keep
        // their places.
        pockets.push_back(p ? vec(p->transform().position()) : Json(nullptr));
    }
    out["pockets"] = pockets;
    out["aimAngle"] = cc->aimAngle();
    // Both roles' state of the shot: the shooter's (isServer true) and the watcher's replay.
    out["isServer"] = cc->isServer;
    out["shotMyTurnDone"] = cc->shotMyTurnDone;
    out["opponentShotStart"] = cc->opponentShotStart;
    out["opponentBallsStoped"] = cc->opponentBallsStoped;
    out["startMovement"] = cc->startMovement;
    out["counterFixPositionMulti"] = cc->counterFixPositionMulti;
    out["bufferedSnapshots"] = cc->multiplayerDataArray.size();
    out["restSnapshotPending"] = cc->pendingRestSnapshot().has_value();
    out["canShowControllers"] = cc->canShowControllers;
    out["stopTimer"] = gm.stopTimer;
    out["opponentActive"] = gm.opponentActive;
    out["receivingEvents"] = isMatchEventReceiver(cc);
    if (GameObject* c = cc->cue.get()) {
        out["cue"] = {{"position", vec(c->transform().position())},
                      {"positionBits", exact(c->transform().position())},
                      {"active", c->activeSelf()}};
        if (auto* picture = c->getComponent<PlainSprite>()) out["cue"]["picture"] = picture->picture;
    }
    out["ballsInMovement"] = cc->ballsInMovement;
    out["dataSent"] = cc->dataSent;
    out["steps"] = cc->steps;
    // The null test comes first, so a missing object reads as false.
    out["ballHandActive"] = cc->ballHand && cc->ballHand->activeSelf();
    out["ballHand"] = cc->ballHand ? vec(cc->ballHand->transform().position()) : Json(nullptr);
    out["wrongBallActive"] = cc->wrongBall && cc->wrongBall->activeSelf();
    out["placementRefused"] = cc->placementRefused && cc->placementRefused->activeSelf();
    out["ballCollideFirst"] = cc->ballCollideFirst;
    out["endPosition"] = vec(cc->endPosition);
    if (GameObject* b = cc->youWonMessage.get()) {
        auto* sprite = b->getComponent<PlainSprite>();
        auto* names = b->getComponent<YouWinMessageChangeSprite>();
        out["banner"] = {{"active", b->activeSelf()},
                         {"picture", sprite ? sprite->picture : ""},
                         {"winner", names ? names->winnerName : ""}};
    }
    // The potted-ball tray once groups are known: each icon's picture, whether it shows, where it is.
    Json tray = Json::array();
    if (GameObject* t = GameObject::findAny("PotedBallsGUI")) {
        auto* trayController = t->getComponent<PotedBallsGUIController>();
        // `built()` is tested before the list behind `Balls()` is dereferenced. Until then "tray"
        // is an empty array.
        if (trayController && trayController->built()) {
            for (const Ref<GameObject>& icon : *trayController->Balls()) {
                GameObject* go = icon.get();
                // Lost icons are skipped here, unlike the balls, so an entry's place in "tray" is
                // not a fixed index.
                if (!go) continue;
                auto* sprite = go->getComponent<PlainSprite>();
                tray.push_back({{"picture", sprite ? sprite->picture : ""},
                                {"visible", go->activeInHierarchy() && sprite && sprite->visible},
                                {"position", vec(go->transform().position())}});
            }
        }
    }
    out["tray"] = tray;
    if (GameObject* t = GameObject::findAny("BubbleText")) {
        if (auto* text = t->getComponent<PlainText>()) out["bubble"] = text->text;
    }
    // The bubble keeps its last text when it goes: whether it shows is its animator's last state.
    if (GameObject* t = GameObject::findAny("MessageBubble")) {
        if (auto* anim = t->getComponent<PlainAnimator>()) out["bubbleShown"] = anim->current == "ShowBubble";
    }
    if (GameObject* t = cc->prizeText.get()) {
        if (auto* text = t->getComponent<PlainText>()) out["prize"] = text->text;
    }
    if (GameControllerScript* hud = gm.gameControllerScript.get()) {
        out["clock"] = {{"current", hud->currentImage}, {"fill", hud->currentTimePlayer}};
    }
    return out;
}

}  // namespace

// The stored commands refer to the engine itself, not to this function's local name, so they stay
// valid after it returns for as long as the engine lives.
void addGameSceneCommands(Driver& driver) {
    Engine& engine = driver.engine();
    driver.addCommand("aim", [&engine](const Json& cmd) { return aim(engine, cmd); });
    driver.addCommand("power", [&engine](const Json& cmd) { return power(engine, cmd); });
    driver.addCommand("spin", [&engine](const Json& cmd) { return spin(engine, cmd); });
    driver.addCommand("hand", [&engine](const Json& cmd) { return hand(engine, cmd); });
    driver.addCommand("pocket", [&engine](const Json& cmd) { return pocket(engine, cmd); });
    driver.addCommand("rules", [](const Json& cmd) { return rules(cmd); });
    driver.addCommand("table", [](const Json&) { return tableState(); });
    // The platform's back (Esc, a phone's back button), as the next frame's input takes it.
    driver.addCommand("back", [&engine](const Json&) {
        engine.input().feedBack();
        // The frame runs before the answer, so a "table" sent next already sees what the back
        // press did.
        engine.frame();
        return Json{{"back", true}};
    });
}

}  // namespace verdalis
