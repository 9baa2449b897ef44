#include "online/winner_controller_script.h"

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/scenes.h"
#include "engine/settings.h"
#include "engine/ui/animator.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/standard_clips.h"
#include "engine/ui/text.h"
#include "match/deployment_config.h"
#include "match/game_manager.h"
#include "match/lock_z_position_state.h"
#include "match/static_strings.h"
#include "online/play_fab_manager.h"
#include "online/waits.h"
#include "protocol/settlement.h"
#include "records/game.h"
#include "records/jugador.h"
#include "records/record_json.h"
#include "records/rest_client_firebase.h"
#include "table/cue_controller.h"

#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <thread>

extern char** environ;

namespace verdalis {

namespace result {
namespace {

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = text.find(sep, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

constexpr const char* kRematchPrefix = "REVANCHA_PARTIDA";

}  // namespace

std::string rematchGameId(const std::string& roomId, const std::string& timeText) {
    if (roomId.find(kRematchPrefix) == std::string::npos)
        return std::string(kRematchPrefix) + "-" + roomId + "-" + timeText;
    std::vector<std::string> parts = split(roomId, '-');
    std::string kept;
    for (std::size_t i = 0; i < parts.size() && i < 3; ++i) kept += (i ? "-" : "") + parts[i];
    return kept + "-" + timeText;
}

std::string firstRoomOf(const std::string& gameId) {
    if (gameId.rfind(std::string(kRematchPrefix) + "-", 0) != 0) return gameId;
    std::vector<std::string> parts = split(gameId, '-');
    return parts.size() >= 3 ? parts[1] + "-" + parts[2] : gameId;
}

bool acceptableRematchId(const std::string& id, const std::string& roomId) {
    static const std::regex form("REVANCHA_PARTIDA-PARTIDA[A-Za-z0-9_]{1,128}-[0-9]{18}-[0-9]{18}");
    return std::regex_match(id, form) && firstRoomOf(id) == firstRoomOf(roomId);
}

std::vector<std::string> quickChatPhrases(const std::string& ownedChats) {
    std::vector<std::string> phrases(StaticStrings::chatMessages.begin(), StaticStrings::chatMessages.end());
    for (std::size_t pack = 0; pack < StaticStrings::kChatPackCount; ++pack) {
        if (ownedChats.find("'" + std::to_string(pack) + "'") == std::string::npos) continue;
        for (const char* phrase : StaticStrings::chatMessagesExtended[pack]) phrases.emplace_back(phrase);
    }
    return phrases;
}

std::string winnerActivity(const std::string& roomId, const std::string& winner, const std::string& loser) {
    return "Partida " + roomId + ": El ganador fue:" + winner + ", el perdedor fue: " + loser;
}

std::string loserActivity(const std::string& roomId, const std::string& winner, const std::string& loser) {
    return "Partida " + roomId + ": El ganador fue " + winner + ", el perdedor fue: " + loser;
}

}  // namespace result

namespace {

PlayFabManager* sessionManager() { return gm().playfabManager.get(); }

// What the result scene says when the balance does not cover a rematch's stake (the menu's words).
constexpr const char* kNoCoins = StaticStrings::noCoins;

// Local time in the given strftime form, with the microseconds appended when `micros` (ffffff).
std::string nowText(const char* format, bool micros) {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    std::string out = text;
    if (micros) {
        auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
        char digits[8];
        std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(us));
        out += digits;
    }
    return out;
}

void setActive(const Ref<GameObject>& object, bool on) {
    if (object) object->setActive(on);
}

void resetForNextMatch() {
    gm().resetAllData();
    LockZPositionState::firstBallPot = false;
    LockZPositionState::isSolid.reset();
}

// Opens `url` in the system browser without a shell; false when no browser program could be started.
bool openInBrowser(const std::string& url) {
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return false;
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    // Reaped on a thread of its own: the browser helper may outlive the frame.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

}  // namespace

void WinnerControllerScript::update() {
    // A room connection lost on the result scene is asked back every frame; the session spaces the
    // attempts out itself (one a back-off pause), so a server that is down is not hammered.
    if (isGameScene || gm().offlineMode) return;
    if (PlayFabManager* s = sessionManager()) {
        if (s->room && s->room->state() == services::RoomClientState::Disconnected) s->reconnectRoomService();
    }
}

void WinnerControllerScript::start() {
    auto& g = gm();
    addMatchEventReceiver(this);
    if (!isGameScene) {
        if (g.playerDisconnected) {
            g.playerDisconnected = false;
            setActive(rematchButton, false);
        }
        setActive(rematchButton, false);
        setActive(cancelButton, false);
        if (PlayFabManager* s = sessionManager(); s && s->room) s->room->setBackgroundKeepAliveMs(0);
        LockZPositionState::firstBallPot = false;
        LockZPositionState::isSolid.reset();
        g.Rematch = false;
        if (g.LoggedType != StaticStrings::FB) setActive(shareButton, false);
        rematchRequest = false;
        sentRematch = false;
        PlayFabManager* s = sessionManager();
        const std::string own = s ? s->PlayFabId : "";
        const std::string other = s ? s->playFabIdOponente : "";
        setActive(myWinnerBadge, g.iWon);
        setActive(oppoWinnerBadge, !g.iWon);
        if (g.iWon) {
            const std::int64_t prize = settlement::prize(g.payoutCoins);
            const std::int64_t commission = settlement::commission(g.payoutCoins);
            Log::info("comision: " + std::to_string(commission));
            if (s) {
                s->registrarMovimiento("PARTIDA", "Se ha cerrado la partida " + g.RoomId, 2LL * g.payoutCoins,
                                       own, other);
                s->registrarMovimiento("GANANCIAS",
                                       "Ganancias de la partida " + g.RoomId + " contra " + g.nameOpponent,
                                       prize, "admin", own);
                s->registrarActividad(result::winnerActivity(g.RoomId, g.nameMy, g.nameOpponent), own);
            }
            startRoutine(esperarMovimiento(prize, commission));
        } else {
            if (s) {
                s->registrarActividad(result::loserActivity(g.RoomId, g.nameOpponent, g.nameMy), own);
                s->startRoutine(s->ConsultarSaldo());
            }
            setActive(cancelButton, true);
            setActive(rematchButton, g.coinsCount >= g.payoutCoins);
            play(opponentObject, "WinnerOpponentAnimation");
            Log::info("Sonido: derrota");
        }
        startRoutine(esperarOponent());
        if (myImage && g.avatarMy) myImage->picture = g.avatarMy;
        if (oppoImage && g.avatarOpponent) oppoImage->picture = g.avatarOpponent;
        if (myName) myName->setText(g.nameMy);
        if (oppoText) oppoText->setText(g.nameOpponent);
        if (prizeText) prizeText->setText(CueController::prizeLabel(g.payoutCoins, g.offlineMode));
    }
    buildQuickChat();
}

void WinnerControllerScript::onDestroy() { removeMatchEventReceiver(this); }

void WinnerControllerScript::buildQuickChat() {
    if (!ChatMessagesList || !makePhraseButton) return;
    for (const std::string& phrase : result::quickChatPhrases(gm().ownedChats)) {
        Button& button = makePhraseButton(*ChatMessagesList, phrase);
        button.gameObject().transform().setLocalScale({1, 1, 1});
        Ref<WinnerControllerScript> self(this);
        button.onClick.addListener([self, phrase] {
            if (self) self->SendMessageEvent(phrase);
        });
        phraseButtons.emplace_back(&button);
    }
}

Routine WinnerControllerScript::esperarMovimiento(std::int64_t premio, std::int64_t baseLiquidacion) {
    auto& g = gm();
    // The opponent leaving clears the stake while this waits; the closed game keeps the one played for.
    const std::int64_t stake = g.payoutCoins;
    PlayFabManager* s = sessionManager();
    auto deadline = session::deadlineIn(session::kAnswerLimit);
    while (g.terminoRegistroMovimiento && !session::passed(deadline)) co_await seconds(session::kPollSeconds);
    if (g.iWon && s && s->firebase) {
        Log::info("Pagos y Liquidaciones");
        // The settlement is done once per game however often it is asked, and each ask has its own
        // outcome: a failed one is asked again after a pause, never a settled one.
        for (int attempt = 1;; ++attempt) {
            RequestOutcomePtr settled =
                s->firebase->liquidacionGanancias(g.club, static_cast<std::int32_t>(baseLiquidacion));
            while (!settled->done) co_await seconds(session::kPollSeconds);
            if (settled->ok) break;
            if (attempt >= 5) {
                Log::info("ERROR ::> the commission of " + g.RoomId + " could not be settled");
                break;
            }
            deadline = session::deadlineIn(std::chrono::seconds(2 * attempt));
            while (!session::passed(deadline)) co_await seconds(session::kPollSeconds);
            s = sessionManager();
            if (!s || !s->firebase) co_return;
        }
        Log::info("si hay pagos");
        std::shared_ptr<RequestOutcome> credit = s->payPrize(premio);
        while (!credit->done) co_await seconds(session::kPollSeconds);
        if (!credit->ok) {
            // The game stays open (not closed with a winner) so the unpaid prize is not hidden.
            Log::info("ERROR ::> the prize of " + g.RoomId + " could not be credited");
        } else if ((s = sessionManager()) && s->firebase) {
            RequestOutcomePtr read = s->firebase->getGame(g.RoomId);
            deadline = session::deadlineIn(session::kAnswerLimit);
            while (!read->done && !session::passed(deadline)) co_await seconds(session::kPollSeconds);
            if (read->ok && s->game()) {
                auto record = std::make_shared<Game>(*s->game());
                record->PlayerOpponnet =
                    record->PlayerOwner == s->PlayFabId ? s->playFabIdOponente : s->PlayFabId;
                record->Estado = GameState::Cerrado;
                record->Apuesta = static_cast<std::int32_t>(2 * stake);
                record->PlayersCount = 0;
                record->WinnerPlayer = g.nameMy;
                s->registrarPartida(record);
            }
        }
    }
    setActive(rematchButton, !opponentLeft_);
    setActive(cancelButton, true);
    play(myObject, "WinnerOpponentAnimation");
    Log::info("Sonido: victoria");
    g.iWon = false;
    g.iLost = false;
}

Routine WinnerControllerScript::esperarOponent() {
    PlayFabManager* s = sessionManager();
    if (!s || !s->firebase || s->playFabIdOponente.empty()) co_return;
    RequestOutcomePtr lookup = s->firebase->GetFriendId(s->PlayFabId, s->playFabIdOponente);
    auto deadline = session::deadlineIn(session::kAnswerLimit);
    while (!lookup->done && !session::passed(deadline)) co_await seconds(session::kPollSeconds);
    if (lookup->ok) setActive(addFriend, false);
}

void WinnerControllerScript::SendMessageEvent(const std::string& phrase) {
    Log::info("Button Clicked " + phrase);
    if (!gm().offlineMode) raiseMatchEvent(MatchEvent::ChatPhrase, protocol::Value(phrase));
    hideMessageDialog();
    if (isGameScene) {
        showBubble(myMessageBubble, phrase);
        cancelInvoke("hideMyMessageBubble");
        invoke("hideMyMessageBubble", 6.0f, [this] { hideMyMessageBubble(); });
    }
}

void WinnerControllerScript::sendMessageButton() {
    if (ChatMessagesObject) {
        ChatMessagesObject->setActive(true);
        play(ChatMessagesObject, "showMessagesDialog");
    }
    messageDialogVisible = true;
}

void WinnerControllerScript::hideMessageDialog() {
    play(ChatMessagesObject, "hideMessageDialog");
    messageDialogVisible = false;
}

void WinnerControllerScript::onMatchEvent(MatchEvent event, const protocol::Value& payload) {
    auto& g = gm();
    switch (event) {
        case MatchEvent::ChatPhrase: {
            const std::string* phrase = payload.get<std::string>();
            if (!phrase || phrase->size() > 200) return;
            showBubble(oppoMessageBubble, *phrase);
            if (isGameScene) {
                cancelInvoke("hideOppoMessageBubble");
                invoke("hideOppoMessageBubble", 6.0f, [this] { hideOppoMessageBubble(); });
            }
            return;
        }
        case MatchEvent::LeftResultScene:
            if (isGameScene) return;
            opponentLeft_ = true;
            setActive(rematchButton, false);
            showBubble(oppoMessageBubble, StaticStrings::cantPlayRightNow);
            g.payoutCoins = 0;
            return;
        case MatchEvent::Rematch: {
            if (isGameScene) return;
            if (sentRematch) {
                // The other player accepted.
                resetForNextMatch();
                removeMatchEventReceiver(this);
                if (Engine* engine = Engine::current()) engine->scenes().loadScene("GameScene");
                return;
            }
            const std::string* id = payload.get<std::string>();
            if (!id || !result::acceptableRematchId(*id, g.RoomId)) {
                Log::info("ERROR ::> a rematch id this game does not make was refused");
                return;
            }
            g.RoomId = *id;
            startRoutine(getgamePlay());
            return;
        }
        default: return;
    }
}

Routine WinnerControllerScript::getgamePlay() {
    auto& g = gm();
    const std::string gameId = g.RoomId;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        PlayFabManager* s = sessionManager();
        if (!s || !s->firebase) co_return;
        RequestOutcomePtr read = s->firebase->getGame(gameId);
        auto deadline = session::deadlineIn(session::kAnswerLimit);
        while (!read->done && !session::passed(deadline)) co_await seconds(session::kPollSeconds);
        if (read->ok) break;
        deadline = session::deadlineIn(std::chrono::seconds(attempt));
        while (!session::passed(deadline)) co_await seconds(session::kPollSeconds);
    }
    rematchRequest = true;
    Settings::get().setString("roomId", gameId);
    if (g.coinsCount >= g.payoutCoins) showBubble(oppoMessageBubble, StaticStrings::IWantPlayAgain);
}

void WinnerControllerScript::sendRematchRequest() { startRoutine(rematch()); }

void WinnerControllerScript::acceptRematch() {
    auto& g = gm();
    PlayFabManager* s = sessionManager();
    g.roomOwner = !g.roomOwner;
    if (s) s->roomOwner = g.roomOwner;
    if (!g.offlineMode) raiseMatchEvent(MatchEvent::Rematch, protocol::Value(std::int32_t{1}));
    setActive(rematchButton, false);
    resetForNextMatch();
    g.Rematch = true;
    removeMatchEventReceiver(this);
    if (Engine* engine = Engine::current()) engine->scenes().loadScene("GameScene");
}

Routine WinnerControllerScript::rematch() {
    auto& g = gm();
    if (rematchRequest) {
        acceptRematch();
        co_return;
    }
    if (g.coinsCount < g.payoutCoins || g.payoutCoins <= 0) {
        // Nobody asked and the balance does not cover the stake: there is no rematch to open.
        if (notice) {
            notice->setText(kNoCoins);
            notice->gameObject().setActive(true);
        }
        Log::info("Notice rematch: " + std::string(kNoCoins));
        co_return;
    }
    PlayFabManager* s = sessionManager();
    if (!s) co_return;
    sentRematch = true;
    const std::string newId = result::rematchGameId(g.RoomId, nowText("%d%m%y%H%M%S", true));
    g.RoomId = newId;
    auto record = std::make_shared<Game>();
    record->Id_Juego = newId;
    record->PlayerOwner = s->PlayFabId;
    record->PlayerOpponnet = s->playFabIdOponente;
    record->Estado = GameState::Creado;
    record->Apuesta = static_cast<std::int32_t>(2LL * g.payoutCoins);
    record->created = nowText("%Y-%m-%d %H:%M:%S", false);
    s->game(record);
    Settings::get().setString("roomId", newId);
    s->registrarPartida(record);
    s->registrarMovimiento("PARTIDA", "Se ha creado la partida " + newId, 0, s->PlayFabId, "admin");
    auto deadline = session::deadlineIn(session::kAnswerLimit);
    while (g.terminoRegistroMovimiento && !session::passed(deadline)) co_await seconds(session::kPollSeconds);
    resetForNextMatch();
    g.Rematch = true;
    g.roomOwner = !g.roomOwner;
    if ((s = sessionManager())) s->roomOwner = g.roomOwner;
    if (!g.offlineMode) raiseMatchEvent(MatchEvent::Rematch, protocol::Value(newId));
    showBubble(myMessageBubble, StaticStrings::IWantPlayAgain);
    setActive(rematchButton, false);
}

void WinnerControllerScript::loadMenuScene() {
    if (left_) return;
    left_ = true;
    auto& g = gm();
    Settings::get().deleteKey("roomId");
    PlayFabManager* s = sessionManager();
    Log::info("Timeout 6");
    if (s && s->room) s->room->setBackgroundKeepAliveMs(0);
    if (!g.offlineMode) raiseMatchEvent(MatchEvent::LeftResultScene, protocol::Value(std::int32_t{1}));
    removeMatchEventReceiver(this);
    if (s && s->room) s->room->leaveRoom();
    g.Rematch = false;
    g.roomOwner = false;
    if (s) s->roomOwner = false;
    resetForNextMatch();
    if (Engine* engine = Engine::current()) engine->scenes().loadScene("Menu");
}

void WinnerControllerScript::share() {
    const std::string& url = StaticStrings::facebookShareLinkAndroid();
    const std::string text = std::string(StaticStrings::facebookShareLinkTitle) + " " + url;
    if (openInBrowser(url)) {
        Log::info("ShareLink success!");
        return;
    }
    // No browser: the text goes to the clipboard when there is a window to own it.
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_SetClipboardText(text.c_str()) == 0) {
        Log::info("ShareLink success! (copied)");
        return;
    }
    Log::info("ShareLink Error: no browser or clipboard; " + text);
}

