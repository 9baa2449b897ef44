#include "table/lock_z_position.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/sphere_collider.h"
#include "engine/time.h"
#include "match/game_manager.h"
#include "match/lock_z_position_state.h"
#include "match/match_events.h"
#include "match/plain_display.h"
#include "match/player_ids.h"
#include "rules/poted_balls_gui_controller.h"
#include "table/cue_controller.h"
#include "table/shared_rules_state.h"

namespace verdalis {
namespace {

bool shooterHere() {
    CueController* cc = GameManager::Instance().cueController.get();
    return cc && cc->isServer;
}

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

}  // namespace

std::optional<int> LockZPosition::ballNumberOf(const std::string& tag) { return rules::ballNumberOf(tag); }

void LockZPosition::awake() {
    if (!rigid) rigid = gameObject().getComponent<Rigidbody>();
}

void LockZPosition::start() {
    audioSources.clear();
    for (PlainSound* s : gameObject().getComponents<PlainSound>()) audioSources.emplace_back(s);
    if (!rigid) rigid = gameObject().getComponent<Rigidbody>();
    if (GameObject* tray = GameObject::findAny("PotedBallsGUI"))
        potedBallsGUI = tray->getComponent<PotedBallsGUIController>();
}

bool LockZPosition::meshVisible() const {
    const PlainSprite* mesh = gameObject().getComponent<PlainSprite>();
    return !mesh || mesh->visible;
}

void LockZPosition::setMeshVisible(bool visible) {
    if (PlainSprite* mesh = gameObject().getComponent<PlainSprite>()) mesh->visible = visible;
}

void LockZPosition::update() {
    Rigidbody* body = rigid.get();
    if (!body) return;
    bool slow = body->velocity().sqrMagnitude() < minVelocity &&
                body->angularVelocity().magnitude() < minAngularVelocity;
    if (ballActive && slow) body->sleep();
    if (ballMoved && !audioDisabled && slow) {
        Log::info("AUDIO STOP");
        if (audioSources.size() > 3 && audioSources[3]) audioSources[3]->stop();
        audioDisabled = true;
    }
}

void LockZPosition::onTriggerEnter(const TriggerContact& trigger) {
    Log::info("TRIGGER: " + trigger.otherTag);
    if (poted || !contains(trigger.otherTag, "Pot")) return;
    pocketed(trigger.otherTag);
}

void LockZPosition::pocketed(const std::string& pocketTag) {
    GameManager& gm = GameManager::Instance();
    const std::string& myTag = gameObject().tag();
    PotedBallsGUIController* tray = potedBallsGUI.get();
    bool firstPotOpen = !LockZPositionState::firstBallPot;

    if (audioSources.size() > 1 && audioSources[1]) audioSources[1]->play();
    // Online the tray, shown for the group the first pot fixed, also makes it the local player's group.
    rules::Seat seat{.shooter = shooterHere(), .ownGroupFromFirstPot = !gm.offlineMode && tray != nullptr};
    rules::RulesState state = sharedRulesState(gm);
    rules::PotVerdict verdict = rules::pocketed(state, myTag, pocketTag, seat);
    storeRulesState(gm, state);

    if (firstPotOpen) {
        Log::info("Golpea una bola");
        if (verdict.firstPot == rules::FirstPot::CueBall) Log::info("aqui ingreso");
        if (verdict.firstPot == rules::FirstPot::EightLoses) Log::info("Poted 8 ball - game over");
        if (verdict.firstPot == rules::FirstPot::DecidesGroups) {
            LockZPositionState::playerFirstBall =
                verdict.firstPotByShooter ? localPlayerId() : opponentPlayerId();
        }
        if (verdict.groupsAssigned) {
            if (tray) {
                tray->potedBallsVisible = true;
                tray->showPotedBalls(*LockZPositionState::isSolid);
            }
            if (!gm.offlineMode) {
                raiseMatchEventRetryOnce(MatchEvent::GroupsDecided,
                                         protocol::Value(LockZPositionState::firstBall > 8));
            }
        }
    }
    Log::info("POT");

    if (verdict.cueBall) {
        DisableWhiteBall();
    } else {
        if (verdict.eightTooEarly) Log::info("Poted 8 ball - game over");
        poted = true;
        DisableBall(myTag);
    }

    if (LockZPositionState::firstBall != -1) ValidatePotedBall();
}

void LockZPosition::ValidatePotedBall() {
    PotedBallsGUIController* tray = potedBallsGUI.get();
    if (!tray) return;
    if (!LockZPositionState::playerFirstBall.empty()) tray->potedBallsVisible = true;
    if (tray->built()) return;
    bool localFirst = LockZPositionState::playerFirstBall == localPlayerId();
    int first = LockZPositionState::firstBall;
    bool solids = (localFirst && first < 8) || (!localFirst && first > 7);
    tray->showPotedBalls(solids);
}

void LockZPosition::DisableBall(const std::string& tag) {
    Log::info("Disable");
    std::optional<int> number = ballNumberOf(tag);
    if (!number) {
        Log::info("Excepcion: the tag \"" + tag + "\" carries no ball number");
    } else if (*number > 0 && *number != 8) {
        if (PotedBallsGUIController* tray = potedBallsGUI.get()) tray->hidePotedBall(*number - 1);
    }
    Rigidbody* body = rigid.get();
    if (auto* sphere = gameObject().getComponent<SphereCollider>()) sphere->setMaterial(material);
    ballActive = false;
    if (body) {
        body->setConstraints(RigidbodyConstraints::None);
        Vec3 v = body->velocity();
        body->setVelocity({v.x, v.y, 5.0f});
    }
    invoke("disableMeshRenderer", 0.25f, [this] { disableMeshRenderer(); });
    invoke("showMessage", 3.5f, [this] { showMessage(); });
}

void LockZPosition::disableMeshRenderer() { setMeshVisible(false); }

void LockZPosition::showMessage() {
    GameManager& gm = GameManager::Instance();
    float d = float(Time::time()) - gm.messageTime;
    Log::info("Time diff: " + std::to_string(d));
    if (d > 2.0f) {
        movePosition();
        gm.messageTime = float(Time::time());
    } else {
        Log::info("Show message with delay");
        startRoutine(showMessageWithDelay(2.0f - d));
    }
}

Routine LockZPosition::showMessageWithDelay(float seconds) {
    co_await verdalis::seconds(seconds);
    movePosition();
    GameManager::Instance().messageTime = float(Time::time());
}

void LockZPosition::movePosition() {
    Log::info("Play sound!!");
    if (audioSources.size() > 3 && audioSources[3]) audioSources[3]->play();
    if (Rigidbody* body = rigid.get()) body->sleep();
    setMeshVisible(true);
    transform().setPosition(kTrayEntry);
    invoke("setBallMoved", 1.0f, [this] { setBallMoved(); });
}

void LockZPosition::setBallMoved() { ballMoved = true; }

void LockZPosition::DisableWhiteBall() {
    Log::info("Disable White ball");
    ballActive = false;
    if (Rigidbody* body = rigid.get()) {
        body->setConstraints(RigidbodyConstraints::None);
        Vec3 v = body->velocity();
        body->setVelocity({v.x, v.y, 5.0f});
    }
    invoke("deactiveWhite", 0.25f, [this] { deactiveWhite(); });
}

// The cue ball is hidden rather than deactivated: it carries the table's controller, whose routines and
// per-frame work must go on while the ball is off the table.
void LockZPosition::deactiveWhite() { setMeshVisible(false); }

void LockZPosition::onCollisionEnter(const Collision& collision) {
    GameManager& gm = GameManager::Instance();
    const std::string& other = collision.otherTag;
    Log::info("COLLISION: " + other);
    const std::string& myTag = gameObject().tag();
    if (!contains(myTag, "Ball")) return;
    Rigidbody* body = rigid.get();
    Vec3 myV = body ? body->velocity() : Vec3{};

    if (other == "bumper") {
        if (audioSources.size() > 2 && audioSources[2]) {
            audioSources[2]->volume = absSum(myV) * 0.125f;
            audioSources[2]->play();
        }
    } else if (contains(other, "Ball")) {
        if (!audioSources.empty() && audioSources[0]) {
            if (ballActive) {
                Vec3 otherV = myV + collision.relativeVelocity;
                audioSources[0]->volume = std::min(absSum(myV), absSum(otherV)) / 10.0f;
                audioSources[0]->play();
            } else if (!ballInactivePlayedAudio) {
                ballInactivePlayedAudio = true;
                audioSources[0]->volume = 0.6f;
                audioSources[0]->play();
            }
        }
    }

    rules::RulesState state = sharedRulesState(gm);
    rules::ContactVerdict verdict =
        rules::collided(state, myTag, other, rules::Seat{.shooter = shooterHere()});
    storeRulesState(gm, state);
    if (verdict.firstContact) {
        Log::info("Primer Turno");
        ballNumber = verdict.firstContactBall;
        if (verdict.judgedAgainstGroup) Log::info("Inside");
    }
}

}  // namespace verdalis
