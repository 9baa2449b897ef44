/*
 * Runs the match display: sets up the plates, drains the shot clock and feeds the message bubble.
 * Each update first pumps the bubble, then, unless the GameManager's stopTimer is set, empties the
 * running clock's ring. At zero clockRanOut posts the time-out and, where this device decides,
 * passes the turn on; resetTimers refills the clocks for the next turn. stopTimer ties the two
 * halves together: it halts the clocks and also makes showMessage date a verdict to the coming
 * turn, so it has to be set before a verdict is posted.
 */
#include "rules/game_controller_script.h"

#include <algorithm>

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/time.h"
#include "match/game_manager.h"
#include "match/match_events.h"
#include "match/match_session.h"
#include "match/plain_display.h"
#include "match/static_strings.h"
#include "rules/table_controls.h"

namespace verdalis {
namespace {

// Gives null when either the object or the component is absent, so each caller tests the result
// and a scene lacking a label or picture just goes without it.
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
        showMessage(StaticStrings::youAreBreaking, BubbleScope::ThisTurn);
    else
        showMessage(gm.nameOpponent + " " + StaticStrings::opponentIsBreaking, BubbleScope::ThisTurn);
    // Set directly instead of through resetTimers, so the turn number stays 0 and the breaking
    // message posted just above still holds.
    if (!gm.roomOwner) currentImage = 2;
    markPlates();
}

PlainSprite* GameControllerScript::runningClock() const {
    return currentImage == 2 ? imageClock2.get() : imageClock1.get();
}

// Repaints both plates from currentImage, so it has to run after each change of that field. Only
// the alpha of ring, avatar and name is touched, which keeps the tint start gives the second
// avatar.
void GameControllerScript::markPlates() {
    for (int i = 1; i <= 2; ++i) {
        std::string n = std::to_string(i);
        bool active = i == currentImage;
        float alpha = active ? 1.0f : kIdlePlateAlpha;
        if (auto* plate = componentOf<PlainSprite>(("Plate" + n).c_str()))
            plate->picture = active ? "plateActive" : "plateIdle";
        for (const std::string& part : {"AvatarClock" + n, "Avatar" + n}) {
            if (auto* sprite = componentOf<PlainSprite>(part.c_str())) sprite->color[3] = alpha;
        }
        if (auto* name = componentOf<PlainText>(("PlayerName" + n).c_str())) name->alpha = alpha;
    }
}

// Refills both clocks and gives the table to currentTimer. The turn number rises only when the
// clock changes hands: a player who keeps the table stays in the same turn, and texts posted for
// it remain valid.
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
    // Has to come before currentImage is overwritten and before the announcement below, which is
    // stamped with the new turn number.
    if (currentTimer != currentImage) ++turn_;
    currentImage = currentTimer;
    markPlates();
    if (gm.offlineMode && showMessageBool) {
        showMessage(std::string("Turno de ") + (currentTimer == 2 ? StaticStrings::offlineModePlayer2Name
                                                                  : StaticStrings::offlineModePlayer1Name),
                    BubbleScope::ThisTurn);
    } else if (!gm.offlineMode && showMessageBool && currentTimer == 1) {
        showMessage("Es tu turno!", BubbleScope::ThisTurn);
    }
    gm.stopTimer = false;
}

void GameControllerScript::showMessage(const std::string& message, BubbleScope scope) {
    // Example: with turn_ at 4 and the clocks stopped, a verdict is stamped 5. It holds during
    // turns 4 and 5 and is dropped once turn_ reaches 6.
    BubbleEntry entry{message, scope, turn_};
    // While the clocks stand still a shot is being judged and its change of turn is still to come.
    if (scope == BubbleScope::ShotVerdict && GameManager::Instance().stopTimer) entry.turn = turn_ + 1;
    // Refuses a text that is already out of date, which after frameOver means everything but
    // notices.
    if (!holds(entry)) return;
    auto at = queue_.end();
    if (scope == BubbleScope::ShotVerdict) {
        // The verdict explains the turn change: it goes ahead of that turn's own announcement.
        at = std::find_if(queue_.begin(), queue_.end(), [&](const BubbleEntry& e) {
            // If turn 5's announcement is already queued, a verdict stamped 5 is inserted before
            // it; with no such announcement the search ends at the back of the queue.
            return e.scope == BubbleScope::ThisTurn && e.turn >= entry.turn;
        });
    }
    // Affects the log only; whether the text really waits is decided in pumpBubble.
    if (!queue_.empty() || (shown_ && float(Time::time()) - messageTime < kBubbleSpacingSeconds))
        Log::info("Show message with delay");
    queue_.insert(at, std::move(entry));
    pumpBubble();
}

