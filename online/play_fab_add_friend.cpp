#include "online/play_fab_add_friend.h"

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/scenes.h"
#include "engine/settings.h"
#include "engine/ui/animator.h"
#include "engine/ui/panel_motion.h"
#include "match/game_manager.h"
#include "match/match_events.h"
#include "online/photon_chat_listener2.h"
#include "online/play_fab_manager.h"
#include "online/waits.h"
#include "records/rest_client_firebase.h"

namespace verdalis {

namespace {

constexpr const char* kShowClip = "ShowMenuAnimation";
constexpr const char* kHideClip = "hideMenuAnimation";

Animator* animatorOf(const Ref<GameObject>& panel) {
    return panel ? panel->getComponent<Animator>() : nullptr;
}

}  // namespace

void PlayFabAddFriend::showMenu() { ui::showPanel(menuObject.get(), animatorOf(menuObject), kShowClip); }

void PlayFabAddFriend::hideMenu() { ui::hidePanel(menuObject.get(), animatorOf(menuObject), kHideClip); }

bool PlayFabAddFriend::menuShown() const {
    return ui::panelShown(menuObject.get(), animatorOf(menuObject), kHideClip);
}

void PlayFabAddFriend::AddFriend() {
    hideMenu();
    auto& g = GameManager::Instance();
    PlayFabManager* session = g.playfabManager.get();
    if (g.offlineMode || !session || session->playFabIdOponente.empty()) return;
    // The request waits in the opponent's friends list until accepted there; the button is spent.
    RequestOutcomePtr request = session->sendRequestToUser(session->PlayFabId, session->playFabIdOponente);
    if (g.friendButtonMenu) g.friendButtonMenu->setActive(false);
    if (PhotonChatListener2* notice = PhotonChatListener2::current())
        notice->showResquestDialog(" recibirá tu solicitud de amistad");
    if (request) startRoutine(tellOpponent(request, g.RoomId));
}

Routine PlayFabAddFriend::tellOpponent(RequestOutcomePtr request, std::string room) {
    // Told only once stored: the opponent's answer to a request not written yet could be overwritten by it.
    // The routine ends with this scene, so a match left meanwhile is not told anything.
    auto deadline = session::deadlineIn(session::kAnswerLimit);
    while (!request->done && !session::passed(deadline)) co_await seconds(session::kPollSeconds);
    if (!request->ok) {
        Log::info("ERROR ::> The friend request could not be stored: " + request->error);
        if (PhotonChatListener2* notice = PhotonChatListener2::current())
            notice->showResquestDialog(" no recibió tu solicitud de amistad");
        co_return;
    }
    if (GameManager::Instance().RoomId != room) co_return;
    if (!raiseMatchEventRetryOnce(MatchEvent::FriendRequest, protocol::Value(true)))
        Log::info("ERROR ::> The friend request notice (event 84) could not be sent");
}

void PlayFabAddFriend::CancelarPartida() {
    hideMenu();
    if (PlayFabManager* session = GameManager::Instance().playfabManager.get()) session->proposeCancel();
}

void PlayFabAddFriend::LeaveGame() {
    auto& g = GameManager::Instance();
    PlayFabManager* session = g.playfabManager.get();
    if (!g.offlineMode && session) {
        // Leaving goes ahead whatever the room says: a player who cannot tell the other device is seen
        // leaving the room instead, which also ends the frame for the other player.
        if (!raiseMatchEventRetryOnce(MatchEvent::PlayerLeft, protocol::Value(true)))
            Log::info("ERROR ::> The leave notice (event 3) could not be sent");
        Settings::get().deleteKey("roomId");
        Settings::get().save();
        session->registrarActividad("El jugador: " + g.nameMy + " pierde porque abandona la partida " +
                                        g.RoomId + " y gana el jugador: " + g.nameOpponent,
                                    session->PlayFabId);
        session->leaveMatchRoom("Timeout 3");
    }
    g.Rematch = false;
    g.roomOwner = false;
    if (session) session->roomOwner = false;
    g.resetAllData();
    if (Scenes* scenes = Scenes::current()) scenes->loadScene("Menu");
}

}  // namespace verdalis
