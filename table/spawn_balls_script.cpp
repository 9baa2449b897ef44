/*
 * Racks the balls and then follows each shot to its verdict. start fills parallel arrays in which
 * index 0 is the white ball and n is ball n; snapshots and rest checks rely on that order. While
 * the cue controller reports movement, fixedUpdate streams snapshots from the shooting device and
 * update looks for rest. At rest the stream stops, the rest snapshot goes out and the verdict
 * follows. VerifyBalls is a second way to that verdict.
 */
#include "table/spawn_balls_script.h"

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/sphere_collider.h"
#include "engine/render/pictures/ball_painter.h"
#include "match/game_manager.h"
#include "match/match_events.h"
#include "match/plain_display.h"
#include "match/static_strings.h"
#include "rules/game_controller_script.h"
#include "table/cue_controller.h"
#include "table/lock_z_position.h"

namespace verdalis {
namespace {

bool atRest(Rigidbody& body) { return body.velocity() == Vec3{} && body.angularVelocity() == Vec3{}; }

void setMeshVisible(GameObject& go, bool visible) {
    if (auto* mesh = go.getComponent<PlainSprite>()) mesh->visible = visible;
}

}  // namespace

// Draws without replacement from a list whose reserved slots sit at the end. Erasing a slot shifts
// the later ones down, so fixed slots are counted back from k. The order of both lists and the
// index rules below must change together.
std::vector<std::pair<int, int>> SpawnBallsScript::rackSlots(std::mt19937& random) {
    std::vector<int> rows{0, 1, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 2};
    std::vector<int> cols{0, 0, 1, 0, 2, 0, 1, 2, 3, 1, 2, 3, 0, 4, 1};
    std::vector<std::pair<int, int>> out;
    for (int n = 1; n <= 15; ++n) {
        int k = int(rows.size());
        // Balls 2..7 stay clear of the last four entries: for ball 2, k is 14 and the draw covers
        // 0..9. From ball 10 on only the last entry, (4,4), is held back, and ball 15 gets it as
        // the one slot left.
        int top = n < 10 ? k - 4 : k - 1;
        int index = 0;
        // Ball 15 has top 0 and keeps index 0, since a range of 0..-1 is not allowed. Balls 1, 8
        // and 9 draw as well although the result is replaced; skipping that would change the rack
        // a seed gives.
        if (top > 0) index = std::uniform_int_distribution<int>(0, top - 1)(random);
        if (n == 1)
            index = k - 3;
        else if (n == 8)
            index = k - 1;
        else if (n == 9)
            index = k - 2;
        out.emplace_back(rows[std::size_t(index)], cols[std::size_t(index)]);
        rows.erase(rows.begin() + index);
        cols.erase(cols.begin() + index);
    }
    return out;
}

void SpawnBallsScript::start() {
    GameManager& gm = GameManager::Instance();
    // Keeping the screen awake is the window's business; headless there is no screen to sleep.
    GameObject* white = whiteBallObject.get();
    if (!white) white = GameObject::findAny("WhiteBall");
    if (!white) return;
    white->setTag("WhiteBall");
    balls[0] = white;
    rigidbodies[0] = white->getComponent<Rigidbody>();
    enabledScripts[0] = white->getComponent<LockZPosition>();
    cueControllerScript = white->getComponent<CueController>();
    gm.whiteBall = white;
    if (Rigidbody* body = rigidbodies[0].get()) {
        body->setMaxAngularVelocity(150.0f);
        Log::info(std::to_string(int(body->maxAngularVelocity())) + " MAX ANG");
    }

    GameObject* apex = templatePosition.get();
    SphereCollider* templateBody = apex ? apex->getComponent<SphereCollider>() : nullptr;
    float R = templateBody ? templateBody->worldRadius() : 0.19f;
    Vec3 origin = apex ? apex->transform().position() : Vec3{};

    std::vector<std::pair<int, int>> slots;
    if (gm.roomOwner) slots = rackSlots(random);
    rackMessage.assign(15, Vec3{});
    for (int n = 1; n <= 15; ++n) {
        if (!ballTemplate) break;
        GameObject& ball = ballTemplate();
        if (auto* picture = ball.getComponent<PlainSprite>())
            picture->picture = texturesArray[std::size_t(n - 1)];
        ball.setTag("Ball" + std::to_string(n));
        ball.setName("Ball" + std::to_string(n));
        balls[std::size_t(n)] = &ball;
        rigidbodies[std::size_t(n)] = ball.getComponent<Rigidbody>();
        enabledScripts[std::size_t(n)] = ball.getComponent<LockZPosition>();
        if (Rigidbody* body = rigidbodies[std::size_t(n)].get()) {
            body->setMaxAngularVelocity(150.0f);
            // Racked with the numbers towards the player, so each reads at a glance; the roll turns them on.
            body->setOrientation(pictures::numberFacingViewer());
        }
        if (gm.roomOwner) {
            // Row r spans +rR to -rR around the apex's y. With R = 0.19, ball 8 in slot (2,1) lies
            // 0.684 along x from the apex, at the same y. Neighbours in adjacent rows are about
            // 2.06 R apart.
            auto [r, c] = slots[std::size_t(n - 1)];
            Vec3 p{origin.x + float(r) * 1.8f * R, origin.y + float(r) * R - float(c) * 2.0f * R, origin.z};
            ball.transform().setPosition(p);
            rackMessage[std::size_t(n - 1)] = p;
        } else {
            setMeshVisible(ball, false);
        }
    }
    for (std::size_t i = 0; i < balls.size(); ++i) gm.balls[i] = balls[i];

    if (gm.roomOwner) {
        Log::info("Raise 198");
        if (!gm.offlineMode) raiseMatchEvent(MatchEvent::Rack, protocol::Value(rackMessage));
    } else {
        // Element j belongs to ball j + 1, as in rackMessage. A ball without a received position
        // stays invisible.
        for (std::size_t j = 0; j + 1 < balls.size() && j < gm.initPositions.size(); ++j) {
            if (GameObject* ball = balls[j + 1].get()) {
                ball->transform().setPosition(gm.initPositions[j]);
                setMeshVisible(*ball, true);
            }
        }
    }
}

// Each ball takes three elements, position, velocity and spin, so ball 8 fills 24..26 of 48. A
// missing ball leaves zeros, which keeps the others at their index.
std::vector<Vec3> SpawnBallsScript::snapshot() const {
    std::vector<Vec3> out(3 * kBalls);
    for (std::size_t i = 0; i < balls.size(); ++i) {
        GameObject* go = balls[i].get();
        Rigidbody* body = rigidbodies[i].get();
        if (!go || !body) continue;
        out[3 * i] = go->transform().position();
        out[3 * i + 1] = body->velocity();
        out[3 * i + 2] = body->angularVelocity();
    }
    return out;
}

void SpawnBallsScript::sendData() {
    if (!GameManager::Instance().offlineMode)
        raiseMatchEvent(MatchEvent::ShotSnapshot, protocol::Value(snapshot()));
}

// Balls whose ballActive is off are passed over, so their motion does not hold up the end of a
// shot. VerifyBalls looks at every body instead.
bool SpawnBallsScript::allActiveAtRest() const {
    for (std::size_t i = 0; i < balls.size(); ++i) {
        LockZPosition* behaviour = enabledScripts[i].get();
        Rigidbody* body = rigidbodies[i].get();
        if (behaviour && body && behaviour->ballActive && !atRest(*body)) return false;
    }
    return true;
}

// The counter runs 0..15 and sends at 1, so one step in sixteen, 15 times a second at 240 steps.
// It stands still while no balls move. After a shot it is left at 2, and fifteen counted steps
// bring it back to 1.
void SpawnBallsScript::fixedUpdate() {
    CueController* cc = cueControllerScript.get();
    if (!cc || !cc->ballsInMovement) return;
    if (a == 1 && cc->canRun && cc->isServer) {
        sendData();
        VerifyBalls();
    }
    a = a >= 15 ? 0 : a + 1;
}

void SpawnBallsScript::update() {
    GameManager& gm = GameManager::Instance();
    CueController* cc = cueControllerScript.get();
    if (!cc) return;

    // The watching device reports the end of its replay. More than ten frames must be counted
    // first, so that a table at rest just before the replay moves does not pass for its end.
    // Frames at rest count too.
    if (!cc->isServer && cc->opponentShotStart) {
        if (!allActiveAtRest()) {
            updatesCount += 1;
        } else {
            if (updatesCount > 10 && SendEvent) {
                Log::info("Raise event 10");
                updatesCount = 0;
                cc->opponentShotStart = false;
                raiseMatchEvent(MatchEvent::ReplayAtRest);
                SendEvent = false;
                cc->isServer = false;
            }
            updatesCount += 1;
        }
    }

    updateCount = (updateCount + 1) % 10;
    if (!(cc->opponentBallsStoped || gm.offlineMode) || updateCount != 0 || !cc->dataSent) return;
    if (!allActiveAtRest()) return;
    cc->ballsInMovement = false;
    cc->canRun = false;
    cc->endFirstContactCorrection();
    a = 2;
    cc->dataSent = false;
    if (GameObject* c = cc->cue.get()) {
        Vec3 ball = cc->transform().position();
        c->transform().setPosition({ball.x, ball.y, c->transform().position().z});
    }
    // The delay puts the verdict's events after the rest snapshot raised below. The fault state is
    // read when the timer fires, not now.
    invoke("showLines", 0.1f, [this] { showLines(); });
    Log::info("STOP - Data Sent");
    cc->shotMyTurnDone = false;
    if (!gm.offlineMode) raiseStateMatchEvent(MatchEvent::RestSnapshot, protocol::Value(snapshot()));
    if (gm.offlineMode) cc->setTurnOffline(true);
}

// Counts only when fixedUpdate's send step meets update's frame counter at 0. Each such call with
// every body at rest adds one to StateFault; at 50, with the opponent active, the shot is closed
// here. isError bars a second entry meanwhile.
void SpawnBallsScript::VerifyBalls() {
    GameManager& gm = GameManager::Instance();
    CueController* cc = cueControllerScript.get();
    if (!cc || updateCount != 0 || isError) return;
    bool allRest = true;
    for (const Ref<Rigidbody>& body : rigidbodies) {
        if (body && !atRest(*body)) allRest = false;
    }
    if (allRest) StateFault += 1;
    if (StateFault < 50 || !gm.opponentActive) return;
    isError = true;
    StateFault = 0;
    cc->ResetData();
    if (GameObject* c = cc->cue.get()) {
        Vec3 ball = cc->transform().position();
        c->transform().setPosition({ball.x, ball.y, c->transform().position().z});
    }
    a = 2;
    Log::info("Ocurrio Fallo");
    Log::info(std::string("MUNARS ") + (gm.wasFault ? "True" : "False"));
    cc->checkShot();
    Log::info(std::string("MUNARS ") + (gm.wasFault ? "True" : "False"));
    // The rest state goes before the verdict, as after a shot that ends normally: a verdict that hands the
    // watcher the table makes it the shooter there, and a shooter takes no more replay events.
    if (!gm.offlineMode) {
        raiseStateMatchEvent(MatchEvent::RestSnapshot, protocol::Value(snapshot()));
        std::vector<Vec3> positions;
        for (const Ref<GameObject>& ball : balls)
            positions.push_back(ball ? ball->transform().position() : Vec3{});
        raiseMatchEvent(MatchEvent::WatchdogPositions, protocol::Value(positions));
        raiseMatchEvent(MatchEvent::WatchdogStop);
    }
    ValidtTurn();
    isError = false;
}

void SpawnBallsScript::showLines() { outcomeReport(true); }
void SpawnBallsScript::ValidtTurn() { outcomeReport(false); }

// Gives one verdict: turn passed after a fault, kept otherwise. A fault with an empty message
// still passes the turn, without a bubble or FoulText.
void SpawnBallsScript::outcomeReport(bool logRaise) {
    GameManager& gm = GameManager::Instance();
    CueController* cc = cueControllerScript.get();
    if (!cc) return;
    Vec3 cuePos = cc->cue ? cc->cue->transform().position() : Vec3{};
    bool online = !gm.offlineMode;
    if (gm.wasFault) {
        if (!gm.faultMessage.empty()) {
            if (GameControllerScript* hud = gm.gameControllerScript.get())
                hud->showMessage(gm.faultMessage, BubbleScope::ShotVerdict);
            if (online) raiseStateMatchEvent(MatchEvent::FoulText, protocol::Value(gm.faultMessage));
        }
        if (logRaise) Log::info("Raise 9");
        if (online) raiseStateMatchEvent(MatchEvent::TurnPassed, protocol::Value(cuePos));
        // Needs the message, so the clearing comes after it. Without the clearing, the next shot
        // would inherit this fault.
        if (gm.faultMessage == StaticStrings::potedCueBall) cc->getNewWhiteBallPosition(true);
        gm.wasFault = false;
        gm.faultMessage = "";
    } else {
        if (logRaise) Log::info("Raise 12");
        if (online) raiseStateMatchEvent(MatchEvent::TurnKept, protocol::Value(cuePos));
    }
}

}  // namespace verdalis