// The single test of whether a text is still true, used on posting, while queued and while shown.
// An announcement needs its exact turn, whereas a verdict also holds before its turn starts.
bool GameControllerScript::holds(const BubbleEntry& entry) const {
    switch (entry.scope) {
        case BubbleScope::Notice: return true;
        case BubbleScope::ThisTurn: return !frameOver_ && entry.turn == turn_;
        case BubbleScope::ShotVerdict: return !frameOver_ && turn_ <= entry.turn;
    }
    return true;
}

// Called on each update and after each post. Stale entries go first, so the front of the queue is
// always fit to show, and at most one text is displayed per call.
void GameControllerScript::pumpBubble() {
    std::erase_if(queue_, [this](const BubbleEntry& e) { return !holds(e); });
    float now = float(Time::time());
    // What the bubble says is no longer true: it comes down now and the next text need not wait.
    if (shown_ && !holds(*shown_)) takeDown();
    // A text shown at second 10 is hidden at 15 and the next may follow at 16. After takeDown
    // messageTime is far in the past, so the next text shows within this same call.
    if (!queue_.empty() && now - messageTime >= kBubbleSpacingSeconds) {
        BubbleEntry next = std::move(queue_.front());
        queue_.pop_front();
        display(next);
    } else if (shown_ && !countdown_ && now >= hideAt_) {
        shown_.reset();
        hideBubble();
    }
}

void GameControllerScript::display(const BubbleEntry& entry) {
    const std::string& message = entry.text;
    if (PlainText* text = messageBubbleText.get()) text->text = message;
    if (PlainAnimator* bubble = messageBubble.get()) bubble->play("ShowBubble");
    shown_ = entry;
    // The countdown is recognised by its wording: any text containing waitingForOpponent starts it
    // and is exempt from the five-second hiding.
    countdown_ = message.find(StaticStrings::waitingForOpponent) != std::string::npos;
    if (countdown_) {
        waitingOpponentTime = StaticStrings::photonDisconnectTimeout;
        // One countdown at a time: a second absence notice starts it again from 45, not a second one.
        countdownRoutine_.stop();
        countdownRoutine_ = startRoutine(updateMessageBubbleText());
    }
    messageTime = float(Time::time());
    hideAt_ = messageTime + kBubbleShowSeconds;
}

// Plays the animation only; shown_ and the spacing time are left as they are, which is why
// takeDown resets them itself.
void GameControllerScript::hideBubble() {
    if (PlainAnimator* bubble = messageBubble.get()) bubble->play("HideBubble");
}

void GameControllerScript::frameOver() {
    // Raised before the pump, so queued announcements and verdicts are discarded there and a
    // waiting notice can show at once.
    frameOver_ = true;
    if (shown_) takeDown();
    pumpBubble();
}

void GameControllerScript::opponentBack() {
    if (shown_ && countdown_)
        takeDown();
    else
        hideBubble();
}

void GameControllerScript::takeDown() {
    shown_.reset();
    countdown_ = false;
    messageTime = -1000.0f;
    hideBubble();
}

std::vector<std::string> GameControllerScript::pendingMessages() const {
    std::vector<std::string> texts;
    for (const BubbleEntry& e : queue_) texts.push_back(e.text);
    return texts;
}

// Overwrites the running ring with the GameManager's currentPlayerTime, a fill fraction; update
// goes on draining from that value.
void GameControllerScript::ActualizarTiempo() {
    if (PlainSprite* clock = runningClock()) clock->fillAmount = GameManager::Instance().currentPlayerTime;
}

void GameControllerScript::stopSound() {
    if (!audioSources.empty() && audioSources[0]) audioSources[0]->stop();
}

