// CueController: judging a shot by the eight-ball rules, the change of turn, and the called pocket.
#include "engine/game_object.h"
#include "engine/log.h"
#include "match/game_manager.h"
#include "match/match_events.h"
#include "match/plain_display.h"
#include "match/static_strings.h"
#include "rules/game_controller_script.h"
#include "table/cue_controller.h"
#include "table/shared_rules_state.h"
#include "table/shot_power_script.h"

namespace verdalis {
namespace {

void playIndicator(const Ref<GameObject>& slider, const char* state) {
    if (GameObject* go = slider.get()) {
        if (auto* anim = go->getComponent<PlainAnimator>()) anim->play(state);
    }
}

}  // namespace

void CueController::checkShot() {
    GameManager& gm = GameManager::Instance();
    rules::RulesState state = sharedRulesState(gm);
    rules::ShotVerdict verdict = rules::judgeShot(state);
    storeRulesState(gm, state);
    bool online = !gm.offlineMode;
    if (verdict.outcome == rules::ShotOutcome::Won || verdict.outcome == rules::ShotOutcome::Lost) {
        bool won = verdict.outcome == rules::ShotOutcome::Won;
        HideAllControllers();
        playMatchSound(3);
        showResultBanner(won);
        if (online) {
            raiseStateMatchEvent(won ? MatchEvent::ShooterWon : MatchEvent::ShooterLost);
            startRoutine(resetCallEvent());
        }
        return;
    }
    bool judged = verdict.outcome == rules::ShotOutcome::Judged;  // else an invalid break
    if (judged) Log::info("este es el " + gm.faultMessage);
    if (online) {
        raiseStateMatchEvent(MatchEvent::ShotVerdict, protocol::Value(gm.faultMessage));
        startRoutine(resetCallEvent());
    }
    if (judged) checkBallsTypes(gm.wasFault, true, false);
    if (verdict.cueBallSpot != rules::CueBallSpot::Stays)
        getNewWhiteBallPosition(verdict.cueBallSpot == rules::CueBallSpot::CentreSpot);
    opponentBallsStoped = true;
    if (!online) return;
    if (!verdict.turnPasses) {
        startRoutine(setMyTurn(false));
    } else {
        if (verdict.foul != rules::Foul::None) playMatchSound(2);
        setOpponentTurn();
    }
}

Routine CueController::resetCallEvent() { co_await seconds(0.1f); }

// Groups are fixed by the first pocketed ball (LockZPosition); this end-of-shot check has nothing left to
// decide and only clears its working flags.
void CueController::checkBallsTypes(bool, bool, bool) {
    GameManager& gm = GameManager::Instance();
    gm.noTypesPotedSolid = false;
    gm.noTypesPotedStriped = false;
}

Routine CueController::setMyTurn(bool showTurnMessage) {
    GameManager& gm = GameManager::Instance();
    landRestSnapshot();  // a shot is struck only from where the last one came to rest
    Log::info("My turn");
    playMatchSound(0);
    changeCueImage(gm.cueIndex);
    hidePocketButtons();
    if (GameControllerScript* clock = gameControllerScript.get()) clock->resetTimers(1, showTurnMessage);
    resetSpinSelector();
    gm.noTypesPotedSolid = gm.noTypesPotedStriped = false;
    ballsInMovement = false;
    gm.firstBallTouched = false;
    gm.ballTouchedBand = 0;
    gm.wasFault = false;
    gm.validPot = false;
    canShowControllers = true;
    isServer = true;
    co_await takeTable();
}

Routine CueController::takeTable() {
    GameManager& gm = GameManager::Instance();
    hideCalledPockets();
    gm.calledPocket = true;
    bool over = gm.iWon || gm.iLost;
    if (!over && (gm.callPocketAll || (gm.callPocketBlack && rules::groupCleared(sharedFrameFacts(gm))))) {
        gm.calledPocket = false;
        canShowControllers = false;
        // The strike hid the cue and faded the slider; a turn that began otherwise (a time-out) still shows
        // them, and no shot may be made before the call.
        HideAllControllers();
        if (GameObject* slider = ShotPowerInd.get()) {
            auto* anim = slider->getComponent<PlainAnimator>();
            if (anim && anim->current == "MakeVisible") anim->play("ShotPowerAnimation");
        }
        callPocket();
    }
    while (!gm.calledPocket) {
        Log::info("CALLED: " + std::string(gm.calledPocket ? "True" : "False"));
        co_await seconds(0.2f);
    }
    canShowControllers = true;
    if (!gm.iWon && !gm.iLost) {
        invoke("ShowAllControllers", 0.25f, [this] { ShowAllControllers(); });
        playIndicator(ShotPowerInd, "MakeVisible");
    }
}

void CueController::setOpponentTurn() {
    GameManager& gm = GameManager::Instance();
    landRestSnapshot();  // the replay's buffer is dropped below; the shot's rest state is not
    changeCueImage(gm.opponentCueIndex);  // clamped to the last cue picture
    hidePocketButtons();
    canShowControllers = true;
    hideCalledPockets();
    gm.noTypesPotedSolid = gm.noTypesPotedStriped = false;
    resetSpinSelector();
    ballsInMovement = false;
    if (GameObject* c = cue.get()) c->setActive(true);
    invoke("ShowAllControllers", 0.25f, [this] { ShowAllControllers(); });
    isServer = false;
    multiplayerDataArray.clear();
    startMovement = false;
    playIndicator(ShotPowerInd, "ShotPowerAnimation");
    if (GameControllerScript* clock = gameControllerScript.get()) clock->resetTimers(2, true);
}

void CueController::setTurnOffline(bool showTurnMessage) {
    GameManager& gm = GameManager::Instance();
    checkShot();
    playMatchSound(0);
    hidePocketButtons();
    GameControllerScript* clock = gameControllerScript.get();
    bool over = gm.iWon || gm.iLost;
    if (gm.wasFault) {
        if (!gm.faultMessage.empty() && clock) clock->showMessage(gm.faultMessage, BubbleScope::ShotVerdict);
        Log::info("Fault: " + gm.faultMessage);
        if (gm.offlinePlayerTurn == 1) {
            gm.offlinePlayerTurn = 2;
            gm.ownSolids = !gm.offlinePlayer1OwnSolid;
        } else {
            gm.offlinePlayerTurn = 1;
            gm.ownSolids = gm.offlinePlayer1OwnSolid;
        }
        if (!over) {
            if (clock) clock->resetTimers(gm.offlinePlayerTurn, showTurnMessage);
            giveCueBallInHand();
        }
    } else if (!over) {
        if (clock) clock->resetTimers(gm.offlinePlayerTurn, false);
        Log::info("Turn: " + std::to_string(gm.offlinePlayerTurn));
    }
    resetSpinSelector();
    gm.noTypesPotedSolid = gm.noTypesPotedStriped = false;
    ballsInMovement = false;
    gm.firstBallTouched = false;
    gm.ballTouchedBand = 0;
    gm.wasFault = false;
    gm.faultMessage = "";
    gm.validPot = false;
    canShowControllers = true;
    isServer = true;
    // The player at the table names a pocket first when a called-pocket mode applies to them, as online;
    // without the call no pot could ever count in those modes.
    startRoutine(takeTable());
}

void CueController::callPocket() {
    if (GameControllerScript* clock = gameControllerScript.get())
        clock->showMessage(StaticStrings::callPocket, BubbleScope::ThisTurn);
    for (Ref<GameObject>& button : callPocketsButtons) {
        if (GameObject* go = button.get()) {
            // A press left every button's colour transparent; the buttons come back at full colour.
            if (auto* picture = go->getComponent<PlainSprite>()) {
                picture->color[0] = picture->color[1] = picture->color[2] = picture->color[3] = 1.0f;
            }
            go->setActive(true);
            if (auto* anim = go->getComponent<PlainAnimator>()) anim->play("CallPocketShowAnimation");
        }
    }
}

void CueController::hidePocketButtons() {
    for (Ref<GameObject>& button : callPocketsButtons) {
        if (GameObject* go = button.get()) go->setActive(false);
    }
}

void CueController::hideCalledPockets() {
    for (Ref<GameObject>& marker : calledPockets) {
        if (GameObject* go = marker.get()) go->setActive(false);
    }
}

}  // namespace verdalis
