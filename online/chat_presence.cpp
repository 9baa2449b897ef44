// The session's chat: presence after sign-in, the friends' statuses, and the private messages of a challenge
// between friends (methods of PlayFabManager). Every message from the other device goes through
// invitation::read first, so a malformed one, one from oneself, or one that is no answer to what this device
// asked is dropped without changing anything.

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/scenes.h"
#include "engine/settings.h"
#include "match/game_manager.h"
#include "online/control_avatars.h"
#include "online/facebook_friends_menu.h"
#include "online/invitation_rules.h"
#include "online/matchmaking_rules.h"
#include "online/photon_chat_listener.h"
#include "online/photon_chat_listener2.h"
#include "online/play_fab_manager.h"
#include "online/set_my_data.h"
#include "online/waits.h"
#include "records/game.h"
#include "records/rest_client_firebase.h"

namespace verdalis {
namespace {

// In a match, on its result, or on the match-making screen: an invitation cannot be taken up now.
bool busyWithAMatch() {
    Scenes* scenes = Scenes::current();
    if (scenes && scenes->activeSceneName() != "Menu") return true;
    const auto& g = gm();
    return g.matchPlayerObject && g.matchPlayerObject->activeInHierarchy();
}

}  // namespace

void PlayFabManager::closeChat() {
    chatClosedByApp_ = true;
    chatReconnect_ = {};
    if (chatClient) chatClient->disconnect();
}

void PlayFabManager::onChatConnected() {
    Log::info("Chat connected");
    chatFailures_ = 0;
    if (chatClient) chatClient->subscribe({invitation::kChannel});
}

void PlayFabManager::onChatSubscribed(const std::vector<std::string>& /*channels*/) {
    Log::info("Subscribed to a new channel - set online status!");
    if (chatClient) chatClient->setOnlineStatus(invitation::kOnline);
    // The followed friends are the connection's: after a reconnection they are asked again.
    if (chatClient && !gm().friendsIDForStatus.empty()) chatClient->setFriends(gm().friendsIDForStatus);
}

void PlayFabManager::onChatDisconnected(const std::string& cause) {
    std::optional<std::chrono::milliseconds> pause =
        chatClosedByApp_ ? std::nullopt : invitation::chatReconnectDelay(cause, ++chatFailures_);
    if (!pause) {
        Log::info("Chat disconnected (" + cause + "); not connecting again");
        return;
    }
    Log::info("Chat disconnected called!!!!!!!!!!! Reconnect (" + cause + ", in " +
              std::to_string(pause->count()) + " ms)");
    chatReconnect_ = startRoutine(reconnectChatAfter(*pause));
}

Routine PlayFabManager::reconnectChatAfter(std::chrono::milliseconds pause) {
    // Waited on the steady clock: headless frames run far faster than the wall clock.
    auto until = session::SteadyClock::now() + pause;
    while (!session::passed(until)) co_await seconds(session::kPollSeconds);
    if (!chatClosedByApp_ && !PlayFabId.empty()) connectToChat();
}

void PlayFabManager::onChatStatusUpdate(const std::string& user, int status) {
    Log::info("STATUS UPDATE CHAT!");
    Log::info("Status change for: " + user + " to: " + std::to_string(status));
    invitation::recordStatus(gm().friendsStatuses, user, status);
    if (gm().facebookFriendsMenu) gm().facebookFriendsMenu->updateFriendStatus(status, user);
}

void PlayFabManager::challengeFriend(const std::string& id, const std::string& message) {
    auto& g = gm();
    // The message is "stake;table" from the table list; anything else is not sent.
    std::size_t at = message.find(';');
    std::int64_t stake = 0;
    int table = 0;
    try {
        if (at == std::string::npos) throw std::invalid_argument(message);
        stake = std::stoll(message.substr(0, at));
        table = std::stoi(message.substr(at + 1));
    } catch (const std::exception&) {
        Log::error("ERROR ::> challengeFriend: malformed stake and table \"" + message + "\"");
        return;
    }
    if (!chatClient || !chatClient->isConnected()) {
        Log::info("Send invitation refused: the chat is not connected");
        PhotonChatListener::showMessageDialog("Sin conexión con el chat. Inténtalo de nuevo.");
        return;
    }
    // A friend the chat does not report online would never hear it: say so instead of waiting.
    bool online = false;
    for (const auto& pair : g.friendsStatuses)
        if (pair.size() == 2 && pair[0] == id) online = pair[1] != std::to_string(invitation::kOffline);
    if (!online) {
        Log::info("Send invitation refused: " + id + " is not connected");
        PhotonChatListener::showMessageDialog("Tu amigo no está conectado.");
        return;
    }
    sentChallenge_ = {id, id + PlayFabId, stake, table};
    chatClient->sendPrivateMessage(
        id, protocol::Value(invitation::sendText(id, PlayFabId, g.nameMy, stake, table)));
    chatClient->publishMessage(invitation::kChannel, protocol::Value(invitation::kChannelText));
    Log::info("Send invitation to: " + id);
}

RequestOutcomePtr PlayFabManager::sendRequestToUser(const std::string& myID, const std::string& oponentID) {
    if (firebase && !myID.empty() && !oponentID.empty() && myID != oponentID)
        return firebase->sendRequestFriend(myID, oponentID);
    return nullptr;
}

void PlayFabManager::onFriendRequestEvent(const protocol::Value& payload) {
    const bool* value = payload.get<bool>();
    if (!value || !*value) {
        Log::info("ERROR ::> The friend request event came without its true; ignored");
        return;
    }
    Log::info("Friend request from " + playFabIdOponente);
    // Answered on the friends screen, where the request waits; here the player only hears of it.
    if (PhotonChatListener2* dialog = PhotonChatListener2::current())
        dialog->showInvitationDialog(gm().nameOpponent, playFabIdOponente, gm().RoomId);
}

namespace {

// What a new match leaves behind of an earlier one, and the match-making screen shown without its way back
// (a challenge is answered, not searched for).
void startFriendMatchmaking(PlayFabManager& session) {
    auto& g = gm();
    g.receivedInitPositions = false;
    g.initPositions.clear();
    g.opponentDisconnected = false;
    g.roomOwner = false;
    session.roomOwner = session.imReady = session.opponentReady = false;
    session.playFabIdOponente.clear();
    if (SetMyData* header = g.matchPlayerObject ? g.matchPlayerObject->getComponent<SetMyData>() : nullptr) {
        header->MatchPlayer();
        header->setBackButton(false);
    }
}

}  // namespace

void PlayFabManager::openFriendRoom(const std::string& base, const std::string& challengerId) {
    auto& g = gm();
    matchmaking::LocalTime now = matchmaking::localTimeNow();
    const std::string name = matchmaking::roomName(base, now);
    startFriendMatchmaking(*this);
    g.RoomId = name;
    openedFriendRoom_ = {challengerId, name};
    if (chatClient)
        chatClient->sendPrivateMessage(
            challengerId, protocol::Value(invitation::replyText(invitation::Kind::Accept, name, g.nameMy)));
    services::RoomOptions options;
    options.maxPlayers = 2;
    options.visible = false;
    options.playerTtlMs = 60000;
    options.publishUserId = true;
    options.customProperties = {{"tbl", protocol::Value(std::int32_t(g.tableNumber))},
                                {"isAvailable", protocol::Value(true)}};
    options.lobbyProperties = {"tbl", "isAvailable"};
    if (!room || !room->joinOrCreateRoom(name, options))
        Log::error("ERROR ::> The friend room could not be opened");
    Settings::get().setString("roomId", name);
    Settings::get().save();
    auto record = std::make_shared<Game>();
    record->Id_Juego = name;
    record->Estado = GameState::Creado;
    record->PlayerOwner = PlayFabId;
    record->PlayersCount = 1;
    record->created = matchmaking::recordTime(now);
    game(record);
    registrarPartida(record);
    registrarMovimiento("PARTIDA", "Se ha creado la partida " + name, 0, PlayFabId, "admin");
}

void PlayFabManager::joinFriendRoom(const std::string& roomName) {
    startFriendMatchmaking(*this);
    gm().RoomId = roomName;
    if (!room || !room->joinRoom(roomName)) Log::error("ERROR ::> The friend room could not be joined");
}

void PlayFabManager::onChatPrivateMessage(const std::string& sender, const std::string& text) {
    std::optional<invitation::Message> message = invitation::read(text, sender, PlayFabId);
    if (!message) {
        if (sender != PlayFabId) Log::info("Private message dropped from " + sender + ": " + text);
        return;
    }
    auto& g = gm();
    PhotonChatListener* dialog = PhotonChatListener::current();
    switch (message->kind) {
        case invitation::Kind::Send:
            // Busy in a match or on the match-making screen: the challenger hears at once that not now.
            if (!dialog || busyWithAMatch()) {
                Log::info("Invitation from " + sender + " refused: playing");
                if (chatClient)
                    chatClient->sendPrivateMessage(
                        sender, protocol::Value(invitation::replyText(invitation::Kind::Reject, message->room,
                                                                      g.nameMy)));
                return;
            }
            dialog->showInvitation(*message, sender);
            return;
        case invitation::Kind::Accept:
        case invitation::Kind::Reject: {
            // Only the answer of the friend challenged, to this challenge.
            if (sentChallenge_.friendId != sender) {
                Log::info("Answer dropped: no invitation to " + sender + " is waiting");
                return;
            }
            SentChallenge challenge = sentChallenge_;
            sentChallenge_ = {};
            if (!dialog) return;
            if (message->kind == invitation::Kind::Accept)
                dialog->showAccepted(message->name, sender, message->room, challenge.stake, challenge.table);
            else
                dialog->showRefused(message->name);
            return;
        }
        case invitation::Kind::Start:
            Log::info("INVITE_START from " + sender + " for " + message->room);
            return;
        case invitation::Kind::Stop:
            if (openedFriendRoom_.challengerId != sender || openedFriendRoom_.room != message->room) {
                Log::info("INVITE_STOP dropped: no room of " + sender + " waits here");
                return;
            }
            Log::info("INVITE_STOP from " + sender);
            openedFriendRoom_ = {};
            rejectOpponent("Guest568253", true);
            return;
    }
}

}  // namespace verdalis