// Each pass waits two seconds and takes one off the count, so a start of 45 lasts about 90
// seconds. It ends quietly if the opponent returns and otherwise awards the frame to this player.
Routine GameControllerScript::updateMessageBubbleText() {
    GameManager& gm = GameManager::Instance();
    for (;;) {
        co_await seconds(2.0f);
        waitingOpponentTime -= 1.0f;
        PlainText* text = messageBubbleText.get();
        // A bubble that already reports the disconnection keeps its wording; only the number goes
        // on falling.
        if (text && text->text.find("se ha Desconectado") == std::string::npos) {
            text->text = std::string(StaticStrings::waitingForOpponent) + " " +
                         std::to_string(int(waitingOpponentTime));
        }
        if (waitingOpponentTime > 0 && !gm.opponentActive) continue;
        // Tested before the win is awarded, so an opponent who is back by the last pass still
        // saves the frame.
        if (gm.opponentActive) co_return;
        break;
    }
    // The opponent is gone: the frame is won and this device leaves the match's room.
    TableControls* cc = cueControllerScript.get();
    // The table's controller may be absent; the win is still recorded then, without banner or
    // sound.
    if (cc) cc->HideAllControllers();
    Log::info("Jugador desconectado. Has ganado");
    gm.playerDisconnected = true;
    if (MatchSession* session = matchSession()) session->leaveMatchRoom();
    gm.iWon = true;
    gm.stopTimer = true;
    if (cc) {
        cc->showResultBanner(true);
        cc->playMatchSound(3);
    }
    // After the banner, which clears the bubble: this notice says why the frame was won.
    showMessage("Jugador desconectado. Has ganado");
    gm.partidaCancelada = false;
}

void GameControllerScript::update() {
    GameManager& gm = GameManager::Instance();
    // Comes before the stopTimer test because texts must keep appearing and expiring while the
    // clocks stand still.
    pumpBubble();
    if (gm.stopTimer) return;
    playerTime = gm.playerTime;
    // Online, the cue of the player at the table adds its own seconds to the turn.
    if (!gm.offlineMode) playerTime += float(currentImage == 1 ? gm.cueTime : gm.opponentCueTime);
    PlainSprite* clock = runningClock();
    // A turn length of zero or less would break the division below, so the clock stays still.
    if (!clock || playerTime <= 0) return;
    // The ring drains from 1 to 0 in playerTime seconds: with 60, half a second takes off about
    // 0.0083 and the warning below starts with 15 seconds left.
    clock->fillAmount = std::clamp(clock->fillAmount - Time::deltaTime() / playerTime, 0.0f, 1.0f);
    currentTimePlayer = clock->fillAmount;
    // The flag lets the picture change and the ticking start once per turn; resetTimers clears it.
    if (clock->fillAmount < 0.25f && !timeSoundsStarted) {
        clock->picture = imageClockLimit;
        if (!audioSources.empty() && audioSources[0]) audioSources[0]->play();
        timeSoundsStarted = true;
    }
    if (clock->fillAmount <= 0.0f) clockRanOut(currentImage);
}

// Clock 1 online is this device's own player, so the turn is passed here. Clock 2 online only gets
// a message: the opponent's device runs this code for its own clock 1 and raises TurnPassed.
// Offline, both clocks end in setTurnOffline.
void GameControllerScript::clockRanOut(int clock) {
    GameManager& gm = GameManager::Instance();
    TableControls* cc = cueControllerScript.get();
    std::string timeOut = std::string("Tu ") + StaticStrings::runOutOfTime;
    if (clock == 1) {
        stopSound();
        // Stops update from reporting the same time-out again, and makes the verdict below count
        // for the turn about to begin.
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
        // The time-out is posted before the turn changes hands: it comes first in the bubble, ahead of the
        // foul it is judged as and the incoming player's turn text.
        if (gm.offlineMode) {
            putAway();
            showMessage(timeOut, BubbleScope::ShotVerdict);
            // Set before setTurnOffline, which judges the shot and so has to find the foul already
            // marked.
            gm.wasFault = true;
            if (cc) cc->setTurnOffline(true);
        } else {
            raiseStateMatchEvent(MatchEvent::TurnPassed,
                                 protocol::Value(std::string(StaticStrings::runOutOfTime)));
            putAway();
            showMessage(timeOut, BubbleScope::ShotVerdict);
            if (cc) cc->setOpponentTurn();
        }
    } else {
        gm.stopTimer = true;
        showMessage(gm.offlineMode ? timeOut : gm.nameOpponent + " " + StaticStrings::runOutOfTime,
                    BubbleScope::ShotVerdict);
        if (gm.offlineMode) {
            gm.wasFault = true;
            if (cc) cc->setTurnOffline(true);
        }
    }
}

}  // namespace verdalis
