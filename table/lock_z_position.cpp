#include "table/lock_z_position.h"

#include <algorithm>
#include <charconv>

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
#include "match/static_strings.h"
#include "rules/poted_balls_gui_controller.h"
#include "table/cue_controller.h"

namespace verdalis {
namespace {

bool shooterHere() {
    CueController* cc = GameManager::Instance().cueController.get();
    return cc && cc->isServer;
}

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

}  // namespace

std::optional<int> LockZPosition::ballNumberOf(const std::string& tag) {
    std::string digits = tag;
    if (auto at = digits.find("Ball"); at != std::string::npos) digits.erase(at, 4);
    int n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return n;
}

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
    bool isCueBall = myTag == "WhiteBall";
    std::optional<int> number = isCueBall ? std::nullopt : ballNumberOf(myTag);
    int n = number.value_or(0);
    bool shooter = shooterHere();

    if (audioSources.size() > 1 && audioSources[1]) audioSources[1]->play();
    gm.ballTouchedBand += 1;

    if (!LockZPositionState::firstBallPot) {
        Log::info("Golpea una bola");
        if (isCueBall) {
            Log::info("aqui ingreso");
        } else if (n == 8) {
            Log::info("Poted 8 ball - game over");
            gm.iLost = true;
        } else {
            LockZPositionState::firstBall = n;
            LockZPositionState::firstBallPot = true;
            LockZPositionState::isSolid = n < 8 ? shooter : !shooter;
            LockZPositionState::playerFirstBall = shooter ? localPlayerId() : opponentPlayerId();
            if (!gm.playersHaveTypes) {
                if (PotedBallsGUIController* tray = potedBallsGUI.get()) tray->potedBallsVisible = true;
                gm.playersHaveTypes = true;
                if (PotedBallsGUIController* tray = potedBallsGUI.get())
                    tray->showPotedBalls(*LockZPositionState::isSolid);
                if (!gm.offlineMode)
                    raiseMatchEventRetryOnce(MatchEvent::GroupsDecided, protocol::Value(n > 8));
            }
        }
    }
    Log::info("POT");

    if (isCueBall) {
        gm.wasFault = true;
        gm.faultMessage = StaticStrings::potedCueBall;
        DisableWhiteBall();
    } else {
        bool calledOk = gm.calledPocketID != 0 && pocketTag == "Pot" + std::to_string(gm.calledPocketID);
        auto count = [&] {
            if (n < 8)
                gm.solidPoted += 1;
            else if (n > 8)
                gm.stripedPoted += 1;
        };
        auto valid = [&] {
            gm.validPot = true;
            gm.validPotsCount += 1;
        };
        bool ownComplete = (gm.ownSolids && gm.solidPoted > 6) || (!gm.ownSolids && gm.stripedPoted > 6);
        if (!shooter) {
            count();
        } else if (!gm.playersHaveTypes) {
            if (n == 8) {
                gm.iLost = true;
            } else {
                valid();
                count();
            }
        } else if (ownComplete) {
            if (n == 8) {
                if (gm.callPocketBlack) {
                    if (calledOk)
                        gm.iWon = true;
                    else
                        gm.iLost = true;
                } else {
                    gm.iWon = true;
                }
            } else {
                count();
            }
        } else if (gm.ownSolids) {
            if (n < 8) {
                count();
                if (!gm.callPocketAll || calledOk) valid();
            } else if (n == 8) {
                Log::info("Poted 8 ball - game over");
                gm.iLost = true;
            } else {
                count();
            }
        } else {
            if (n > 8) {
                count();
                if (!gm.callPocketAll || calledOk) valid();
            } else if (n == 8) {
                Log::info("Poted 8 ball - game over");
                gm.iLost = true;
            } else {
                count();
            }
        }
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
        if (gm.firstBallTouched) gm.ballTouchedBand += 1;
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

    bool otherIsObjectBall =
        other != "WhiteBall" && ballNumberOf(other).has_value() && contains(other, "Ball");
    if (myTag == "WhiteBall" && otherIsObjectBall && shooterHere() && !gm.firstBallTouched) {
        Log::info("Primer Turno");
        gm.firstBallTouched = true;
        ballNumber = *ballNumberOf(other);
        if (gm.playersHaveTypes) {
            Log::info("Inside");
            bool ownComplete = (gm.ownSolids && gm.solidPoted > 6) || (!gm.ownSolids && gm.stripedPoted > 6);
            const char* foul = nullptr;
            if (ownComplete) {
                if (ballNumber != 8) foul = StaticStrings::failedToHit8Ball;
            } else if (gm.ownSolids) {
                if (ballNumber >= 8) foul = StaticStrings::failedToHitSolid;
            } else if (ballNumber <= 8) {
                foul = StaticStrings::failedToHitStriped;
            }
            if (foul) {
                gm.wasFault = true;
                gm.faultMessage = foul;
            }
        }
    }

    if (myTag != "WhiteBall" && other == "bumper") {
        auto& list = gm.ballTouchBeforeStrike;
        if (std::find(list.begin(), list.end(), myTag) == list.end()) list.push_back(myTag);
    }
}

}  // namespace verdalis
