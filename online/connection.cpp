// A match interrupted: the resume after a pause, the check whether the game was closed meanwhile, the room
// service's reconnection and leaving a match that cannot go on.
#include "online/play_fab_manager.h"

#include "engine/log.h"
#include "engine/scenes.h"
#include "engine/settings.h"
#include "match/game_manager.h"
#include "match/lock_z_position_state.h"
#include "match/static_strings.h"
#include "online/connection_lost_controller.h"
#include "online/control_avatars.h"
#include "online/session_rules.h"
#include "online/waits.h"
#include "records/rest_client_firebase.h"
#include "table/cue_controller.h"

namespace verdalis {
namespace {

// `ConnectionLostController::leaveClosedGame` deletes this same setting by the literal "roomId",
// so the two must change together.
constexpr const char* kRoomIdSetting = "roomId";

}  // namespace

void PlayFabManager::FinalizoPartida() { startRoutine(FinalizoPartidaRun()); }

// Asks whether the match was closed while the device was away and acts on the answer: a closed
// game sends the player to the first scene, an open one has the resume event raised. Without
// `firebase` nothing is asked and `FinishGame` is taken as it stands.
Routine PlayFabManager::FinalizoPartidaRun() {
    auto& g = gm();
    if (firebase) {
        // FinishGame raises sleepRequestGet at once and lowers it when it has an answer or gave up.
        firebase->startRoutine(firebase->FinishGame(Settings::get().getString(kRoomIdSetting)));
        while (g.sleepRequestGet) co_await seconds(session::kPollSeconds);
    }
    if (g.FinishGame) {
        Settings::get().deleteKey(kRoomIdSetting);
        Settings::get().save();
        // The flag is shared through the game manager, so it is lowered here rather than carried
        // into the next match.
        g.FinishGame = false;
        // Back to the first scene with the session kept: the automatic sign-in brings the same player back.
        returnToFirstScene();
        co_return;
    }
    if (!raiseOrReportLoss(MatchEvent::ResumedInMatch, protocol::Value(std::int32_t(1)))) co_return;
    if (room) room->flush();
    Log::info("Application resume");
}

Routine PlayFabManager::FinalizoPartidaGame() {
    auto& g = gm();
    // `ConnectionLostController::startAttempt` tests this flag right after starting the routine,
    // so it must go up before the first wait. The answer itself is left in `FinishGame` for that
    // caller to act on.
    finishGamePromise = true;
    if (firebase) {
        firebase->startRoutine(firebase->FinishGame(Settings::get().getString(kRoomIdSetting)));
        while (g.sleepRequestGet) co_await seconds(session::kPollSeconds);
    }
    Log::info(std::string("termino: ") + (g.FinishGame ? "True" : "False"));
    finishGamePromise = false;
}

// True from the state test means only that the client is not disconnected; it may still be
// connecting.
bool PlayFabManager::reconnectRoomService() {
    makeRoomClient();
    onEnable();
    if (room->state() != services::RoomClientState::Disconnected) return true;
    if (!session::passed(nextReconnect_)) return false;
    // Counter and deadline are set before the connect, so an attempt that fails at once still uses
    // its turn. The next one is allowed 1 s after the first, 4 s after the third and 30 s after
    // the sixth or any later one.
    ++reconnectAttempts_;
    nextReconnect_ = session::deadlineIn(session::reconnectDelay(reconnectAttempts_));
    Log::info("Connecting to the room service again (attempt " + std::to_string(reconnectAttempts_) + ")");
    auto& g = gm();
    return room->connect({idToken(), {{"userID", PlayFabId}, {"loggedType", std::to_string(g.LoggedType)}}});
}

// Shared way out of a match: the table stops taking events before the room is left, then the
// match's flags are cleared. Room, table and match-making screen may each be missing;
// `timeoutLine` is only logged.
void PlayFabManager::leaveMatchRoom(const std::string& timeoutLine) {
    auto& g = gm();
    if (room) room->setBackgroundKeepAliveMs(0);
    Log::info(timeoutLine);
    if (CueController* table = g.cueController.get()) table->removeOnEventCall();
    if (room && room->inRoom()) room->leaveRoom(true);
    if (ControlAvatars* screen = g.controlAvatars.get()) {
        screen->playerRejected = false;
        screen->foundPlayer = false;
    }
    g.Rematch = false;
    g.roomOwner = false;
    roomOwner = false;
    opponentReady = false;
    playFabIdOponente = "";
    g.stopTimer = false;
    // These two are static and outlive the table, so without this the next match would start with
    // the last one's values.
    LockZPositionState::firstBallPot = false;
    LockZPositionState::isSolid.reset();
    g.resetAllData();
}

void PlayFabManager::leaveUnpaidMatch() {
    Log::info("ERROR ::> the stake is not covered by the balance; leaving the match");
    Settings::get().deleteKey(kRoomIdSetting);
    Settings::get().save();
    leaveMatchRoom("Timeout stake");
    if (Scenes* scenes = Scenes::current()) scenes->loadScene("Menu");
    startRoutine(showMenuNoticeWhenShown(StaticStrings::noCoins));
}

// `text` is taken by value because the routine outlives the call that started it. If "Menu" and
// its notice line do not appear within the limit, the notice is dropped silently.
Routine PlayFabManager::showMenuNoticeWhenShown(std::string text) {
    // The menu's notice line exists once its scene has started.
    auto deadline = session::deadlineIn(session::kAnswerLimit);
    while (!session::passed(deadline)) {
        co_await nextFrame();
        Scenes* scenes = Scenes::current();
        if (menuNotice && scenes && scenes->activeSceneName() == "Menu") {
            showMenuNotice(text);
            co_return;
        }
    }
}

// Takes the path that leaves the room client alone: `connectionLost` shows the dialog without
// disconnecting, and does nothing if a loss is already being handled.
void PlayFabManager::openConnectionLostDialog(const std::string& cause) {
    Log::info("Connection lost in the match: " + cause);
    if (ConnectionLostController* dialog = gm().connectionLost.get()) {
        dialog->connectionLost();
    } else {
        Log::warning("The connection-lost dialog is not there to open");
    }
}

}  // namespace verdalis
