// The coin ledger of a match: the stake, the prize, the game record and the record's state while it is
// played. Coin changes are conditional writes of the player's "coins" (re-run when the stored balance
// changed under them) that refuse to go below zero, so two changes never lose one another and a stake is
// never taken that the balance does not cover. Every routine waits on its own request's outcome, never on
// the shared flags another routine may be using.
#include "engine/log.h"
#include "engine/settings.h"
#include "match/game_manager.h"
#include "online/play_fab_manager.h"
#include "online/waits.h"
#include "records/rest_client_firebase.h"

#include <chrono>

namespace verdalis {
namespace {

// The pause before try `attempt` + 1 of a failed write: 1 s, 2 s, 4 s … at most 16 s.
std::chrono::milliseconds backoff(int attempt) {
    // `attempt` counts from 1, since 0 would shift by a negative amount, which is undefined. From
    // attempt 5 on the shift stays at 4, giving 16000 ms.
    return std::chrono::milliseconds(1000LL << std::min(attempt - 1, 4));
}

}  // namespace

// Raises checkRemoveCoins for as long as takeStake runs. Offline nothing starts, and neither this
// flag nor managerUpdatePay changes.
void PlayFabManager::removeCoinsRequest(std::int64_t price) {
    if (gm().offlineMode) return;
    checkRemoveCoins = true;
    startRoutine(takeStake(price));
}

Routine PlayFabManager::takeStake(std::int64_t price) {
    auto& g = gm();
    // Waits for terminoRegistroMovimiento to drop, but no longer than kAnswerLimit; after that the
    // stake goes ahead anyway.
    auto deadline = session::deadlineIn(session::kAnswerLimit);
    while (g.terminoRegistroMovimiento && !session::passed(deadline)) co_await seconds(session::kPollSeconds);
    stakeRefused_ = false;
    bool taken = false;
    // A negative price has to stop here: the change is sent as -price, so it would add coins
    // instead of taking them.
    if (price < 0 || !firebase || PlayFabId.empty()) {
        Log::info("ERROR ::> the stake " + std::to_string(price) + " cannot be taken");
    } else {
        // A stake for the same game whose answer was lost is the same change, tried again.
        if (!pendingStake_ || pendingStakeGame_ != g.RoomId) {
            // The intent outlives this routine when the answer is late or the write fails without
            // a refusal. A second call with the same RoomId then passes the same intent to
            // changeCoins; a success or a refusal clears it below.
            pendingStake_ = std::make_shared<CoinIntent>();
            pendingStakeGame_ = g.RoomId;
        }
        RequestOutcomePtr change = firebase->changeCoins(PlayFabId, -price, pendingStake_);
        deadline = session::deadlineIn(session::kAnswerLimit);
        while (!change->done && !session::passed(deadline)) co_await seconds(session::kPollSeconds);
        // A refusal also brings the stored balance in `value`, so the local count and the labels
        // are corrected even though no coins were taken.
        if (change->done && (change->ok || change->refused)) {
            g.coinsCount = static_cast<int>(change->value);
            if (jugador()) jugador()->coins = static_cast<std::int32_t>(change->value);
        }
        taken = change->done && change->ok;
        if (taken) pendingStake_.reset();
        if (change->refused) {
            stakeRefused_ = true;
            pendingStake_.reset();
            Log::info("ERROR ::> the balance " + std::to_string(change->value) +
                      " does not cover the stake " + std::to_string(price));
        }
    }
    if (taken) {
        Log::info("SUCCESSFULL ::> Bought update saldo player");
    } else {
        Log::info("ERROR ::> Bought chat error");
    }
    refreshCoinLabels();
    // The result is set before checkRemoveCoins drops, so code that waits for the flag finds
    // managerUpdatePay already decided.
    g.managerUpdatePay = taken;
    checkRemoveCoins = false;
}

// Credits this device's own player and copies the balance into the local state. payPlayerAdd stays
// up from the start until the result is in `own`.
Routine PlayFabManager::addCoinsRequest(std::int64_t count, std::shared_ptr<RequestOutcome> own) {
    auto& g = gm();
    // Callers that do not need the result may pass null; a local outcome then takes the final
    // write.
    if (!own) own = std::make_shared<RequestOutcome>();
    payPlayerAdd = true;
    // Offline the outcome is done and ok although nothing was credited, so a caller waiting for
    // success carries on. The other cases report done without ok.
    if (g.offlineMode || !firebase || PlayFabId.empty() || count < 0) {
        payPlayerAdd = false;
        *own = {.done = true, .ok = g.offlineMode, .error = "no credit made"};
        co_return;
    }
    auto deadline = session::deadlineIn(session::kAnswerLimit);
    while (g.terminoRegistroMovimiento && !session::passed(deadline)) co_await seconds(session::kPollSeconds);
    // The credit gets its own outcome, so that `own` turns done only after coinsCount, the player
    // record and the labels show the new balance.
    auto credit = std::make_shared<RequestOutcome>();
    // The wait that follows has no deadline. It depends on creditCoins setting `done` on each way
    // out, which it does after kCreditAttempts tries at the latest.
    startRoutine(creditCoins(PlayFabId, count, credit));
    while (!credit->done) co_await seconds(session::kPollSeconds);
    if (credit->ok) {
        g.coinsCount = static_cast<int>(credit->value);
        if (jugador()) jugador()->coins = static_cast<std::int32_t>(credit->value);
    }
    refreshCoinLabels();
    *own = *credit;
    payPlayerAdd = false;
}

// The id is taken by value because the routine runs on after its caller has returned. Local
// balances are not touched, since the player may be the opponent; addCoinsRequest does that for
// the own player.
Routine PlayFabManager::creditCoins(std::string playerId, std::int64_t count,
                                    std::shared_ptr<RequestOutcome> own) {
    // One intent is shared by all the tries. A new one for each try would make a write whose
    // answer was lost look like a separate credit.
    auto intent = std::make_shared<CoinIntent>();
    RequestOutcome last;
    for (int attempt = 1; attempt <= kCreditAttempts; ++attempt) {
        if (!firebase) break;
        RequestOutcomePtr change = firebase->changeCoins(playerId, count, intent);
        auto deadline = session::deadlineIn(session::kAnswerLimit);
        while (!change->done && !session::passed(deadline)) co_await seconds(session::kPollSeconds);
        // After a timeout this copies an unfinished outcome with ok still false, so the try counts
        // as failed and the next one follows.
        last = *change;
        if (change->ok) break;
        Log::info("ERROR ::> the credit of " + std::to_string(count) + " coins failed (try " +
                  std::to_string(attempt) + ") for " + playerId + ": " + change->error);
        // The server's rules refused it: the same change will be refused again.
        if (attempt == kCreditAttempts || change->status == 401 || change->status == 403) break;
        deadline = session::deadlineIn(backoff(attempt));
        while (!session::passed(deadline)) co_await seconds(session::kPollSeconds);
    }
    if (last.ok)
        Log::info("SUCCESSFULL ::> credited " + std::to_string(count) + " coins to " + playerId +
                  ", balance " + std::to_string(last.value));
    // Set by hand, because the last try may have timed out and left `done` false; the callers poll
    // it and would otherwise wait forever.
    last.done = true;
    *own = last;
}

// Credits the opponent with half of Apuesta, then closes the game record. gameUpdateRegister
// stores twice payoutCoins there, so with payoutCoins at 500 Apuesta is 1000 and 500 is credited.
// The division drops an odd coin.
Routine PlayFabManager::addCoinsRequestOponnent(std::string playerId, std::shared_ptr<Game> game,
                                                std::shared_ptr<RequestOutcome> own) {
    if (!own) own = std::make_shared<RequestOutcome>();
    if (gm().offlineMode || !game || playerId.empty() || playerId == PlayFabId) {
        *own = {.done = true, .error = "no opponent to pay"};
        co_return;
    }
    Log::info("pagar al oponnente");
    Log::info("Apuesta: " + std::to_string(game->Apuesta));
    auto credit = std::make_shared<RequestOutcome>();
    startRoutine(creditCoins(playerId, game->Apuesta / 2, credit));
    while (!credit->done) co_await seconds(session::kPollSeconds);
    refreshCoinLabels();
    if (credit->ok) {
        // The record is closed only after the credit succeeded, and on a copy, so the caller's
        // game keeps its state. `own` reports the credit alone; the record's write runs on
        // separately.
        auto closed = std::make_shared<Game>(*game);
        closed->PayCount = PlayFabId;
        closed->Estado = GameState::Cerrado;
        registrarPartida(closed);
        Settings& settings = Settings::get();
        // By now the setting may name a later room, so it is deleted only while it still names
        // this game.
        if (settings.getString("roomId") == game->Id_Juego) {
            settings.deleteKey("roomId");
            settings.save();
        }
    }
    *own = *credit;
}

// Stores the difference between `record` and the current jugador(). `record` must be a separate
// copy: with the same object edited in place, both sides would be equal and no change would be
// found.
Routine PlayFabManager::ActualizarPlayer(std::shared_ptr<Jugador> record,
                                         std::shared_ptr<RequestOutcome> own) {
    auto& g = gm();
    if (!own) own = std::make_shared<RequestOutcome>();
    g.consultoJugador = true;
    auto last = std::make_shared<RequestOutcome>(RequestOutcome{.error = "no database client"});
    std::shared_ptr<Jugador> before = jugador();
    if (firebase && firebase->database && record && before && record->playFabId == before->playFabId) {
        // Only the members this change made are written, onto the record as it is stored now: a balance
        // changed meanwhile (a credit, the other device) is never overwritten with the one read earlier.
        nlohmann::json changed = nlohmann::json::object();
        // Collects members that are new or have another value. One that is missing from `record`
        // is not noticed and stays in the store.
        nlohmann::ordered_json was = toJson(*before), now = toJson(*record);
        for (auto it = now.begin(); it != now.end(); ++it)
            if (!was.contains(it.key()) || was[it.key()] != it.value()) changed[it.key()] = it.value();
        // Shared with the answer's callback, which may still run after this routine has stopped
        // waiting.
        auto result = std::make_shared<RequestOutcome>();
        firebase->database->runTransaction(
            "players/" + record->playFabId,
            [changed](const std::optional<nlohmann::json>& current) -> services::TransactionStep {
                // Without a stored record the change ends in an error; writing would create a
                // player made of the changed members alone.
                if (!current || !current->is_object()) return {true, nullptr, "there is no stored record"};
                nlohmann::json next = *current;
                for (auto it = changed.begin(); it != changed.end(); ++it) next[it.key()] = it.value();
                return {false, next, ""};
            },
            [result](const services::TransactionResult& r) {
                *result = {.done = true, .ok = r.committed, .error = r.error};
            });
        auto deadline = session::deadlineIn(session::kAnswerLimit);
        while (!result->done && !session::passed(deadline)) co_await seconds(session::kPollSeconds);
        *last = *result;
        if (!result->done) last->error = "no answer in time";
        // The local player is replaced only after the commit, so a failed write leaves it as the
        // base for the next comparison.
        if (last->ok) jugador(std::make_shared<Jugador>(*record));
    }
    Log::info(last->ok ? "Update Player" : "Error Update Player: " + last->error);
    last->done = true;
    *own = *last;
    g.consultoJugador = false;
}

// Keeps one outcome per RoomId, so repeated calls for a game share one credit and can all wait on
// the same object.
std::shared_ptr<RequestOutcome> PlayFabManager::payPrize(std::int64_t prize) {
    const std::string& gameId = gm().RoomId;
    auto& slot = prizes_[gameId];
    // A credit that is running or has been made is not asked again; a failed one is.
    if (slot && (!slot->done || slot->ok)) {
        if (slot->done) Log::info("INFO ::> the prize of " + gameId + " was already credited");
        return slot;
    }
    // A failed outcome is replaced, not reset, so whoever still holds the old one keeps reading
    // its failure.
    slot = std::make_shared<RequestOutcome>();
    startRoutine(addCoinsRequest(prize, slot));
    return slot;
}

void PlayFabManager::GameUpdateRegister() {
    if (gm().offlineMode) return;
    gameUpdate_.stop();
    gameUpdate_ = startRoutine(gameUpdateRegister());
}

Routine PlayFabManager::gameUpdateRegister() {
    auto& g = gm();
    // Copied because RoomId can change during the waits below, for example when another room is
    // joined.
    const std::string gameId = g.RoomId;
    for (int attempt = 1;; ++attempt) {
        if (!firebase) co_return;
        RequestOutcomePtr read = firebase->getGame(gameId);
        auto deadline = session::deadlineIn(session::kAnswerLimit);
        while (!read->done && !session::passed(deadline)) co_await seconds(session::kPollSeconds);
        // A successful read is not enough: game() must hold this very game, since its record is
        // copied and written back below.
        if (read->ok && game() && game()->Id_Juego == gameId) break;
        if (attempt >= kGameWriteAttempts) {
            Log::info("ERROR ::> the game " + gameId + " could not be read to mark it played");
            co_return;
        }
        deadline = session::deadlineIn(backoff(attempt));
        while (!session::passed(deadline)) co_await seconds(session::kPollSeconds);
    }
    // Both devices read the record, but the room's owner alone marks it as being played, so the
    // two do not write it at once.
    if (!g.roomOwner) co_return;
    auto record = std::make_shared<Game>(*game());
    // The opponent is whichever of the two players did not create the record: after a rematch the record's
    // creator may be either device.
    record->PlayerOpponnet = record->PlayerOwner == PlayFabId ? playFabIdOponente : PlayFabId;
    record->Estado = GameState::Jugando;
    record->PlayersCount = 2;
    // Both players' stakes together. The product is formed in 64 bits and then narrowed to the
    // field's 32.
    record->Apuesta = static_cast<std::int32_t>(2LL * g.payoutCoins);
    registrarPartida(record);
}

bool PlayFabManager::registrarPartida(std::shared_ptr<Game> game) {
    return registrarPartida(std::move(game), nullptr);
}

// True means that the write was started, not that it succeeded; `own` tells that later. On false
// `own` is left untouched, so wait on it only after true.
bool PlayFabManager::registrarPartida(std::shared_ptr<Game> game, std::shared_ptr<RequestOutcome> own) {
    try {
        if (!game) throw std::runtime_error("no game record");
        if (!firebase) throw std::runtime_error("no database client");
        startRoutine(internalRegisterGame(std::move(game), std::move(own)));
        return true;
    } catch (const std::exception& e) {
        Log::info(std::string("ERROR ::> Registro de partida EN PLAYFABMANAGER: ") + e.what());
        return false;
    }
}

Routine PlayFabManager::internalRegisterGame(std::shared_ptr<Game> game,
                                             std::shared_ptr<RequestOutcome> own) {
    if (!own) own = std::make_shared<RequestOutcome>();
    RequestOutcome last;
    for (int attempt = 1; attempt <= kGameWriteAttempts; ++attempt) {
        // Tested again before each try, because the waits give other code time to drop the client.
        if (!firebase) break;
        // The record is read afresh for each try, so a change made to the shared object during a
        // pause goes out with the next one.
        RequestOutcomePtr write = firebase->createGame(*game);
        auto deadline = session::deadlineIn(session::kAnswerLimit);
        while (!write->done && !session::passed(deadline)) co_await seconds(session::kPollSeconds);
        last = *write;
        if (write->ok) break;
        // The server's rules refused it: the same write will be refused again.
        if (write->status == 401 || write->status == 403 || write->status == 400) {
            Log::info("ERROR ::> the game " + game->Id_Juego + " was refused: " + write->error);
            break;
        }
        if (attempt == kGameWriteAttempts) {
            Log::info("ERROR ::> the game " + game->Id_Juego + " could not be written after " +
                      std::to_string(attempt) + " tries");
            break;
        }
        deadline = session::deadlineIn(backoff(attempt));
        while (!session::passed(deadline)) co_await seconds(session::kPollSeconds);
    }
    last.done = true;
    *own = last;
}

}  // namespace verdalis
