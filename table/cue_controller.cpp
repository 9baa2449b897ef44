/*
 * Runs the cue ball's side of a frame: takes the stake, hands out the break, strikes the ball and
 * plays back the opponent's shots. start() launches CashPay(), which goes on to iniciar() once the
 * stake is paid, or at once in offline mode; iniciar() looks up the scene objects and sets up the
 * breaker. Play itself is driven by flags that fixedUpdate() tests on each step: shouldShot and
 * isServer admit strikeStep(), startMovement admits replayStep(), which consumes
 * multiplayerDataArray. strikeStep() also stores the start, direction and guide position of the
 * shot, which checkFirstCollision() reads on later steps.
 */
#include "table/cue_controller.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/sphere_collider.h"
#include "match/cue_shot.h"
#include "match/game_manager.h"
#include "match/match_events.h"
#include "match/match_session.h"
#include "match/plain_display.h"
#include "match/static_strings.h"
#include "rules/game_controller_script.h"
#include "rules/you_win_message_change_sprite.h"
#include "table/lock_z_position.h"
#include "table/shot_power_script.h"
#include "table/spin_controller.h"

namespace verdalis {
// Makes this controller reachable through the GameManager and looks up the body and collider only
// where none is set yet. Match events are subscribed to for online play alone.
void CueController::awake() {
    GameManager::Instance().cueController = Ref<CueController>(this);
    if (!myRigidbody) myRigidbody = gameObject().getComponent<Rigidbody>();
    if (!myCollider) myCollider = gameObject().getComponent<SphereCollider>();
    if (!GameManager::Instance().offlineMode) {
        addMatchEventReceiver(this);
        Log::info("CueController: registrado para los eventos de la partida");
    }
}

// Runs in offline mode too, where awake() subscribed nothing, so removeMatchEventReceiver() must
// accept a receiver it does not hold.
void CueController::onDestroy() { removeOnEventCall(); }

void CueController::removeOnEventCall() { removeMatchEventReceiver(this); }

void CueController::start() {
    GameManager& gm = GameManager::Instance();
    // The room owner breaks (see setUpBreaker()), so the first cue shown is the breaker's:
    // cueIndex on the owner's side, opponentCueIndex on the other.
    changeCueImage(gm.roomOwner ? gm.cueIndex : gm.opponentCueIndex);
    if (gm.offlineMode) {
        if (GameObject* chat = chatButton.get()) chat->setActive(false);
    }
    startRoutine(CashPay());
}

void CueController::changeCueImage(int index) {
    // Must come before the clamp: with no textures the upper bound would be -1, below the lower
    // one, which std::clamp does not allow. With five textures an index of 9 becomes 4.
    if (cueTextures.empty()) return;
    index = std::clamp(index, 0, int(cueTextures.size()) - 1);
    if (GameObject* c = cue.get()) {
        if (auto* picture = c->getComponent<PlainSprite>())
            picture->picture = cueTextures[std::size_t(index)];
    }
}

LockZPosition* CueController::whiteBallBehaviour() const {
    return gameObject().getComponent<LockZPosition>();
}

SpinController* CueController::spinController() const {
    GameObject* selector = cueSpinObject.get();
    return selector ? selector->getComponent<SpinController>() : nullptr;
}

void CueController::update() {
    colliderMode();
    aimingStep();
}

// strikeStep() comes last, so the first-contact check meets a new shot one fixed step later, with
// the start point and direction already stored.
void CueController::fixedUpdate() {
    checkFirstCollision();
    replayStep();
    strikeStep();
}

// ---- Strike -----------------------------------------------------------------------------------------------

Vec3 CueController::spinOffsetFor(Vec3 u) const {
    return cueplay::spinOffset(u, trickShotSide, trickShotHeight);
}

// Turns a pending shot into one impulse on the cue ball. The end of the method sets stopTimer and
// clears shouldShot; either closes the condition below, so a request cannot strike twice.
void CueController::strikeStep() {
    GameManager& gm = GameManager::Instance();
    if (!(gm.opponentActive && !gm.stopTimer && shouldShot && steps > 0 && isServer)) return;
    Rigidbody* body = myRigidbody.get();
    GameObject* detector = posDetector.get();
    // Leaves before any state changes, so shouldShot stays set and the strike is tried again on
    // the next fixed step.
    if (!body || !detector) return;

    Log::info("se cumplió la condición en TURNO");
    shotMyTurnDone = true;
    for (const Ref<GameObject>& ball : gm.balls) {
        if (GameObject* go = ball.get()) {
            if (auto* b = go->getComponent<Rigidbody>()) b->setMaxAngularVelocity(150.0f);
        }
    }
    opponentBallsStoped = false;
    startShoot = false;
    // Clears leftover linear motion, so the speed after the strike comes from the impulse and not
    // from an earlier roll.
    body->setVelocity({});

    Vec3 ballPos = transform().position();
    cueplay::Strike strike = cueplay::strikeFor(ballPos, detector->transform().position(), steps, gm.cuePower,
                                                trickShotSide, trickShotHeight);
    trickShotAdd = strike.contactOffset;
    Vec3 P = strike.contactPoint;
    Vec3 F = strike.impulse;

    // The first-contact correction puts the cue ball where the guide's ghost ball stood. A ball struck with
    // side spin squirts off the guide, so it is left to meet the object ball where its own path takes it
    // (else the squirt a player allows for would be undone at the contact).
    const bool squirted = cueplay::squirtDegrees(trickShotSide, trickShotHeight) != 0.0f;
    // Set at every strike: a shot whose correction never came (a miss) must not leave the layer to the next.
    gameObject().setLayer(ballCollideFirst && !squirted ? kLayerStruck : kLayerBall);
    // Taken before the impulse moves the ball: checkFirstCollision() casts from this point along
    // shotDirection and, on a hit, moves the ball to circleShotPos. Without a circle object,
    // endPosition is used for that.
    initShotPos = ballPos;
    circleShotPos = circle ? circle->transform().position() : endPosition;
    shotDirection = strike.direction;

    if (!audioSources.empty() && audioSources.back()) {
        audioSources.back()->volume = cueplay::strikeVolume(F);
        audioSources.back()->play();
    }
    if (GameControllerScript* clock = gameControllerScript.get()) clock->stopSound();

    // An impulse applied away from the centre also sets the ball turning, which is how the chosen
    // spin takes effect. Online, the same pair F, P is sent to the other side.
    body->addImpulseAtPosition(F, P);
    ballsInMovement = true;
    gm.hasCueInHand = false;
    if (!gm.offlineMode)
        raiseMatchEventRetryOnce(MatchEvent::Strike, protocol::Value(std::vector<Vec3>{F, P}));

    if (GameObject* lines = targetLine.get()) lines->setActive(false);
    gm.stopTimer = true;
    // Closes the request; a further strike needs shouldShot set again and the timer released.
    shouldShot = false;
    dataSent = true;
}

// Touches the layer only when it is kLayerStruck, so a ball on any other layer keeps it.
void CueController::endFirstContactCorrection() {
    if (gameObject().layer() == kLayerStruck) gameObject().setLayer(kLayerBall);
}

// Puts the cue ball where the guide showed the contact, once it has reached another object. The
// kLayerStruck layer doubles as the "correction pending" mark, so shots with squirt and balls
// already corrected leave at once.
void CueController::checkFirstCollision() {
    if (!ballCollideFirst || gameObject().layer() != kLayerStruck) return;
    PhysicsSystem* world = PhysicsSystem::current();
    if (!world) return;
    Vec3 now = transform().position();
    float distance = Vec3::distance(initShotPos, now);
    // Sweeps the whole stretch covered since the strike, not just the last step, so a contact that
    // fell between two steps is still found. Hits carrying the cue ball's own tag are ignored.
    auto hit = world->sphereCast(initShotPos, radius, shotDirection, distance, layerMask);
    if (hit && hit->tag != gameObject().tag()) {
        Log::info("fix pos");
        // Only x and y come from the guide; z stays as the ball has it now. The layer change that
        // follows makes this happen once per shot.
        transform().setPosition({circleShotPos.x, circleShotPos.y, now.z});
        gameObject().setLayer(kLayerBall);
    }
}

// ---- Replay of the opponent's shot ------------------------------------------------------------------------

void CueController::StartShotOpponent() {
    Log::info("Repetición del tiro del oponente");
    // A correction still pending from this side's own shot would otherwise let
    // checkFirstCollision() move the cue ball in the middle of the replay.
    endFirstContactCorrection();
    startMovement = opponentShotStart = canCount = ballsInMovement = true;
    if (GameObject* c = cue.get()) c->setActive(false);
    if (GameObject* lines = targetLine.get()) lines->setActive(false);
}

void CueController::StopShotOpponent() {
    // The watchdog stops the replay: a rest snapshot still waiting for it lands now.
    landRestSnapshot();
    startMovement = opponentShotStart = opponentBallsStoped = canCount = ballsInMovement = false;
    if (GameObject* c = cue.get()) c->setActive(true);
    if (GameObject* lines = targetLine.get()) lines->setActive(true);
}

// Plays the opponent's shot from buffered snapshots. The first pass only sounds the strike, at a
// volume taken from multiFirstShotPower; later passes consume the buffer.
void CueController::replayStep() {
    if (!startMovement) return;
    if (!firstShotDone) {
        firstShotDone = true;
        if (!audioSources.empty() && audioSources.back()) {
            audioSources.back()->volume = cueplay::strikeVolume(multiFirstShotPower);
            audioSources.back()->play();
        }
        if (GameControllerScript* clock = gameControllerScript.get()) clock->stopSound();
        return;
    }
    // While canCount is set the counter runs from 0 to 15 and wraps, so this branch is taken once
    // every 16 fixed steps. In between, physics carries the balls on with the velocities last set.
    if (fixedCounter == 1) {
        if (multiplayerDataArray.empty()) {
            startMovement = false;
            // The buffer has played out: the shooter's rest snapshot puts every ball where it came to rest.
            landRestSnapshot();
        } else {
            std::vector<Vec3> snapshot = std::move(multiplayerDataArray.front());
            // The entry is removed whether or not it is applied, so a snapshot that is too short
            // is dropped and does not hold up those behind it.
            multiplayerDataArray.erase(multiplayerDataArray.begin());
            // Each ball takes three vectors, position, velocity and angular velocity, so 48 cover
            // sixteen balls. Ball 5 reads entries 15, 16 and 17. The order must match the sender's
            // and that of gm.balls.
            if (!isServer && snapshot.size() >= 48) {
                GameManager& gm = GameManager::Instance();
                for (std::size_t i = 0; i < gm.balls.size(); ++i) {
                    GameObject* go = gm.balls[i].get();
                    Rigidbody* b = go ? go->getComponent<Rigidbody>() : nullptr;
                    if (!b) continue;
                    b->setVelocity(snapshot[3 * i + 1]);
                    b->setAngularVelocity(snapshot[3 * i + 2]);
                    go->transform().setPosition(snapshot[3 * i]);
                }
            }
        }
    }
    if (canCount) {
        fixedCounter += 1;
        if (fixedCounter > 15) fixedCounter = 0;
    }
}

void CueController::ResetData() {
    dataSent = ballsInMovement = opponentBallsStoped = shotMyTurnDone = shouldShot = false;
}

// ---- Controls
// -----------------------------------------------------------------------------------------------

void CueController::ShowAllControllers() {
    // The gate applies to showing only; HideAllControllers() works whatever canShowControllers
    // says.
    if (!canShowControllers) return;
    if (GameObject* lines = targetLine.get()) lines->setActive(true);
    if (GameObject* c = cue.get()) {
        Vec3 ball = transform().position();
        Vec3 at = c->transform().position();
        // Follows the ball in x and y but keeps the cue's own z, so its depth relative to the
        // table is unchanged.
        c->transform().setPosition({ball.x, ball.y, at.z});
        c->setActive(true);
    }
}

void CueController::HideAllControllers() {
    if (GameObject* lines = targetLine.get()) lines->setActive(false);
    if (GameObject* c = cue.get()) c->setActive(false);
}

void CueController::resetShotPower() {
    if (ShotPowerScript* slider = ShotPowerIndicator.get()) slider->resetCue();
}

// Hides the objects only. gm.hasCueInHand keeps its value here and is cleared by the strike.
void CueController::putAwayHandAndSpin() {
    if (SpinController* spin = spinController()) spin->hideController();
    if (GameObject* limits = whiteBallLimits.get()) limits->setActive(false);
    if (GameObject* hand = ballHand.get()) hand->setActive(false);
}

void CueController::stopTimer() { GameManager::Instance().stopTimer = true; }

// The index is the position among the PlainSound components of the audioController object, so
// reordering those components changes which sound plays. A missing object or an index out of range
// is silent.
void CueController::playMatchSound(int index) {
    GameObject* bank = audioController.get();
    if (!bank) return;
    std::vector<PlainSound*> sounds = bank->getComponents<PlainSound>();
    if (index >= 0 && std::size_t(index) < sounds.size()) sounds[std::size_t(index)]->play();
}

void CueController::showResultBanner(bool winningPicture) {
    GameObject* banner = youWonMessage.get();
    if (!banner) return;
    banner->setActive(true);
    auto* sprite = banner->getComponent<YouWinMessageChangeSprite>();
    if (!winningPicture && sprite) sprite->changeSprite();
    const GameManager& gm = GameManager::Instance();
    if (gm.offlineMode && sprite) {
        // The banner shows as the shot is judged, before any change of player: the seat at the table shot.
        int winner = winningPicture ? gm.offlinePlayerTurn : 3 - gm.offlinePlayerTurn;
        sprite->winnerName =
            winner == 2 ? StaticStrings::offlineModePlayer2Name : StaticStrings::offlineModePlayer1Name;
    }
    if (auto* anim = banner->getComponent<PlainAnimator>()) anim->play("YouWinMessageAnimation");
    if (GameControllerScript* clock = gameControllerScript.get()) clock->frameOver();
}

void CueController::resetSpinSelector() {
    if (SpinController* s = spinController()) s->resetPositions();
}

// The flag is set even when there is no hand object to show, so the rule holds without the
// picture.
void CueController::giveCueBallInHand() {
    GameManager& gm = GameManager::Instance();
    if (GameObject* hand = ballHand.get()) {
        Vec3 ball = transform().position();
        Vec3 at = hand->transform().position();
        hand->transform().setPosition({ball.x, ball.y, at.z});
        hand->setActive(true);
    }
    gm.hasCueInHand = true;
}

// ---- Match start
// --------------------------------------------------------------------------------------------

Routine CueController::CashPay() {
    GameManager& gm = GameManager::Instance();
    // The last frame's result is cleared as this one starts, before the stake is paid: a frame decided
    // while the payment or its movement is still under way (the other player left at once) keeps its result.
    gm.iWon = false;
    gm.iLost = false;
    if (gm.offlineMode) {
        startRoutine(iniciar());
        co_return;
    }
    // The match starts only once the stake is paid. A failed payment is tried again, after a pause that
    // grows from 0.5 s to 8 s (wall clock, so that headless frames do not turn it into a tight loop).
    for (int attempt = 1;; ++attempt) {
        if (MatchSession* session = matchSession()) {
            // Reset before the request, so a true value after the wait cannot be left over from an
            // earlier attempt.
            gm.managerUpdatePay = false;
            session->removeCoinsRequest(gm.payoutCoins);
            while (matchSession() && matchSession()->removingCoins()) co_await seconds(0.1f);
            // Fetched again because the session may have ended while the routine was suspended; a
            // pointer kept across co_await could be stale. A missing session counts as a failed
            // attempt and leads to the pause below.
            session = matchSession();
            if (session && session->stakeRefused()) {
                // The balance does not cover the stake: asking again cannot succeed.
                session->leaveUnpaidMatch();
                co_return;
            }
            if (session && gm.managerUpdatePay.load()) {
                session->registrarMovimiento(
                    "APUESTAS", "Apuesta para iniciar partida " + gm.RoomId + " contra " + gm.nameOpponent,
                    gm.payoutCoins, session->playerId(), "admin");
                startRoutine(iniciar());
                co_return;
            }
        }
        // Attempts 1 to 5 give 0.5, 1, 2, 4 and 8 s. The shift stops at 4, so it cannot overflow
        // however many attempts follow.
        double pause = std::min(8.0, 0.5 * double(1 << std::min(attempt - 1, 4)));
        Log::warning("No se pudo cobrar la apuesta (intento " + std::to_string(attempt) + "); reintento en " +
                     std::to_string(pause) + " s");
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(pause);
        while (std::chrono::steady_clock::now() < until) co_await seconds(0.1f);
    }
}

// Prepares the frame once the stake is settled. It first waits for as long as
// terminoRegistroMovimiento is true, so whoever sets that flag must clear it or the frame does not
// start.
Routine CueController::iniciar() {
    GameManager& gm = GameManager::Instance();
    while (gm.terminoRegistroMovimiento.load()) co_await seconds(0.1f);
    if (!audioController) audioController = GameObject::findAny("AudioController");
    // Rebuilt from this object's own sounds; the last one is used as the strike sound by
    // strikeStep() and replayStep(), so their order matters.
    audioSources.clear();
    for (PlainSound* s : gameObject().getComponents<PlainSound>()) audioSources.emplace_back(s);
    setPrizeText();
    potedBallsGUI = GameObject::findAny("PotedBallsGUI");
    if (GameObject* hud = GameObject::findAny("GameController")) {
        gameControllerObject = hud;
        gameControllerScript = hud->getComponent<GameControllerScript>();
    }
    circle = GameObject::findAny("Circle");
    targetLine = GameObject::findAny("TargetLine");
    if (GameObject* l = GameObject::findAny("Line")) lineRenderer = l->getComponent<PlainLine>();
    if (GameObject* l = GameObject::findAny("Line2")) lineRenderer2 = l->getComponent<PlainLine>();
    if (GameObject* l = GameObject::findAny("Line3")) lineRenderer3 = l->getComponent<PlainLine>();
    gm.callPocketBlack = false;
    gm.callPocketAll = false;
    gm.showTargetLines = gm.tableNumber < 4;
    // World radius, scale included, since the first-contact sweep in checkFirstCollision() runs in
    // world space.
    if (SphereCollider* sphere = myCollider.get()) radius = sphere->worldRadius();
    if (GameObject* c = cue.get()) {
        Vec3 ball = transform().position();
        c->transform().setPosition({ball.x, ball.y, c->transform().position().z});
    }
    gm.ballHand = ballHand;
    // A frame already decided gives no one the table.
    if (!frameDecided()) setUpBreaker();
    playMatchSound(1);
    if (!gm.offlineMode) {
        if (MatchSession* session = matchSession()) session->GameUpdateRegister();
    }
}

// Gives the room owner the table with ball in hand and a running timer; the other side gets
// isServer false, which keeps strikeStep() shut and lets replayStep() apply snapshots.
void CueController::setUpBreaker() {
    GameManager& gm = GameManager::Instance();
    if (gm.offlineMode) gm.ownSolids = gm.offlinePlayer1OwnSolid;
    if (gm.roomOwner) {
        isServer = true;
        giveCueBallInHand();
        gm.stopTimer = false;
        opponentBallsStoped = true;
        playMatchSound(0);
    } else {
        isServer = false;
    }
}

void CueController::setPrizeText() {
    GameManager& gm = GameManager::Instance();
    if (GameObject* label = prizeText.get()) {
        if (auto* text = label->getComponent<PlainText>())
            text->text = prizeLabel(gm.payoutCoins, gm.offlineMode);
    }
}

// Labels the pot, twice the stake. A stake of 250 gives "500", 500 gives "1k", 1250 gives "2.5k"
// and 500000 gives "1M".
std::string CueController::prizeLabel(long long stake, bool offline) {
    if (offline) return "Practice";
    long long p = 2 * stake;
    // p is twice a whole number and so even: 998 is the last value below 1000, as 999998 is below
    // a million.
    if (p <= 998) return std::to_string(p);
    long long unit = p <= 999998 ? 1000 : 1000000;
    const char* suffix = unit == 1000 ? "k" : "M";
    char buf[64];
    if (p % unit == 0)
        std::snprintf(buf, sizeof buf, "%lld%s", p / unit, suffix);
    else
        std::snprintf(buf, sizeof buf, "%.1f%s", double(p) / double(unit), suffix);
    return buf;
}

}  // namespace verdalis