void WinnerControllerScript::invitedUser() {
    auto& g = gm();
    if (messageBubbleText) messageBubbleText->setText("Quieres Añadir a " + g.nameOpponent + ", como Amigo");
    showMessageFriend();
    PlayFabManager* s = sessionManager();
    Log::info("sendRequestToUser " + (s ? s->PlayFabId : std::string()) + " " +
              (s ? s->playFabIdOponente : std::string()));
    if (s) s->sendRequestToUser(s->PlayFabId, s->playFabIdOponente);
    if (addFriend) {
        if (auto* button = addFriend->getComponent<Button>()) button->interactable = false;
        addFriend->setActive(false);
    }
    invoke("hideMessageFriend", 6.0f, [this] { hideMessageFriend(); });
}

void WinnerControllerScript::hideOppoMessageBubble() { setActive(oppoMessageBubble, false); }
void WinnerControllerScript::hideMyMessageBubble() { setActive(myMessageBubble, false); }

void WinnerControllerScript::showMessageFriend() {
    setActive(messageBubble, true);
    play(messageBubble, "ShowBubbleFriend");
}

void WinnerControllerScript::hideMessageFriend() { play(messageBubble, "HideBubbleFriend"); }

void WinnerControllerScript::showBubble(const Ref<GameObject>& bubble, const std::string& text) {
    if (!bubble) return;
    bubble->setActive(true);
    if (bubble->transform().childCount() > 0) {
        if (auto* label = bubble->transform().child(0)->gameObject().getComponent<Text>())
            label->setText(text);
    }
    Log::info("Notice " + bubble->name() + ": " + text);
}

void WinnerControllerScript::play(const Ref<GameObject>& target, const std::string& clip) {
    if (!target) return;
    Animator* animator = target->getComponent<Animator>();
    if (!animator) {
        if (clip == "hideMessageDialog" || clip == "HideBubbleFriend") target->setActive(false);
        return;
    }
    if (!animator->hasClip(clip)) {
        if (auto made = clips::byName(clip)) animator->addClip(*made);
    }
    animator->play(clip);
}

}  // namespace verdalis
