#include "rules/game_controller_script.h"

#include <algorithm>

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/time.h"
#include "match/game_manager.h"
#include "match/match_events.h"
#include "match/plain_display.h"
#include "match/static_strings.h"
#include "rules/table_controls.h"

namespace verdalis {
namespace {

template <class T>
T* componentOf(const char* name) {
    GameObject* go = GameObject::findAny(name);
    return go ? go->getComponent<T>() : nullptr;
}

void setText(const char* object, const std::string& text) {
    if (auto* label = componentOf<PlainText>(object)) label->text = text;
}

}  // namespace

void GameControllerScript::awake() {
    GameManager::Instance().gameControllerScript = Ref<GameControllerScript>(this);
}

void GameControllerScript::start() {
    GameManager& gm = GameManager::Instance();
    imageClock1 = componentOf<PlainSprite>("AvatarClock1");
    imageClock2 = componentOf<PlainSprite>("AvatarClock2");
    messageBubble = componentOf<PlainAnimator>("MessageBubble");
    messageBubbleText = componentOf<PlainText>("BubbleText");
    cueController = GameObject::findAny("WhiteBall");
    if (cueController) cueControllerScript = cueController->getComponent<TableControls>();
    shotPowerObject = GameObject::findAny("ShotPowerInd");
    audioSources.clear();
    for (PlainSound* s : gameObject().getComponents<PlainSound>()) audioSources.emplace_back(s);

    if (gm.offlineMode) {
        setText("PlayerName1", StaticStrings::offlineModePlayer1Name);
        setText("PlayerName2", StaticStrings::offlineModePlayer2Name);
        if (auto* avatar = componentOf<PlainSprite>("Avatar2")) {
            avatar->color[0] = 1.0f;
            avatar->color[1] = 0.3f;
            avatar->color[2] = 0.3f;
        }
    } else {
        setText("PlayerName1", gm.nameMy);
        setText("PlayerName2", gm.nameOpponent);
        if (gm.avatarMy) {
            if (auto* avatar = componentOf<PlainSprite>("Avatar1")) avatar->picture = "avatarMy";
        }
        if (gm.avatarOpponent) {
            if (auto* avatar = componentOf<PlainSprite>("Avatar2")) avatar->picture = "avatarOpponent";
        }
    }
    if (gm.roomOwner || gm.offlineMode)
        showMessage(StaticStrings::youAreBreaking);
    else
        showMessage(gm.nameOpponent + " " + StaticStrings::opponentIsBreaking);
    if (!gm.roomOwner) currentImage = 2;
}

PlainSprite* GameControllerScript::runningClock() const {
    return currentImage == 2 ? imageClock2.get() : imageClock1.get();
}

void GameControllerScript::resetTimers(int currentTimer, bool showMessageBool) {
    GameManager& gm = GameManager::Instance();
    stopSound();
    timeSoundsStarted = false;
    for (PlainSprite* clock : {imageClock1.get(), imageClock2.get()}) {
        if (!clock) continue;
        clock->picture = imageClockInit;
        clock->fillAmount = 1.0f;
    }
    currentTimePlayer = 1.0f;
    currentImage = currentTimer;
    if (gm.offlineMode && showMessageBool) {
        showMessage(std::string("Turno de ") + (currentTimer == 2 ? StaticStrings::offlineModePlayer2Name
                                                                  : StaticStrings::offlineModePlayer1Name));
    } else if (!gm.offlineMode && showMessageBool && currentTimer == 1) {
        showMessage("Es tu turno!");
    }
    gm.stopTimer = false;
}

void GameControllerScript::showMessage(const std::string& message) {
    float d = float(Time::time()) - messageTime;
    if (d > kBubbleSpacingSeconds) {
        display(message);
    } else {
        Log::info("Show message with delay");
        startRoutine(showMessageLater(message, kBubbleSpacingSeconds - d));
    }
}

Routine GameControllerScript::showMessageLater(std::string message, float delay) {
    co_await seconds(delay);
    display(message);
}

void GameControllerScript::display(const std::string& message) {
    if (PlainText* text = messageBubbleText.get()) text->text = message;
    if (PlainAnimator* bubble = messageBubble.get()) bubble->play("ShowBubble");
    if (message.find(StaticStrings::waitingForOpponent) != std::string::npos) {
        waitingOpponentTime = StaticStrings::photonDisconnectTimeout;
        startRoutine(updateMessageBubbleText());
    } else {
        invoke("hideBubble", kBubbleShowSeconds, [this] { hideBubble(); });
    }
    messageTime = float(Time::time());
}

void GameControllerScript::hideBubble() {
    if (PlainAnimator* bubble = messageBubble.get()) bubble->play("HideBubble");
}

void GameControllerScript::ActualizarTiempo() {
    if (PlainSprite* clock = runningClock()) clock->fillAmount = GameManager::Instance().currentPlayerTime;
}

void GameControllerScript::stopSound() {
    if (!audioSources.empty() && audioSources[0]) audioSources[0]->stop();
}

Routine GameControllerScript::updateMessageBubbleText() {
    GameManager& gm = GameManager::Instance();
    for (;;) {
        co_await seconds(2.0f);
        waitingOpponentTime -= 1.0f;
        PlainText* text = messageBubbleText.get();
        if (text && text->text.find("se ha Desconectado") == std::string::npos) {
            text->text = std::string(StaticStrings::waitingForOpponent) + " " +
                         std::to_string(int(waitingOpponentTime));
        }
        if (waitingOpponentTime > 0 && !gm.opponentActive) continue;
        if (gm.opponentActive) co_return;
        break;
    }
    // The opponent is gone: the frame is won. Leaving the room is the session manager's, once it exists.
    TableControls* cc = cueControllerScript.get();
    if (cc) cc->HideAllControllers();
    Log::info("Jugador desconectado. Has ganado");
    showMessage("Jugador desconectado. Has ganado");
    gm.playerDisconnected = true;
    gm.iWon = true;
    gm.stopTimer = true;
    if (cc) {
        cc->showResultBanner(true);
        cc->playMatchSound(3);
    }
    gm.partidaCancelada = false;
}

void GameControllerScript::update() {
    GameManager& gm = GameManager::Instance();
    if (gm.stopTimer) return;
    playerTime = gm.playerTime;
    if (!gm.offlineMode) playerTime += float(currentImage == 1 ? gm.cueTime : gm.opponentCueTime);
    PlainSprite* clock = runningClock();
    if (!clock || playerTime <= 0) return;
    clock->fillAmount = std::clamp(clock->fillAmount - Time::deltaTime() / playerTime, 0.0f, 1.0f);
    currentTimePlayer = clock->fillAmount;
    if (clock->fillAmount < 0.25f && !timeSoundsStarted) {
        clock->picture = imageClockLimit;
        if (!audioSources.empty() && audioSources[0]) audioSources[0]->play();
        timeSoundsStarted = true;
    }
    if (clock->fillAmount <= 0.0f) clockRanOut(currentImage);
}

void GameControllerScript::clockRanOut(int clock) {
    GameManager& gm = GameManager::Instance();
    TableControls* cc = cueControllerScript.get();
    std::string timeOut = std::string("Tu ") + StaticStrings::runOutOfTime;
    if (clock == 1) {
        stopSound();
        gm.stopTimer = true;
        if (cc) cc->resetShotPower();
        // The controls are put away before the turn changes hands, so that offline the incoming player's
        // hand marker and power indicator, which the turn change shows, stay shown.
        auto putAway = [&] {
            if (GameObject* slider = shotPowerObject.get()) {
                if (auto* anim = slider->getComponent<PlainAnimator>()) anim->play("ShotPowerAnimation");
            }
            if (cc) {
                cc->resetShotPower();
                cc->putAwayHandAndSpin();
            }
        };
        if (gm.offlineMode) {
            putAway();
            gm.wasFault = true;
            if (cc) cc->setTurnOffline(true);
        } else {
            raiseMatchEvent(MatchEvent::TurnPassed,
                            protocol::Value(std::string(StaticStrings::runOutOfTime)));
            putAway();
        }
        showMessage(timeOut);
        if (!gm.offlineMode && cc) cc->setOpponentTurn();
    } else {
        gm.stopTimer = true;
        showMessage(gm.offlineMode ? timeOut : gm.nameOpponent + " " + StaticStrings::runOutOfTime);
        if (gm.offlineMode) {
            gm.wasFault = true;
            if (cc) cc->setTurnOffline(true);
        }
    }
}

}  // namespace verdalis
