/*
 * Carries a device from a lost connection back into its match, or out of it. A loss enters through
 * `update` or `connectionLost`, and `noticeLoss` opens the dialog and starts `checkConnection`,
 * which runs until the buttons are usable. The reconnect button leads through `LoadingConnect` to
 * `CheckRejoin` and then `sendEventReconect`; both begin each try with `startAttempt` and share
 * `attempt_`, `settleSeconds_` and `gameClosed_`, so they must run one after the other.
 * `SinConexion` stays true from the notice until one of the ways out clears it.
 */
#include "online/connection_lost_controller.h"

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/scenes.h"
#include "engine/settings.h"
#include "engine/ui/button.h"
#include "engine/ui/text.h"
#include "match/game_manager.h"
#include "match/match_events.h"
#include "online/play_fab_manager.h"
#include "online/waits.h"
#include "services/net/network_gate.h"
#include "table/cue_controller.h"

#include <algorithm>

namespace verdalis {
namespace {

bool inScene(const char* name) {
    Scenes* scenes = Scenes::current();
    return scenes && scenes->activeSceneName() == name;
}

void loadScene(const std::string& name) {
    if (Scenes* scenes = Scenes::current()) scenes->loadScene(name);
}

}  // namespace

// The clamp keeps the shift between 0 and 5, so zero failures also give 1 s and large counts
// cannot overflow. Three failures give 1000 << 2 = 4 s; six give 32 s, which the upper limit cuts
// to 30 s.
std::chrono::milliseconds session::reconnectDelay(int failures) {
    int doublings = std::clamp(failures - 1, 0, 5);
    return std::min(std::chrono::milliseconds(1000 << doublings), std::chrono::milliseconds(30'000));
}

void ConnectionLostController::awake() {
    // Only a root object is marked to survive scene loads; a child shares the fate of its parent.
    if (gameObject().transform().parent() == nullptr) GameObject::dontDestroyOnLoad(gameObject());
    gm().connectionLost.reset(this);
}

// The room client must not keep calling a destroyed listener, and the dialog is a root of its own,
// so it does not go with this object.
void ConnectionLostController::onDestroy() {
    listen(false);
    if (canvas) GameObject::destroy(canvas.get());
}

void ConnectionLostController::destroy() { GameObject::destroy(&gameObject()); }

PlayFabManager* ConnectionLostController::session() const { return gm().playfabManager.get(); }

// `listening_` makes repeated calls harmless: the controller is never added twice. Without a
// manager or a room nothing changes, the flag included.
void ConnectionLostController::listen(bool on) {
    PlayFabManager* manager = session();
    if (!manager || !manager->room || listening_ == on) return;
    if (on)
        manager->room->addListener(this);
    else
        manager->room->removeListener(this);
    listening_ = on;
}

bool ConnectionLostController::matchInProgress() {
    auto& g = gm();
    return g.cueController && !g.offlineMode && !g.RoomId.empty();
}

void ConnectionLostController::update() {
    // Only a signed-in player has a connection to lose, and a match on this one device needs none.
    PlayFabManager* manager = session();
    // `SinConexion` shuts this out until the loss is settled, so the disconnect and the log line
    // come once per loss, not every frame.
    if (SinConexion || !manager || manager->PlayFabId.empty() || services::networkReachable()) return;
    if (gm().offlineMode && gm().cueController) return;
    Log::error("No Conecta a internet!!");
    noticeLoss(true);
}

void ConnectionLostController::connectionLost() {
    if (!SinConexion) noticeLoss(false);
}

// `disconnect` is true when the device itself reports no internet, and false when the room service
// already reported the loss.
void ConnectionLostController::noticeLoss(bool disconnect) {
    showDialog();
    if (disconnect)
        if (PlayFabManager* manager = session()) manager->DisconnecteFromPhoton();
    if (inScene("GameScene")) gm().stopTimer = true;
    // Must be set before the routine starts: `checkConnection` loops only while `SinConexion` is
    // true and the buttons are unusable, which `showDialog` has just arranged.
    SinConexion = true;
    // A second loss during a running check joins that check instead of starting another.
    if (!checking_.running()) checking_ = startRoutine(checkConnection());
}

void ConnectionLostController::showDialog() {
    if (canvas) canvas->setActive(true);
    if (WindowReconnect) WindowReconnect->setActive(true);
    if (WindowConnect) WindowConnect->setActive(false);
    setButtonsUsable(false);
    setText(kChecking);
}

// Puts the windows back to the reconnect offer, so the next opening starts there. It leaves
// `SinConexion` and `OnConnect` alone; each caller clears them itself.
void ConnectionLostController::Ocultar() {
    if (canvas) canvas->setActive(false);
    if (WindowReconnect) WindowReconnect->setActive(true);
    if (WindowConnect) WindowConnect->setActive(false);
}

// `buttonsUsable_` is also what ends `checkConnection`, so enabling the buttons stops the
// checking.
void ConnectionLostController::setButtonsUsable(bool usable) {
    buttonsUsable_ = usable;
    if (BtnReconect) BtnReconect->interactable = usable;
    if (BtnClosed) BtnClosed->interactable = usable;
}

void ConnectionLostController::setText(const std::string& text) {
    if (textConnect) textConnect->setText(text);
    Log::info("Notice textConnect: " + text);
}

void ConnectionLostController::masterReached() {
    if (!SinConexion) return;
    setButtonsUsable(true);
    setText(kConnected);
}

// Polls until the room service is ready or has failed `kMaxChecks` times. With no network the
// service is not asked at all, so that wait has no limit of its own.
Routine ConnectionLostController::checkConnection() {
    while (SinConexion && !buttonsUsable_) {
        PlayFabManager* manager = session();
        if (!manager) co_return;
        if (services::networkReachable()) {
            // At the session manager's backed-off pace, however often it is asked.
            manager->reconnectRoomService();
            if (manager->room && manager->room->isConnectedAndReady()) {
                // Connected before the loss was noticed here (or the master was reached meanwhile).
                masterReached();
                manager->connectToChat();
                co_return;
            }
            if (manager->reconnectFailures() >= kMaxChecks) {
                // The player may still close, or ask again: attempts go on at the backed-off pace.
                setButtonsUsable(true);
                setText(kNoServer);
                co_return;
            }
        }
        co_await seconds(session::kPollSeconds);
    }
}

// Reachability is sampled at the press; `LoadingConnect` branches on `OnConnect` without asking
// again.
void ConnectionLostController::reconectarAplicacion() {
    if (services::networkReachable()) OnConnect = true;
    startRoutine(LoadingConnect());
}

void ConnectionLostController::closeApp() {
    OnConnect = false;
    // Clearing this also ends a running `checkConnection` at its next test.
    SinConexion = false;
    Ocultar();
    if (PlayFabManager* manager = session()) {
        manager->returnToFirstScene();
    } else {
        loadScene("LoginSplash");
    }
}

// With `OnConnect` set, the "connecting" window stays up while `CheckRejoin` works. Otherwise it
// shows for 1.5 s and the reconnect offer returns.
Routine ConnectionLostController::LoadingConnect() {
    if (WindowConnect) WindowConnect->setActive(true);
    if (WindowReconnect) WindowReconnect->setActive(false);
    if (OnConnect) {
        startRoutine(CheckRejoin());
        co_return;
    }
    co_await realSeconds(1.5f);
    if (WindowReconnect) WindowReconnect->setActive(true);
    if (WindowConnect) WindowConnect->setActive(false);
}

// The first attempt starts at once, the second after 1 s, the third after 2 s and the fifth after
// 8 s. With no manager it returns with `gameClosed_` false, so callers must test the manager as
// well.
Routine ConnectionLostController::startAttempt() {
    if (attempt_ > 1) {
        // The pause grows with each failed attempt and is measured on the steady clock.
        auto until = session::deadlineIn(session::reconnectDelay(attempt_ - 1));
        while (!session::passed(until)) co_await seconds(session::kPollSeconds);
    }
    gameClosed_ = false;
    PlayFabManager* manager = session();
    if (!manager) co_return;
    Log::info("verifica partida");
    manager->startRoutine(manager->FinalizoPartidaGame());
    while (manager->finishGamePromise) co_await seconds(session::kPollSeconds);
    co_await seconds(settleSeconds_);
    // Copied because `leaveClosedGame` lowers `FinishGame`, while the callers still need the
    // answer afterwards.
    gameClosed_ = gm().FinishGame;
    if (gameClosed_) leaveClosedGame();
}

// An id such as "REVANCHA_PARTIDA-12-34" gives "12-34", and a fourth part would be dropped. A
// rematch id with fewer than three parts is returned unchanged.
std::string ConnectionLostController::rejoinRoomName(const std::string& roomId) {
    if (roomId.find("REVANCHA_PARTIDA") == std::string::npos) return roomId;
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t dash = roomId.find('-'); dash != std::string::npos; dash = roomId.find('-', start)) {
        parts.push_back(roomId.substr(start, dash - start));
        start = dash + 1;
    }
    parts.push_back(roomId.substr(start));
    return parts.size() >= 3 ? parts[1] + "-" + parts[2] : roomId;
}

// Each `continue` spends one attempt, and the growing pause before the next is made in
// `startAttempt`. When all are spent, `giveUp` leaves the match.
Routine ConnectionLostController::CheckRejoin() {
    auto& g = gm();
    for (attempt_ = 1; attempt_ <= kMaxRejoinAttempts; ++attempt_) {
        if (attempt_ > 1) Log::info("nuevo intento a la room");
        settleSeconds_ = 1.0f;
        co_await startAttempt();
        PlayFabManager* manager = session();
        // A closed game has already been left for "Menu" by `startAttempt`, so there is nothing
        // more to do here.
        if (!manager || gameClosed_) co_return;
        // The room service first, then the room.
        auto deadline = session::deadlineIn(session::kAnswerLimit);
        // Asking at every poll is fine, since `reconnectRoomService` spaces the real connects
        // itself.
        while (!(manager->room && manager->room->isConnectedAndReady()) && !session::passed(deadline)) {
            manager->reconnectRoomService();
            co_await seconds(session::kPollSeconds);
        }
        if (!manager->room || !manager->room->isConnectedAndReady()) continue;
        manager->connectToChat();
        if (!matchInProgress()) {
            // Nothing to go back to: connected again is all there is.
            Log::info("Connection back with no match to rejoin");
            Ocultar();
            OnConnect = false;
            SinConexion = false;
            co_return;
        }
        Log::info("reconectar a sala");
        listen(true);
        // Listening and `Waiting` come before the request, because the callbacks ignore an answer
        // that arrives in another state.
        rejoin_ = Rejoin::Waiting;
        const std::string name = rejoinRoomName(g.RoomId);
        Log::info("Rejoining the room " + name + " (attempt " + std::to_string(attempt_) + ")");
        // A request that could not be made skips the wait below instead of using up the whole
        // limit.
        if (!manager->room->rejoinRoom(name)) rejoin_ = Rejoin::Refused;
        deadline = session::deadlineIn(session::kAnswerLimit);
        while (rejoin_ == Rejoin::Waiting && !session::passed(deadline))
            co_await seconds(session::kPollSeconds);
        listen(false);
        // After a time-out the state is still `Waiting`, which counts as a failed attempt just
        // like a refusal.
        if (rejoin_ != Rejoin::Joined) continue;
        // The room's own answer has come, so a short settling pause is enough before telling the opponent
        // (a longer one only delays the return to play).
        co_await seconds(kSettleAfterRejoinSeconds);
        Log::info("reconectado a la room");
        // `sendEventReconect` counts in the same `attempt_`, so this routine has to end here and
        // not loop on.
        startRoutine(sendEventReconect());
        co_return;
    }
    co_await giveUp();
}

// Checks the game again, since it may have been closed during the rejoin, then raises the event.
// Being out of the room spends an attempt; a failed send ends the routine with the loss still
// standing.
Routine ConnectionLostController::sendEventReconect() {
    auto& g = gm();
    for (attempt_ = 1; attempt_ <= kMaxRejoinAttempts; ++attempt_) {
        settleSeconds_ = 0.5f;
        co_await startAttempt();
        PlayFabManager* manager = session();
        if (!manager || gameClosed_) co_return;
        if (!manager->room || !manager->room->inRoom()) continue;
        if (raiseMatchEventRetryOnce(MatchEvent::Reconnected, protocol::Value(std::int32_t(1)))) {
            Ocultar();
            // The clock frozen by `noticeLoss` is released only once the event has been raised.
            g.stopTimer = false;
            OnConnect = false;
            SinConexion = false;
        } else {
            // The dialog stays: the player may press reconnect again.
            Log::info("No se envio el evento 152");
            if (WindowReconnect) WindowReconnect->setActive(true);
            if (WindowConnect) WindowConnect->setActive(false);
        }
        co_return;
    }
    co_await giveUp();
}

// Also used by `giveUp`, where the game need not be closed. The stored room id goes too, so that
// later checks do not ask about this match.
void ConnectionLostController::leaveClosedGame() {
    auto& g = gm();
    g.FinishGame = false;
    Settings::get().deleteKey("roomId");
    Settings::get().save();
    if (PlayFabManager* manager = session()) manager->leaveMatchRoom("Timeout 3");
    g.Rematch = false;
    Ocultar();
    OnConnect = false;
    SinConexion = false;
    loadScene("Menu");
}

// The notice has to wait for the new scene, so this routine runs on across the load that
// `leaveClosedGame` asks for.
Routine ConnectionLostController::giveUp() {
    Log::info("ERROR ::> The match's room could not be rejoined after " + std::to_string(kMaxRejoinAttempts) +
              " tries; leaving it");
    leaveClosedGame();
    // The menu's notice line exists once its scene has started.
    auto deadline = session::deadlineIn(session::kAnswerLimit);
    while (!session::passed(deadline)) {
        co_await nextFrame();
        PlayFabManager* manager = session();
        if (manager && inScene("Menu") && manager->menuNotice) {
            manager->showMenuNotice(kGaveUp);
            co_return;
        }
    }
}

// The first answer decides: once the state has left `Waiting`, later callbacks change nothing.
void ConnectionLostController::onJoinedRoom() {
    if (rejoin_ == Rejoin::Waiting) rejoin_ = Rejoin::Joined;
}

void ConnectionLostController::onJoinRoomFailed(int /*code*/, const std::string& message) {
    Log::info("The room refused the rejoin: " + message);
    if (rejoin_ == Rejoin::Waiting) rejoin_ = Rejoin::Refused;
}

// A disconnect during the rejoin counts as a refusal, which ends the wait at once rather than at
// the time limit.
void ConnectionLostController::onDisconnected(const std::string& /*cause*/) {
    if (rejoin_ == Rejoin::Waiting) rejoin_ = Rejoin::Refused;
}

}  // namespace verdalis
