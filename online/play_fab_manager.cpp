// The session manager's lifetime, its connection to the room and chat services and the scene changes.
// The sign-in sequences are in sign_in.cpp, the player's data and coins in player_data.cpp.
#include "online/play_fab_manager.h"

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/scenes.h"
#include "engine/settings.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "match/deployment_config.h"
#include "match/game_manager.h"
#include "match/static_strings.h"
#include "online/auth_controller.h"
#include "online/connection_lost_controller.h"
#include "online/facebook_manager.h"
#include "online/session_rules.h"
#include "online/waits.h"
#include "records/rest_client_firebase.h"
#include "rules/game_controller_script.h"
#include "services/http/http_client.h"
#include "services/room/disconnect_cause.h"

namespace verdalis {
namespace {

// "ws://host:port/path" as the realtime clients take it; nothing for another scheme or a malformed address.
struct ServiceAddress {
    std::string host;
    std::uint16_t port = 0;
    std::string path;
};

std::optional<ServiceAddress> parseServiceAddress(const std::string& address) {
    const std::string scheme = "ws://";
    if (address.rfind(scheme, 0) != 0) return std::nullopt;
    auto parsed = services::parseHttpUrl("http://" + address.substr(scheme.size()));
    if (!parsed) return std::nullopt;
    try {
        unsigned long port = std::stoul(parsed->port);
        // Checked before the cast to 16 bits, which would turn 65537 into port 1.
        if (port == 0 || port > 65535) return std::nullopt;
        return ServiceAddress{parsed->host, static_cast<std::uint16_t>(port), parsed->target};
    } catch (const std::exception&) {
        // stoul throws when the text holds no number or one too large; both count as a malformed
        // address.
        return std::nullopt;
    }
}

void loadScene(const std::string& name) {
    if (Scenes* scenes = Scenes::current()) scenes->loadScene(name);
}

}  // namespace

void PlayFabManager::awake() {
    PhotonAppID = StaticStrings::PhotonAppID();
    PhotonChatID = StaticStrings::PhotonChatID();
    if (gameObject().transform().parent() == nullptr) GameObject::dontDestroyOnLoad(gameObject());
    gm().playfabManager.reset(this);
    setMatchSession(this);
}

void PlayFabManager::start() {
    Log::info("Timeout 4");
    PhotonAppID = StaticStrings::PhotonAppID();
    PhotonChatID = StaticStrings::PhotonChatID();
    gm().playfabManager.reset(this);
    if (GameObject* rest = GameObject::findAny("RestFirebase")) {
        firebase.reset(rest->getComponent<RestClientFirebase>());
        autentication.reset(rest->getComponent<AuthController>());
    }
    if (firebase) firebase->records = records;
    if (GameObject* screen = GameObject::findAny("FacebookManager"))
        fbManager.reset(screen->getComponent<FacebookManager>());
    facebookFriendsMenu = gm().facebookFriendsMenu;
    // The client has to exist first: onEnable returns without registering when there is none, so a
    // call made before this point had no effect. The call below makes up for it, and listening_
    // keeps a repeated one from registering twice.
    makeRoomClient();
    onEnable();
}

void PlayFabManager::makeRoomClient() {
    if (room) return;
    services::RoomClientSettings settings;
    if (auto address = parseServiceAddress(deploymentConfig().roomServiceAddress)) {
        settings.host = address->host;
        settings.port = address->port;
        settings.path = address->path;
    } else {
        // A client is still made, with the default host, port and path, so the code that follows
        // can use room without a null check.
        Log::error("The room service address is not a ws:// address: " +
                   deploymentConfig().roomServiceAddress);
    }
    // The connection is not kept alive while the app is in the background.
    settings.backgroundKeepAliveMs = 0;
    room = std::make_unique<services::RoomClient>(settings);
    room->setBackgroundKeepAliveMs(0);
    // Match events go out through this client from now on.
    setMatchRoomClient(room.get());
}

void PlayFabManager::onEnable() {
    if (!room || listening_) return;
    Log::info("ON ENABLE **::");
    room->addListener(this);
    listening_ = true;
}

void PlayFabManager::onDisable() {
    if (!room || !listening_) return;
    Log::info("ON DISABLE **");
    room->removeListener(this);
    listening_ = false;
}

void PlayFabManager::onDestroy() {
    // The shared pointers are cleared only while they still name this object's session and client,
    // since a newer manager may have put its own there. It happens before room.reset(), which
    // would otherwise leave the match holding a destroyed client.
    if (matchSession() == this) setMatchSession(nullptr);
    if (room && matchRoomClient() == room.get()) setMatchRoomClient(nullptr);
    if (room && listening_) room->removeListener(this);
    listening_ = false;
    // The relay is a member of this object, so the client lets go of it before either is
    // destroyed.
    if (chatClient) chatClient->removeListener(&chatRelay_);
    chatClient.reset();
    room.reset();
}

void PlayFabManager::returnToFirstScene() { startRoutine(IrALoginSplash()); }

bool PlayFabManager::roomConnected() const { return room && room->isConnectedAndReady(); }

void PlayFabManager::matchEventRefused(std::uint8_t code) {
    openConnectionLostDialog("event " + std::to_string(code) + " refused by the room service");
}

void PlayFabManager::leaveMatchRoom() {
    if (room && room->inRoom()) room->leaveRoom();
}

void PlayFabManager::onEvent(std::uint8_t code, const services::Value& payload, std::int32_t /*sender*/) {
    std::optional<MatchEvent> event = matchEventFromCode(code);
    // A code that is no MatchEvent stops here and does not reach the receivers either.
    if (!event) return;
    switch (*event) {
        case MatchEvent::PausedMatchmaking:
        case MatchEvent::ResumedMatchmaking:
        case MatchEvent::Rack:
        case MatchEvent::MatchStart: onMatchSetupEvent(*event, payload); break;
        case MatchEvent::CancelRequest:
        case MatchEvent::CancelAnswer:
        case MatchEvent::CancelConfirmed: onCancelEvent(*event, payload); break;
        case MatchEvent::FriendRequest: onFriendRequestEvent(payload); break;
        default: break;
    }
    // Runs after this object's own handling, so the receivers are told once the session has
    // reacted; the set-up and cancel events reach them as well.
    deliverMatchEvent(code, payload);
}

void PlayFabManager::update() {
    // The chat client does its network work on the I/O thread and delivers on the main thread's queue, so
    // there is nothing to service here each frame.
}

void PlayFabManager::onApplicationPause(bool paused) {
    if (room) room->onApplicationPause(paused);
}

std::string PlayFabManager::idToken() const {
    // tokenSource() gives back a callable that is run here on the spot, so a connect uses the
    // token it returns then and not one kept by this object. Without a sign-in object the token is
    // empty.
    if (autentication && autentication->auth) return autentication->auth->tokenSource()();
    return "";
}

void PlayFabManager::OnPhotonAuthenticationSuccess() {
    auto& g = gm();
    Log::info("Tipo de Conexion " + std::to_string(g.LoggedType));
    makeRoomClient();
    onEnable();
    // Name and properties go in before connect, because the other device identifies its opponent
    // from the room's player properties.
    room->setNickname(g.nameMy);
    protocol::Properties properties{{"playFabId", protocol::Value(PlayFabId)},
                                    {"loggedType", protocol::Value(std::int32_t(g.LoggedType))}};
    if (!g.avatarMyUrl.empty()) properties["imageUrl"] = protocol::Value(g.avatarMyUrl);
    room->setPlayerProperties(properties);
    services::AuthValues values{idToken(),
                                {{"userID", PlayFabId}, {"loggedType", std::to_string(g.LoggedType)}}};
    if (room->connect(values)) {
        Log::info("Connection to the room service requested");
        registrarActividad(g.nameMy + " ingresó al juego.", PlayFabId);
    } else {
        Log::info("The room service refused the connect request");
    }
    // The data load and the chat do not wait for the room service, so they start even when it
    // refused the connect request.
    dataAttempts_ = 0;
    startRoutine(getPlayerDataRequest());
    connectToChat();
}

void PlayFabManager::connectToChat() {
    if (!chatClient) {
        services::ChatClientSettings settings;
        if (auto address = parseServiceAddress(deploymentConfig().chatServiceAddress)) {
            settings.host = address->host;
            settings.port = address->port;
            settings.path = address->path;
        }
        chatClient = std::make_unique<services::ChatClient>(settings);
        chatClient->addListener(&chatRelay_);
    }
    chatClosedByApp_ = false;
    chatClient->connect({idToken(), {{"userID", PlayFabId}, {"username", PlayFabId}}});
}

void PlayFabManager::DisconnecteFromPhoton() {
    if (room) room->disconnect();
}

void PlayFabManager::onConnectedToMaster() {
    auto& g = gm();
    // isInMaster is still false at the first connection, so the message and the dialog step below
    // run on a reconnection only. Raising it earlier would announce a return right after the
    // sign-in.
    if (isInMaster && g.cueController && g.gameControllerScript) {
        g.gameControllerScript->showMessage(g.nameMy + " se ha Conectado al Servidor");
    }
    // After a loss the connection-lost dialog's buttons become usable again.
    if (isInMaster && g.connectionLost) g.connectionLost->masterReached();
    isInMaster = true;
    reconnectAttempts_ = 0;
    // Back to the clock's epoch, so no pause is left over from the last loss.
    nextReconnect_ = {};
    room->joinLobby();
}

void PlayFabManager::onJoinedLobby() {
    Log::info("OnJoinedLobby");
    isInLobby = true;
}

void PlayFabManager::onDisconnected(const std::string& cause) {
    Log::info(cause);
    registrarActividad("Perdió la conexión del servidor a CAUSA: " + cause, PlayFabId);
    // A connection that broke without a word from the server (it was restarted, or the network dropped it)
    // is lost too: the server keeps the match's room, so the dialog's rejoin brings the match back.
    bool lost = cause == services::kClientTimeout || cause == services::kServerTimeout ||
                cause == services::kExceptionOnConnect || cause == services::kServerDisconnect;
    // Any other cause ends here, with just the log line and the activity record.
    if (!lost) return;
    Scenes* scenes = Scenes::current();
    if (scenes && scenes->activeSceneName() == "GameScene") openConnectionLostDialog(cause);
}

// Polls until the client has reached both the master server and the lobby, moving the loading bar
// a step each time. The two flags are not lowered after a loss, so once the lobby was joined a
// later run loads the menu at its first poll.
Routine PlayFabManager::loadSceneMenu() {
    static constexpr const char* kRetrying = "No se pudo conectar con el servidor de juego. Reintentando...";
    auto deadline = session::deadlineIn(session::kLobbyLimit);
    bool retried = false;
    for (;;) {
        co_await seconds(session::kPollSeconds);
        Log::info("LoadScene");
        FacebookManager* screen = fbManager.get();
        if (isInMaster && isInLobby) {
            if (screen) screen->setLoading(1.0f, "Cargando Contenido Verdalis %100...");
            loadScene("Menu");
            co_return;
        }
        if (screen) {
            session::LoadingStep step = session::nextLoadingStep(screen->loadingSize());
            // After a retry the bar keeps saying so until the lobby is reached.
            screen->setLoading(step.size, retried ? kRetrying : step.text);
        }
        if (!session::passed(deadline)) continue;
        // The lobby did not come in time: say so on the bar and connect again, instead of sitting at 100 %.
        Log::info("ERROR ::> The room service's lobby was not reached in time; connecting again");
        Log::info(std::string("Notice scrolltext: ") + kRetrying);
        retried = true;
        // A disconnected client connects again, while a connected one only repeats the lobby join.
        // In the states between, an attempt is under way and is left alone.
        if (room && room->state() == services::RoomClientState::Disconnected) {
            room->connect(
                {idToken(), {{"userID", PlayFabId}, {"loggedType", std::to_string(gm().LoggedType)}}});
        } else if (room && room->isConnectedAndReady()) {
            room->joinLobby();
        }
        // A fresh limit for this attempt; with the old one passed, every later poll would try
        // again.
        deadline = session::deadlineIn(session::kLobbyLimit);
    }
}

// Checks the flag before the first pause, so with terminoRegistroMovimiento already false the menu
// loads without delay.
Routine PlayFabManager::irAlMenu() {
    while (gm().terminoRegistroMovimiento) co_await seconds(session::kPollSeconds);
    loadScene("Menu");
}

Routine PlayFabManager::IrALoginSplash() {
    while (gm().sleepRequestUpdate) co_await seconds(session::kPollSeconds);
    // Started as its own routine, not awaited, because it takes an argument, which routines here
    // do not hand over inside a co_await.
    startRoutine(switchUser(false));
}

void PlayFabManager::signOut() { startRoutine(switchUser(true)); }

// Takes the session down in order: login and chat first, then a short pause, the room connection,
// the helper objects and the match data, and at last the scene change.
Routine PlayFabManager::switchUser(bool forgetLogin) {
    auto& g = gm();
    if (autentication) autentication->Logout_Click(forgetLogin);
    closeChat();
    if (forgetLogin) {
        // Saved at once, so an app closed during the steps below does not keep the stored login
        // kind.
        Settings::get().deleteKey(StaticStrings::LOGGED);
        Settings::get().save();
    }
    co_await seconds(session::kPollSeconds);
    // The room client goes with this object; it disconnects as it is destroyed.
    if (room) room->disconnect();
    if (fbManager) fbManager->destroy();
    if (firebase) firebase->destroy();
    Log::info("ir a login");
    g.avatarMy.reset();
    g.logged = false;
    g.resetAllData();
    loadScene("LoginSplash");
    // Comes last, because the steps above still use this object and its members.
    GameObject::destroy(&gameObject());
}

void PlayFabManager::showMenu() {
    auto& g = gm();
    if (menuCanvas) menuCanvas->setActive(true);
    if (playerName) playerName->setText(g.nameMy);
    if (g.avatarMy && playerAvatar) playerAvatar->picture = g.avatarMy;
    if (splashCanvas) splashCanvas->setActive(false);
}

void PlayFabManager::showMenuNotice(const std::string& text) {
    FacebookManager::showNotice(menuNotice, text);
}

// Writes to the game RoomId names at the time of the call; without a database client the update is
// dropped.
void PlayFabManager::updateGame(int num) {
    if (firebase) firebase->updateGameId(gm().RoomId, num);
}

}  // namespace verdalis
