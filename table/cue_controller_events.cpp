// CueController: the other device's match events, the pause and resume of the app during a match, and the
// frame state a returning device adopts.
#include <algorithm>

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/physics/rigidbody.h"
#include "match/game_manager.h"
#include "match/lock_z_position_state.h"
#include "match/match_session.h"
#include "match/plain_display.h"
#include "match/static_strings.h"
#include "rules/game_controller_script.h"
#include "rules/poted_balls_gui_controller.h"
#include "table/cue_controller.h"
#include "table/lock_z_position.h"
#include "table/spawn_balls_script.h"
#include "table/spin_controller.h"

namespace verdalis {
namespace {

using protocol::Value;

void playIndicator(const Ref<GameObject>& slider, const char* state) {
    if (GameObject* go = slider.get()) {
        if (auto* anim = go->getComponent<PlainAnimator>()) anim->play(state);
    }
}

// A snapshot of the shot counts as started once this many have arrived (about 5 s of the shooter's play).
constexpr int kSnapshotsBeforeReplay = 20;
// A ball whose rest position lies this far off the bed has dropped into a pocket.
constexpr float kOffBed = 0.1f;

void refused(MatchEvent event, const char* why) {
    Log::warning("Evento " + std::to_string(matchEventCode(event)) + " rechazado: " + why);
}

PotedBallsGUIController* trayOf(const Ref<GameObject>& tray) {
    GameObject* go = tray.get();
    if (!go) go = GameObject::findAny("PotedBallsGUI");
    return go ? go->getComponent<PotedBallsGUIController>() : nullptr;
}

}  // namespace

bool CueController::dispatches(MatchEvent event, bool server) {
    switch (event) {
        case MatchEvent::Strike:
        case MatchEvent::WatchdogPositions:
        case MatchEvent::ShotSnapshot:
        case MatchEvent::RestSnapshot:
        case MatchEvent::CueRotation:
        case MatchEvent::CuePull:
        case MatchEvent::TurnPassed:
        case MatchEvent::SpinMarker:
        case MatchEvent::TurnKept:
        case MatchEvent::GroupsDecided:
        case MatchEvent::PocketCalled: return !server;
        case MatchEvent::ReplayAtRest: return server;
        case MatchEvent::PlayerLeft:
        case MatchEvent::FoulText:
        case MatchEvent::HandPickedBeforeBreak:
        case MatchEvent::HandDragged:
        case MatchEvent::HandReleased:
        case MatchEvent::HandPickedAfterBreak:
        case MatchEvent::ShotVerdict:
        case MatchEvent::ShooterWon:
        case MatchEvent::ShooterLost:
        case MatchEvent::FrameState:
        case MatchEvent::WatchdogStop:
        case MatchEvent::PausedInMatch:
        case MatchEvent::Reconnected:
        case MatchEvent::ResumedInMatch: return true;
        default: return false;  // the session's and the result screen's
    }
}

SpawnBallsScript* CueController::spawnBalls() const {
    GameObject* go = GameObject::findAny("SpawnBalls");
    return go ? go->getComponent<SpawnBallsScript>() : nullptr;
}

bool CueController::frameDecided() const {
    GameObject* banner = youWonMessage.get();
    return banner && banner->activeSelf();
}

void CueController::handMarkerToCueBall() {
    if (GameObject* hand = ballHand.get()) {
        Vec3 ball = transform().position();
        hand->transform().setPosition({ball.x, ball.y, hand->transform().position().z});
    }
}

void CueController::setCuePosition(Vec3 p) {
    if (GameObject* c = cue.get()) c->transform().setPosition(p);
}

void CueController::frameEndedHere(bool won) {
    if (frameDecided()) return;  // the frame already ended on this device
    HideAllControllers();
    playMatchSound(3);
    showResultBanner(won);
    GameManager::Instance().iWon = won;
}

void CueController::landRestSnapshot() {
    if (!pendingRest_) return;
    payloads::BallSnapshot rest = *pendingRest_;
    applyRestSnapshot(rest);
}

void CueController::onMatchEvent(MatchEvent event, const Value& payload) {
    if (!dispatches(event, isServer)) return;
    // The verdict closes the shot: the balls are where they came to rest before it is applied (a re-spot
    // looks for room among them), even if the replay has not played out its buffer yet.
    if (event == MatchEvent::FoulText || event == MatchEvent::TurnPassed || event == MatchEvent::TurnKept) {
        landRestSnapshot();
        // The shooter has judged the shot: a report of the replay's rest is no longer due, and one sent
        // now would reach the shooter's next shot.
        opponentShotStart = false;
        if (SpawnBallsScript* spawn = spawnBalls()) {
            spawn->SendEvent = false;
            spawn->updatesCount = 0;
        }
    }
    GameManager& gm = GameManager::Instance();
    GameControllerScript* clock = gameControllerScript.get();
    switch (event) {
        case MatchEvent::Strike: {
            auto s = payloads::strike(payload);
            if (!s) return refused(event, "golpe no válido");
            multiFirstShotPower = s->impulse;
            multiFirstShotDirection = s->point;
            firstShotDone = false;
            multiplayerDataArray.clear();
            counterFixPositionMulti = 0;
            pendingRest_.reset();
            return;
        }
        case MatchEvent::WatchdogPositions: {
            auto at = payloads::positions(payload);
            if (!at) return refused(event, "posiciones no válidas");
            for (std::size_t i = 0; i < gm.balls.size(); ++i) {
                GameObject* go = gm.balls[i].get();
                if (!go) continue;
                Rigidbody* body = go->getComponent<Rigidbody>();
                if (body) {
                    body->setVelocity({});
                    body->setAngularVelocity({});
                }
                go->transform().setPosition((*at)[i]);
                if (body) body->sleep();
            }
            return;
        }
        case MatchEvent::ShotSnapshot: {
            auto s = payloads::snapshot(payload);
            if (!s) return refused(event, "instantánea no válida");
            multiplayerDataArray.push_back(payloads::snapshotVectors(*s));
            counterFixPositionMulti += 1;
            gm.stopTimer = true;
            SpawnBallsScript* spawn = spawnBalls();
            if (counterFixPositionMulti == kSnapshotsBeforeReplay && spawn && !spawn->SendEvent) {
                StartShotOpponent();
                spawn->SendEvent = true;
            }
            return;
        }
        case MatchEvent::RestSnapshot: {
            auto s = payloads::snapshot(payload);
            if (!s) return refused(event, "instantánea no válida");
            counterFixPositionMulti = 0;
            // While the replay still plays buffered steps, the rest state waits for it to play out; otherwise
            // it applies now.
            if (startMovement && !multiplayerDataArray.empty())
                pendingRest_ = *s;
            else
                applyRestSnapshot(*s);
            return;
        }
        case MatchEvent::CueRotation: {
            auto q = payloads::rotation(payload);
            if (!q) return refused(event, "rotación no válida");
            if (GameObject* c = cue.get()) c->transform().setRotation(*q);
            return;
        }
        case MatchEvent::CuePull: {
            auto p = payloads::tablePoint(payload);
            if (!p) return refused(event, "posición no válida");
            setCuePosition(*p);
            return;
        }
        case MatchEvent::TurnPassed: {
            auto t = payloads::turnPassed(payload);
            if (!t) return refused(event, "ni posición ni fin de tiempo");
            handMarkerToCueBall();
            if (t->cue) setCuePosition(*t->cue);
            if (t->timeOut) giveCueBallInHand();
            startRoutine(setMyTurn(true));
            return;
        }
        case MatchEvent::ReplayAtRest:
            if (!payload.isEmpty()) return refused(event, "se esperaba vacío");
            // Judged once: a report that comes after the watchdog has judged the shot, or twice, is late.
            if (!dataSent || opponentBallsStoped) return refused(event, "no hay tiro por juzgar");
            checkShot();
            return;
        case MatchEvent::SpinMarker: {
            auto p = payloads::spinMarker(payload);
            if (!p) return refused(event, "marcador no válido");
            if (SpinController* s = spinController()) s->changePositionOpponent(*p);
            return;
        }
        case MatchEvent::TurnKept: {
            auto p = payloads::tablePoint(payload);
            if (!p) return refused(event, "posición no válida");
            setCuePosition(*p);
            setOpponentTurn();
            return;
        }
        case MatchEvent::FoulText: {
            auto text = payloads::foulText(payload);
            if (!text) return refused(event, "falta desconocida");
            rules::Foul foul = rules::foulOf(*text);
            using F = rules::Foul;
            bool inHand = foul == F::PotedCueBall || foul == F::CueBallDidntStrike ||
                          foul == F::FailedToHitStriped || foul == F::FailedToHitSolid;
            if (foul == F::InvalidStrike || (foul == F::CueBallDidntStrike && !gm.ballsStriked))
                getNewWhiteBallPosition(false);
            if (foul == F::PotedCueBall) getNewWhiteBallPosition(true);
            handMarkerToCueBall();
            if (inHand) giveCueBallInHand();
            if (clock) clock->showMessage(*text, BubbleScope::ShotVerdict);
            gm.faultMessage = "";
            return;
        }
        case MatchEvent::HandPickedBeforeBreak:
        case MatchEvent::HandPickedAfterBreak:
            if (!payloads::one(payload)) return refused(event, "se esperaba 1");
            if (event == MatchEvent::HandPickedBeforeBreak) {
                if (GameObject* limits = whiteBallLimits.get()) limits->setActive(true);
            }
            HideAllControllers();
            return;
        case MatchEvent::HandDragged: {
            auto p = payloads::tablePoint(payload);
            if (!p) return refused(event, "posición no válida");
            transform().setPosition(*p);
            return;
        }
        case MatchEvent::HandReleased:
            if (!payloads::one(payload)) return refused(event, "se esperaba 1");
            if (GameObject* limits = whiteBallLimits.get()) limits->setActive(false);
            ShowAllControllers();
            return;
        case MatchEvent::ShotVerdict: {
            auto text = payloads::verdictText(payload);
            if (!text) return refused(event, "veredicto desconocido");
            if (rules::foulOf(*text) == rules::Foul::InvalidStrike)
                giveCueBallInHand();
            else
                gm.ballsStriked = true;
            return;
        }
        case MatchEvent::ShooterWon:
            if (!payload.isEmpty()) return refused(event, "se esperaba vacío");
            frameEndedHere(false);
            return;
        case MatchEvent::ShooterLost:
            if (!payload.isEmpty()) return refused(event, "se esperaba vacío");
            frameEndedHere(true);
            return;
        case MatchEvent::PlayerLeft:
            if (!payloads::yes(payload)) return refused(event, "se esperaba true");
            frameEndedHere(true);
            return;
        case MatchEvent::GroupsDecided: {
            auto stripe = payloads::groupsStripe(payload);
            if (!stripe) return refused(event, "se esperaba un bool");
            checkBallsTypes(false, false, *stripe);
            return;
        }
        case MatchEvent::PocketCalled: {
            auto pocket = payloads::calledPocket(payload);
            if (!pocket) return refused(event, "tronera fuera de 0 a 5");
            if (clock) clock->showMessage(gm.nameOpponent + " " + StaticStrings::opponentCalledPocket);
            if (std::size_t(*pocket) < calledPockets.size()) {
                if (GameObject* marker = calledPockets[std::size_t(*pocket)].get()) marker->setActive(true);
            }
            return;
        }
        case MatchEvent::FrameState: {
            auto state = payloads::frameState(payload);
            if (!state) return refused(event, "estado de la partida no válido");
            adoptFrameState(*state);
            return;
        }
        case MatchEvent::WatchdogStop:
            if (!payload.isEmpty()) return refused(event, "se esperaba vacío");
            StopShotOpponent();
            return;
        case MatchEvent::PausedInMatch:
            if (!payloads::one(payload)) return refused(event, "se esperaba 1");
            if (isServer) playIndicator(ShotPowerInd, "ShotPowerAnimation");
            if (gm.opponentActive && clock && !frameDecided())
                clock->showMessage(std::string(StaticStrings::waitingForOpponent) + " " +
                                   std::to_string(int(StaticStrings::photonDisconnectTimeout)));
            gm.opponentActive = false;
            gm.stopTimer = true;
            return;
        case MatchEvent::Reconnected:
            if (!payloads::one(payload)) return refused(event, "se esperaba 1");
            opponentBack(true);
            return;
        case MatchEvent::ResumedInMatch:
            if (!payloads::one(payload)) return refused(event, "se esperaba 1");
            opponentBack(false);
            return;
        default: return;
    }
}

void CueController::opponentBack(bool answerFrameState) {
    GameManager& gm = GameManager::Instance();
    if (answerFrameState) {
        // A shot under way restarts its count: the returning device missed the snapshots so far.
        if ((!isServer && opponentShotStart) || (isServer && startShoot)) counterFixPositionMulti = 0;
        raiseMatchEventRetryOnce(MatchEvent::FrameState, payloads::frameStateValue(frameState()));
        Log::info("RECONECTADO ENEMIGO");
    }
    gm.opponentDisconnected = false;
    gm.opponentActive = true;
    GameControllerScript* clock = gameControllerScript.get();
    if (!frameDecided()) {
        if (canShowControllers) {
            if (!isServer) {
                gm.stopTimer = false;
            } else if (!shotMyTurnDone) {
                playIndicator(ShotPowerInd, "MakeVisible");
                if (answerFrameState) ShowAllControllers();
            }
        }
        if (!(isServer && shotMyTurnDone)) gm.stopTimer = false;
    }
    if (clock) clock->opponentBack();
}

payloads::FrameState CueController::frameState() const {
    const GameManager& gm = GameManager::Instance();
    payloads::FrameState s;
    if (gm.playersHaveTypes) s.senderSolid = LockZPositionState::isSolid;
    s.playersHaveTypes = gm.playersHaveTypes;
    s.solidPoted = std::clamp(gm.solidPoted, 0, 7);
    s.stripedPoted = std::clamp(gm.stripedPoted, 0, 7);
    if (PotedBallsGUIController* tray = trayOf(potedBallsGUI)) {
        for (int slot : tray->removedBallsStriped) {
            if (std::find(s.removedStriped.begin(), s.removedStriped.end(), slot) == s.removedStriped.end())
                s.removedStriped.push_back(slot);
        }
        for (int slot : tray->removedBallsSolid) {
            if (std::find(s.removedSolid.begin(), s.removedSolid.end(), slot) == s.removedSolid.end())
                s.removedSolid.push_back(slot);
        }
    }
    s.firstBallPot = LockZPositionState::firstBallPot;
    if (GameControllerScript* clock = gameControllerScript.get())
        s.clockFill = std::clamp(clock->currentTimePlayer, 0.0f, 1.0f);
    s.senderIsShooter = isServer;
    s.snapshotCount = std::clamp(counterFixPositionMulti, 0, payloads::kMaxSnapshotCount);
    s.senderShotDone = shotMyTurnDone;
    return s;
}

void CueController::adoptFrameState(const payloads::FrameState& s) {
    GameManager& gm = GameManager::Instance();
    // Exactly one device shoots afterwards: the sender's word decides. A sender that is not shooting hands
    // this device the table, also when this device thought it was watching (the turn passed while it was
    // away, and that event is not sent again).
    // When both devices come back at once (the room service restarted), each answers the other's return and
    // an answer can cross this device's shot: a shooter whose shot is under way keeps its turn, its stream's
    // count and its clock (the sender, watching, agrees), instead of starting the turn again mid-shot.
    const bool shotUnderWay = isServer && shotMyTurnDone;
    if (s.senderIsShooter)
        setOpponentTurn();
    else if (!shotUnderWay)
        startRoutine(setMyTurn(true));
    if (!shotUnderWay || s.senderIsShooter) {
        counterFixPositionMulti = s.snapshotCount;
        gm.currentPlayerTime = s.clockFill;
        if (GameControllerScript* clock = gameControllerScript.get()) clock->ActualizarTiempo();
    }

    PotedBallsGUIController* tray = trayOf(potedBallsGUI);
    if (s.firstBallPot && s.senderSolid) {
        gm.ownSolids = !*s.senderSolid;
        if (tray) tray->setOwnSolid(gm.ownSolids);
        if (!gm.playersHaveTypes) {
            if (tray) tray->showPotedBalls(gm.ownSolids);
            gm.playersHaveTypes = true;
            LockZPositionState::firstBallPot = true;
            LockZPositionState::isSolid = gm.ownSolids;
        }
    }
    // Only balls not yet shown as gone here: hiding an icon twice would close its gap twice.
    if (tray) {
        auto catchUp = [tray](const std::vector<int>& theirs, const std::vector<int>& mine) {
            for (int slot : theirs) {
                if (std::find(mine.begin(), mine.end(), slot) != mine.end()) continue;
                Log::info("Se ha metido la bola " + std::to_string(slot));
                tray->hidePotedBall(slot);
            }
        };
        catchUp(s.removedStriped, std::vector<int>(tray->removedBallsStriped));
        catchUp(s.removedSolid, std::vector<int>(tray->removedBallsSolid));
    }
    gm.solidPoted = s.solidPoted;
    gm.stripedPoted = s.stripedPoted;
    gm.noTypesPotedSolid = gm.noTypesPotedStriped = false;
}

void CueController::applyRestSnapshot(const payloads::BallSnapshot& rest) {
    pendingRest_.reset();
    // The end of every shot on the watcher's table, whether its replay ran or the shot was too short to start
    // one.
    Log::info("Posiciones finales del tiro aplicadas");
    GameManager& gm = GameManager::Instance();
    SpawnBallsScript* spawn = spawnBalls();
    GameObject* apex = spawn ? spawn->templatePosition.get() : nullptr;
    float bedZ = apex ? apex->transform().position().z : transform().position().z;
    for (std::size_t i = 0; i < gm.balls.size(); ++i) {
        GameObject* go = gm.balls[i].get();
        if (!go) continue;
        Vec3 p = rest.position[i];
        LockZPosition* behaviour = go->getComponent<LockZPosition>();
        bool offBed = p.z - bedZ > kOffBed;
        // Pocketed on the shooter's table but not in this replay: pocketed here too (the counts, the tray).
        // The cue ball comes back with the verdict, which re-spots it.
        if (i != 0 && offBed && behaviour && behaviour->ballActive && !behaviour->poted) {
            TriggerContact pocket;
            pocket.otherTag = "Pot";
            behaviour->onTriggerEnter(pocket);
        } else if (!offBed && behaviour && !behaviour->ballActive && i != 0) {
            Log::warning("Bola " + std::to_string(i) + " metida aquí pero no en la mesa del oponente");
        }
        Rigidbody* body = go->getComponent<Rigidbody>();
        if (body) {
            body->setVelocity({});
            body->setAngularVelocity({});
        }
        go->transform().setPosition(p);
        if (body && (!behaviour || behaviour->ballActive)) body->sleep();
    }
    multiplayerDataArray.clear();
    startMovement = false;
}

void CueController::onApplicationPause(bool paused) {
    GameManager& gm = GameManager::Instance();
    if (gm.offlineMode || !isMatchEventReceiver(this)) return;
    if (paused) {
        raiseMatchEventRetryOnce(MatchEvent::PausedInMatch, Value(std::int32_t(1)));
        flushMatchEvents();
        Log::info("Application pause");
        return;
    }
    MatchSession* session = matchSession();
    if (session && session->roomConnected())
        session->FinalizoPartida();
    else
        resumeWithoutConnection();
}

// Back without a connection the frame cannot go on here, but it was not won either: a plain notice, then the
// first scene.
void CueController::resumeWithoutConnection() {
    GameManager& gm = GameManager::Instance();
    HideAllControllers();
    playMatchSound(3);
    gm.stopTimer = true;
    if (GameControllerScript* clock = gameControllerScript.get())
        clock->showMessage(StaticStrings::connectionLostInMatch);
    Log::warning("Vuelta sin conexión: la partida no puede seguir");
    removeOnEventCall();
    if (MatchSession* session = matchSession()) session->returnToFirstScene();
}

}  // namespace verdalis
