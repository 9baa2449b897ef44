// Matchmaking: the random join, the room's creation, the opponent's identity, the start handshake, the
// opponent leaving and the open-tables summary.
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/scenes.h"
#include "engine/settings.h"
#include "match/game_manager.h"
#include "match/static_strings.h"
#include "online/control_avatars.h"
#include "online/matchmaking_rules.h"
#include "online/picture_fetch.h"
#include "online/play_fab_manager.h"
#include "online/session_rules.h"
#include "online/waits.h"
#include "records/game.h"
#include "records/rest_client_firebase.h"
#include "rules/game_controller_script.h"
#include "table/cue_controller.h"
#include "table/lock_z_position.h"

namespace verdalis {
namespace {

// Without a scene manager the name is empty, and matchedStep then does nothing.
std::string activeScene() {
    Scenes* scenes = Scenes::current();
    return scenes ? scenes->activeSceneName() : "";
}

ControlAvatars* screen() { return gm().controlAvatars.get(); }

// A missing property and an empty one both give null. The pointer refers into the actor's own map,
// so it is good only while that actor lives unchanged.
const protocol::Value* property(const services::Actor& actor, const std::string& key) {
    auto it = actor.properties.find(key);
    return it == actor.properties.end() || it->second.isEmpty() ? nullptr : &it->second;
}

std::string stringProperty(const services::Actor& actor, const std::string& key) {
    const protocol::Value* value = property(actor, key);
    const std::string* text = value ? value->get<std::string>() : nullptr;
    return text ? *text : "";
}

constexpr std::int32_t kPlayerTtlMs = 60000;

}  // namespace

// Counts active players only, and gives 0 outside a room. A result of 1 or less therefore tells
// the callers that there is no opponent to play, whether he left, went inactive or the room itself
// is gone.
int PlayFabManager::playersInRoom() const {
    const auto* current = room ? room->currentRoom() : nullptr;
    if (!current) return 0;
    int count = 0;
    for (const auto& actor : current->actors)
        if (!actor.inactive) ++count;
    return count;
}

// The filter has to agree with the properties that onJoinRandomFailed gives a new room, in key and
// in value type, or the search would not find the rooms created there. When no room fits, that
// method takes over and this device opens one.
void PlayFabManager::JoinRoomAndStartGame() {
    auto& g = gm();
    if (!room || !room->joinRandomRoom({{"tbl", protocol::Value(std::int32_t(g.tableNumber))},
                                        {"isAvailable", protocol::Value(true)}}))
        Log::error("ERROR ::> The random join could not be sent to the room service");
}

void PlayFabManager::join() {
    if (room) room->joinRoom(roomname);
}

void PlayFabManager::onJoinRandomFailed(int code, const std::string& message) {
    auto& g = gm();
    Log::info("Random join failed (" + std::to_string(code) + "): " + message);
    // The player may have left the screen while the join was on its way.
    if (ControlAvatars* avatars = screen(); !avatars || !avatars->shown()) {
        Log::info("The search was cancelled; no room is created");
        return;
    }
    // One reading of the clock serves the room's name and the record's creation time, so the two
    // cannot differ.
    matchmaking::LocalTime now = matchmaking::localTimeNow();
    g.RoomId = matchmaking::roomName(PlayFabId, now);
    services::RoomOptions options;
    options.maxPlayers = 2;
    options.visible = true;
    options.playerTtlMs = kPlayerTtlMs;
    options.publishUserId = true;
    options.customProperties = {{"tbl", protocol::Value(std::int32_t(g.tableNumber))},
                                {"isAvailable", protocol::Value(true)}};
    // These are the keys the random join filters on; renaming one means changing it here, in the
    // custom properties and in JoinRoomAndStartGame.
    options.lobbyProperties = {"tbl", "isAvailable"};
    if (!room->createRoom(g.RoomId, options)) Log::error("ERROR ::> The room could not be created");
    Settings::get().setString("roomId", g.RoomId);
    Settings::get().save();
    auto record = std::make_shared<Game>();
    record->Id_Juego = g.RoomId;
    record->Estado = GameState::Creado;
    record->PlayerOwner = PlayFabId;
    record->PlayersCount = 1;
    record->created = matchmaking::recordTime(now);
    game(record);
    registrarPartida(record);
    registrarMovimiento("PARTIDA", "Se ha creado la partida " + g.RoomId, 0, PlayFabId, "admin");
}

void PlayFabManager::onCreatedRoom() {
    auto& g = gm();
    // A room created for a rematch keeps both owner flags as they were. Rematch is used up here,
    // so the next creation makes this device the owner again.
    if (!g.Rematch) roomOwner = g.roomOwner = true;
    g.Rematch = false;
    registrarActividad(g.nameMy + " ha creado una partida " + g.RoomId, PlayFabId);
}

void PlayFabManager::onJoinedRoom() {
    auto& g = gm();
    const auto* current = room->currentRoom();
    std::string players;
    if (current)
        for (const auto& actor : current->actors) players += " " + actor.userId;
    Log::info("Joined room, owner: " + std::string(roomOwner ? "true" : "false") + ", players:" + players);
    // Cleared on each join, because loadImageOpponent leaves the field alone when a download fails
    // and the previous opponent's picture would remain.
    g.avatarOpponent.reset();
    // The creator joins its own room too and has nobody to identify yet; it learns of its opponent
    // in onPlayerEnteredRoom. Everything below is for the player who joined.
    if (roomOwner) return;
    if (!room->isConnectedAndReady()) {
        Log::info("He  perdido Conexión");
        return;
    }
    // A random join does not know the room's name beforehand, so it is taken from the room.
    if (current && current->name != g.RoomId) g.RoomId = current->name;
    const services::Actor* opponent = nullptr;
    if (current)
        for (const auto& actor : current->actors)
            if (actor.number != current->localActor && !actor.inactive) {
                opponent = &actor;
                break;
            }
    // The other player may have left or gone inactive before this join was completed.
    if (!opponent) {
        rejectOpponent("Guest568253", true);
        return;
    }
    identifyOpponent(*opponent, false);
}

void PlayFabManager::onPlayerEnteredRoom(const services::Actor& actor) {
    Log::info("Player entered: " + actor.nickname + " " + actor.userId + " " +
              protocol::describe(actor.properties));
    if (firebase) firebase->getOponnent(actor.userId);
    // The same account has come in from elsewhere. Returning before isAvailable is cleared keeps
    // the room open to the random search for a real opponent.
    if (actor.userId == PlayFabId) {
        Log::info("message : soy yo mismo");
        rejectOpponent("playerError", false);
        return;
    }
    if (ControlAvatars* avatars = screen()) avatars->hideLongTimeMessage();
    // Takes the room out of the random search, whose filter asks for isAvailable to be true.
    if (room) room->setRoomProperties({{"isAvailable", protocol::Value(false)}});
    identifyOpponent(actor, true);
}

// Used by both sides: `entering` is true on the device that was waiting in the room and false on
// the one that joined. It affects only the log and the name given on rejection. FB and GG players
// go through getOpponentData, which may load a picture first and counts the players afterwards;
// others are counted here and matched at once.
void PlayFabManager::identifyOpponent(const services::Actor& opponent, bool entering) {
    auto& g = gm();
    playFabIdOponente = opponent.userId;
    const protocol::Value* kind = property(opponent, "loggedType");
    const std::int32_t* loggedType = kind ? kind->get<std::int32_t>() : nullptr;
    if (!loggedType) {
        if (entering) Log::info("message : 2");
        rejectOpponent(entering ? "playerError" : "Guest453678", true);
        return;
    }
    if (*loggedType == StaticStrings::FB || *loggedType == StaticStrings::GG) {
        getOpponentData(opponent.nickname, stringProperty(opponent, "imageUrl"));
        return;
    }
    if (playersInRoom() <= 1) {
        if (entering) Log::info("message : 1");
        rejectOpponent(entering ? "playerError" : "Guest568253", true);
        return;
    }
    g.nameOpponent = opponent.nickname;
    matchedStep();
}

// Sets the name and the screen's flags and nothing more; this device stays in the room.
void PlayFabManager::rejectOpponent(const std::string& name, bool found) {
    gm().nameOpponent = name;
    if (ControlAvatars* avatars = screen()) {
        avatars->foundPlayer = found;
        avatars->playerRejected = true;
    }
    Log::info("Opponent rejected as " + name);
}

// The active scene decides what a match means. In "Menu" it is a new pairing, so the screen is
// told and the way back is hidden; in "GameScene" the opponent has returned to a running game, and
// updateGame(2) answers the updateGame(1) of onPlayerLeftRoom.
void PlayFabManager::matchedStep() {
    auto& g = gm();
    std::string scene = activeScene();
    if (scene == "Menu") {
        if (ControlAvatars* avatars = screen()) avatars->foundPlayer = true;
        if (g.backButtonMatchPlayers) g.backButtonMatchPlayers->setActive(false);
        registrarActividad(g.nameMy + " Emparejó partida " + g.RoomId + " contra: " + g.nameOpponent,
                           PlayFabId);
        Log::info("Emparejó partida " + g.RoomId + " contra: " + g.nameOpponent);
    } else if (scene == "GameScene") {
        updateGame(2);
        registrarActividad(g.nameOpponent + " Retorno a partida " + g.RoomId + " contra: " + g.nameMy,
                           PlayFabId);
    }
}

void PlayFabManager::getOpponentData(const std::string& nickname, const std::string& img) {
    auto& g = gm();
    Log::info("nombre: " + nickname);
    if (nickname.empty()) {
        g.nameOpponent = "FB-SN";
    } else {
        g.nameOpponent = nickname;
        g.avatarOponentUrl = img;
    }
    // With a picture address the match is held back until the download ends, and loadImageOpponent
    // repeats the player check below. Exactly one of the two paths goes on to match or reject.
    if (!img.empty()) {
        startRoutine(loadImageOpponent(img));
        return;
    }
    if (playersInRoom() > 1)
        matchedStep();
    else
        rejectOpponent("playerError", false);
}

// A picture that fails to load is logged but does not reject the opponent; the match goes on
// without it. The players are counted after the download, since the opponent may have left while
// it ran.
Routine PlayFabManager::loadImageOpponent(std::string url) {
    auto& g = gm();
    Log::info("Opponent image url: " + url);
    // The address comes from the other player (see online/picture_fetch.h for the bounds).
    if (std::shared_ptr<session::PictureFetch> fetch = session::startPictureFetch(url)) {
        while (!fetch->finished()) co_await seconds(session::kPollSeconds);
        std::string error;
        if (PicturePtr picture = fetch->picture("avatarOpponent", error)) {
            Log::info("Get Image success, width = " + std::to_string(picture->nativeWidth()) +
                      ", height = " + std::to_string(picture->nativeHeight()));
            g.avatarOpponent = picture;
        } else {
            Log::info("ERROR ::> Opponent image: " + error);
        }
    } else {
        Log::info("ERROR ::> The opponent's picture address is not an http(s) address");
    }
    if (playersInRoom() > 1)
        matchedStep();
    else
        rejectOpponent("playerError", false);
}

void PlayFabManager::onPlayerLeftRoom(const services::Actor& actor, bool inactive) {
    auto& g = gm();
    Log::info("Opponent left the room: " + actor.userId + (inactive ? " (inactive)" : ""));
    // Also ends waitAndStartGame, which tests this flag in each frame before it looks at the ready
    // flags.
    g.opponentDisconnected = true;
    if (ControlAvatars* avatars = screen(); avatars && avatars->shown()) {
        if (g.readyToAnimateCoins)
            avatars->playerDisconnected();
        else
            avatars->playerRejected = true;
        avatars->hideMessageBubble();
    }
    CueController* table = g.cueController.get();
    // With no table the player is still at the matchmaking stage and the flags above are enough; a
    // cancelled game has nothing left to pause. Otherwise the match is halted: controls hidden,
    // timer stopped, and the waiting time shown.
    if (!table || g.partidaCancelada) return;
    updateGame(1);
    table->HideAllControllers();
    g.playerDisconnected = true;
    g.opponentActive = false;
    g.stopTimer = true;
    if (GameControllerScript* hud = g.gameControllerScript.get()) {
        hud->showMessage(g.nameOpponent + " se ha Desconectado");
        hud->showMessage(std::string(StaticStrings::waitingForOpponent) + " " +
                         std::to_string(int(StaticStrings::photonDisconnectTimeout)));
    }
    registrarActividad(g.nameOpponent + " Sale de partida " + g.RoomId + " contra: " + g.nameMy, PlayFabId);
}

void PlayFabManager::onLeftRoom() {
    Log::info("OnLeftRoom called");
    registrarActividad(gm().nameMy + " ha dejado la partida " + gm().RoomId, PlayFabId);
}

void PlayFabManager::onRoomListUpdate(const std::vector<services::RoomListEntry>& /*changed*/) {
    // Counted afresh from the whole current list: a room seen again (filled, or listed again at the next
    // lobby join) changes only its own level's count.
    if (room) gm().infoMesas = matchmaking::openTablesSummary(room->roomList());
}

// Handles what the other device sends while a match is set up. A start or rack payload is parsed
// in full before anything is stored, so a rejected one leaves the state as it was.
void PlayFabManager::onMatchSetupEvent(MatchEvent event, const protocol::Value& payload) {
    auto& g = gm();
    switch (event) {
        case MatchEvent::MatchStart: {
            std::optional<matchmaking::MatchStart> start = matchmaking::matchStart(payload);
            const auto* current = room ? room->currentRoom() : nullptr;
            if (!start || (current && start->roomId != current->name)) {
                Log::warning(
                    "ERROR ::> A match-start announcement that does not fit this room was ignored: " +
                    protocol::describe(payload));
                return;
            }
            g.opponentCueIndex = start->cueIndex;
            g.opponentCueTime = start->cueTime;
            // The owner chose the RoomId and saved it when it created the room; the other device
            // takes both steps here.
            if (!roomOwner) {
                g.RoomId = start->roomId;
                Settings::get().setString("roomId", g.RoomId);
                Settings::get().save();
            }
            Log::info("Me une  a la Sala " + g.RoomId);
            opponentReady = true;
            // One wait at a time: a second announcement replaces the first's.
            startingGame_.stop();
            startingGame_ = startRoutine(waitAndStartGame());
            return;
        }
        case MatchEvent::Rack: {
            Log::info("Received 198");
            std::optional<std::vector<Vec3>> positions = matchmaking::rackPositions(payload);
            if (!positions) {
                Log::warning("ERROR ::> A rack that is not at most 15 positions was ignored: " +
                             protocol::describe(payload));
                return;
            }
            g.initPositions = *positions;
            Log::info(positions->empty() ? "null pos" : "not null pos");
            // Set for an empty list as well: the rack counts as received, which is what the
            // joining device's wait in waitAndStartGame needs.
            g.receivedInitPositions = true;
            // A rack that arrives once the table is open (a rematch's: this device opened its match scene
            // before the new breaker racked) is laid out and shown here; the table hid its balls to wait
            // for it.
            for (std::size_t i = 0; i < positions->size() && i + 1 < g.balls.size(); ++i) {
                // Position i belongs to ball i + 1, so balls[0] is never moved here: 15 positions
                // fill balls 1 to 15. The loop also stops at the end of a shorter ball list.
                GameObject* ball = g.balls[i + 1].get();
                if (!ball) continue;
                ball->transform().setPosition((*positions)[i]);
                ball->setActive(true);
                if (auto* behaviour = ball->getComponent<LockZPosition>()) behaviour->setMeshVisible(true);
            }
            return;
        }
        case MatchEvent::PausedMatchmaking:
        case MatchEvent::ResumedMatchmaking: {
            ControlAvatars* avatars = screen();
            // A pause matters only while the matchmaking canvas is visible; at other times the
            // event is dropped.
            if (!avatars || !g.MatchPlayersCanvas || !g.MatchPlayersCanvas->activeInHierarchy()) return;
            if (event == MatchEvent::PausedMatchmaking)
                avatars->opponentPaused();
            else
                avatars->opponentResumed();
            return;
        }
        default: return;
    }
}

Routine PlayFabManager::waitAndStartGame() {
    auto& g = gm();
    for (;;) {
        // The opponent gone, or this device back out of the room: no match to start.
        if (g.opponentDisconnected || !room || !room->inRoom()) co_return;
        // Both sides must be ready, and the device that does not own the room also needs the rack,
        // or its match scene would open without the positions. The owner does not wait for one.
        if (opponentReady && imReady && (roomOwner || g.receivedInitPositions)) {
            startGameScene();
            // Cleared only after startGameScene, which tests the same flags: with both already
            // false it would log and return without loading the scene.
            opponentReady = imReady = false;
            co_return;
        }
        co_await nextFrame();
    }
}

void PlayFabManager::startGameScene() {
    auto& g = gm();
    if (g.offlineMode) return;
    if (!opponentReady && !imReady) {
        Log::info("Apuesta no se realizo");
        return;
    }
    g.Rematch = false;
    if (Scenes* scenes = Scenes::current()) scenes->loadScene("GameScene");
}

}  // namespace verdalis
