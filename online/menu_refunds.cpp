// The refunds the menu asks for when it opens: the stake of a match cancelled by agreement, and the check of
// a match the previous session left unfinished. Both run on the session manager, so they outlive the menu.
#include "engine/log.h"
#include "engine/settings.h"
#include "match/game_manager.h"
#include "online/play_fab_manager.h"
#include "online/waits.h"
#include "records/rest_client_firebase.h"

#include <chrono>
#include <mutex>

namespace verdalis {
namespace {

constexpr const char* kRoomIdSetting = "roomId";

// Forgets the stored match only while it still names `room`: a search started meanwhile stores its own.
void forgetRoom(const std::string& room) {
    Settings& settings = Settings::get();
    if (settings.getString(kRoomIdSetting) != room) return;
    settings.deleteKey(kRoomIdSetting);
    settings.save();
}

// What the transaction on the game record found. Written on the I/O thread (the handler) under the mutex,
// read on the main thread once the transaction has ended.
struct GameOffDecision {
    std::mutex mutex;
    bool done = false;
    bool committed = false;
    // The handler's last look: Over (absent, closed, won), Marked (it asked to write PlayersCount 0) or
    // Refunded (the other device marked it: this one refunds).
    PlayFabManager::GameOffOutcome seen = PlayFabManager::GameOffOutcome::Unreadable;
    Game game;
    std::string error;
    int attempts = 0;
};

}  // namespace

void PlayFabManager::refundCancelledStake() {
    auto& g = gm();
    if (!g.partidaCancelada) return;
    Log::info("se devuelve True el valor de " + std::to_string(g.payoutCoins));
    startRoutine(addCoinsRequest(g.payoutCoins));
    Settings& settings = Settings::get();
    settings.deleteKey(kRoomIdSetting);
    settings.save();
    g.partidaCancelada = false;
}

void PlayFabManager::checkUnfinishedGame(const std::string& room) {
    gameOffCheck_.stop();
    gameOffCheck_ = startRoutine(verifyGameOff(room));
}

Routine PlayFabManager::verifyGameOff(std::string room) {
    using Outcome = GameOffOutcome;
    gameOffOutcome_ = Outcome::Running;
    for (int reads = 1;; ++reads) {
        auto pause = session::deadlineIn(std::chrono::seconds(2));
        while (!session::passed(pause)) co_await seconds(session::kPollSeconds);
        if (!firebase || !firebase->database || PlayFabId.empty()) co_return;
        auto decision = std::make_shared<GameOffDecision>();
        firebase->database->runTransaction(
            "Games/" + room,
            [decision](const std::optional<nlohmann::json>& current) -> services::TransactionStep {
                std::lock_guard lock(decision->mutex);
                std::optional<Game> record = current ? gameFromJson(*current) : std::nullopt;
                if (!record || record->Estado != GameState::Jugando || !record->WinnerPlayer.empty()) {
                    decision->seen = Outcome::Over;
                    return {true, nullptr, "the game is over"};
                }
                decision->game = *record;
                if (record->PlayersCount == 0) {
                    decision->seen = Outcome::Refunded;
                    return {true, nullptr, "the other device marked the game"};
                }
                decision->seen = Outcome::Marked;
                nlohmann::json next = *current;
                next["PlayersCount"] = 0;
                return {false, next, ""};
            },
            [decision](const services::TransactionResult& r) {
                std::lock_guard lock(decision->mutex);
                decision->done = true;
                decision->committed = r.committed;
                decision->error = r.error;
                decision->attempts = r.attempts;
            });
        auto deadline = session::deadlineIn(session::kAnswerLimit);
        bool finished = false;
        while (!session::passed(deadline)) {
            {
                std::lock_guard lock(decision->mutex);
                finished = decision->done;
            }
            if (finished) break;
            co_await seconds(session::kPollSeconds);
        }
        Log::info("verificar partida");
        Outcome seen = Outcome::Unreadable;
        Game game;
        {
            std::lock_guard lock(decision->mutex);
            // Only the mark writes; the other two are the handler's own stops. Anything else (no answer, a
            // network failure, a mark that was not stored) decided nothing.
            if (finished && decision->committed) {
                seen = Outcome::Marked;
            } else if (finished && (decision->seen == Outcome::Over || decision->seen == Outcome::Refunded)) {
                seen = decision->seen;
            }
            game = decision->game;
            if (decision->attempts > 1)
                Log::info("INFO ::> the game record changed while it was checked: read " +
                          std::to_string(decision->attempts) + " times");
        }
        if (seen == Outcome::Unreadable) {
            gameOffOutcome_ = Outcome::Unreadable;
            if (reads >= kGameOffReads) {
                Log::info("INFO ::> the game " + room + " could not be read: checked again at the next menu");
                co_return;
            }
            Log::info("verificar de nuevo room");
            continue;
        }
        Log::info("partida verificada");
        if (seen == Outcome::Over) {
            Log::info("INFO ::> the game " + room + " is over or gone: forgotten");
            forgetRoom(room);
            gameOffOutcome_ = Outcome::Over;
            co_return;
        }
        if (seen == Outcome::Marked) {
            Log::info("INFO ::> the game " + room + " was left unfinished: marked for the other device");
            forgetRoom(room);
            gameOffOutcome_ = Outcome::Marked;
            co_return;
        }
        // The other device marked it: this one gives both stakes back.
        Log::info("Devolver dinero");
        const std::int64_t half = game.Apuesta / 2;
        auto& g = gm();
        registrarMovimiento("DEVOLUCION", "Devolución por Error de Juego en" + game.Id_Juego, half,
                            game.PlayerOpponnet, PlayFabId);
        deadline = session::deadlineIn(session::kAnswerLimit);
        while (g.terminoRegistroMovimiento && !session::passed(deadline))
            co_await seconds(session::kPollSeconds);
        auto own = std::make_shared<RequestOutcome>();
        startRoutine(addCoinsRequest(half, own));
        while (!own->done) co_await seconds(session::kPollSeconds);
        if (!own->ok) {
            // The record stays as it is, so the next opening of the menu finds it marked and tries again.
            Log::info("ERROR ::> the refund of " + room + " failed: " + own->error);
            gameOffOutcome_ = Outcome::RefundFailed;
            co_return;
        }
        const std::string other = game.PlayerOwner != PlayFabId ? game.PlayerOwner : game.PlayerOpponnet;
        auto theirs = std::make_shared<RequestOutcome>();
        startRoutine(addCoinsRequestOponnent(other, std::make_shared<Game>(game), theirs));
        while (!theirs->done) co_await seconds(session::kPollSeconds);
        gameOffOutcome_ = theirs->ok ? Outcome::Refunded : Outcome::RefundFailed;
        Log::info(theirs->ok
                      ? "INFO ::> the game " + room + " was refunded to both players"
                      : "ERROR ::> the other player's refund of " + room + " failed: " + theirs->error);
    }
}

}  // namespace verdalis
