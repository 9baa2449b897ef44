// The shops' purchases and the cue in use, run on the session manager so they outlive the shop screen.
#include "online/shop.h"

#include "engine/log.h"
#include "match/game_manager.h"
#include "online/play_fab_manager.h"
#include "online/waits.h"
#include "protocol/catalogue.h"
#include "records/jugador.h"
#include "records/rest_client_firebase.h"
#include "services/net/network_gate.h"
#include "table/cue_controller.h"

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>

namespace verdalis {
namespace {

using json = nlohmann::json;

// The returned text is both the JSON key in the stored player record and what the handler in
// writePurchase compares to pick the list, so it has to match the record's member names.
const char* ownedMember(ShopGoods goods) { return goods == ShopGoods::cue ? "cues" : "chats"; }

// Gives a pointer to member, so the raising in buyShopItem and the lowering at the end of purchase
// reach the same flag from the same goods.
std::atomic<bool> PlayFabManager::*busyFlag(ShopGoods goods) {
    return goods == ShopGoods::cue ? &PlayFabManager::managerUpdateCue : &PlayFabManager::managerUpdateChat;
}

// What the record write's handler saw, on the I/O thread, for the completion to read.
struct RecordSeen {
    // Held by the handler while it fills the fields and by purchase while it reads them, because
    // the two run on different threads.
    std::mutex mutex;
    // Both stay false when the record is missing or does not decode; purchase then reports a plain
    // failure.
    bool owned = false, refused = false;
    std::int64_t coins = 0;
    std::string list;
};

// The record write of a purchase: coins lowered and the item added in one conditional write of
// players/ID, computed from what is stored. `seen` tells a refusal from a failure.
RequestOutcomePtr writePurchase(RestClientFirebase& firebase, const std::string& playerId, ShopGoods goods,
                                int index, std::int64_t price, std::shared_ptr<RecordSeen> seen) {
    const std::string member = ownedMember(goods);
    // The captures are copies and a shared pointer because the handler runs on another thread and
    // may still run after purchase has stopped waiting.
    auto handler = [member, index, price, seen](const std::optional<json>& current) {
        services::TransactionStep step;
        if (!current) return services::TransactionStep{true, nullptr, "there is no player record"};
        std::optional<Jugador> record = jugadorFromJson(*current);
        if (!record) return services::TransactionStep{true, nullptr, "the player record does not decode"};
        const std::string list = member == "cues" ? record->cues : record->chats;
        std::lock_guard lock(seen->mutex);
        // Overwritten on each run, so after a re-run they describe the latest stored record and
        // not the one that had changed.
        seen->coins = record->coins;
        seen->list = list;
        // Ownership is tested before the balance: a player who holds cue 3 and has 0 coins ends as
        // alreadyOwned, not as tooFewCoins.
        if (ownsItem(list, index)) {
            seen->owned = true;
            return services::TransactionStep{true, nullptr, "the item is owned already"};
        }
        if (record->coins < price) {
            seen->refused = true;
            return services::TransactionStep{
                true, nullptr,
                "the balance " + std::to_string(record->coins) + " does not cover " + std::to_string(price)};
        }
        // The new value starts from the raw JSON, not from the decoded Jugador, so members that
        // Jugador does not know survive the write. With 100 coins and a price of 25, "coins"
        // becomes 75 and the list gains the index in the same value.
        json next = *current;
        next["coins"] = record->coins - price;
        next[member] = withItem(list, index);
        // From here `seen` holds the state after the write; purchase uses it only once the write
        // is reported as committed.
        seen->coins = record->coins - price;
        seen->list = withItem(list, index);
        step.value = std::move(next);
        return step;
    };
    // Shared with the callback, so an answer that comes after the wait was given up still has
    // somewhere to go.
    auto own = std::make_shared<RequestOutcome>();
    if (!firebase.database) firebase.start();
    firebase.database->runTransaction("players/" + playerId, handler,
                                      [own](const services::TransactionResult& r) {
                                          *own = {.done = true, .ok = r.committed, .error = r.error};
                                      });
    return own;
}

// Waits (wall clock) for a request's own answer.
Routine waitFor(RequestOutcomePtr outcome, std::chrono::seconds limit) {
    // Ends on the answer or on the deadline without telling which, so the caller has to test
    // `done` itself.
    auto deadline = session::deadlineIn(limit);
    while (!outcome->done && !session::passed(deadline)) co_await seconds(session::kPollSeconds);
}

// The strings and pointers are taken by value because buyShopItem returns while this routine is
// suspended. `session` serves for the calls, and `owner` tells after a wait whether the manager
// still exists.
Routine purchase(PlayFabManager* session, Ref<PlayFabManager> owner, ShopGoods goods, int index,
                 std::string itemName, PurchasePtr out) {
    auto& g = gm();
    const bool cue = goods == ShopGoods::cue;
    const std::string what = cue ? "Compra de taco " : "Compra de Chat ";
    // Sets the end and the reason but not `done`: the shop item polls that, and it must not see
    // the end before the busy flag is lowered at the bottom.
    auto fail = [&](PurchaseOutcome::End end, std::string reason) {
        out->end = end;
        out->reason = std::move(reason);
        Log::info("ERROR ::> " + what + itemName + ": " + out->reason);
    };
    std::optional<std::int64_t> price = shopPrice(goods, index);
    RestClientFirebase* firebase = session->firebase.get();
    if (!price || !firebase || session->PlayFabId.empty()) {
        fail(PurchaseOutcome::End::failed, !price ? "the price list holds no such item" : "not signed in");
    } else if (!services::networkReachable()) {
        // Without a network nothing could be written: say so at once instead of waiting out the bounds.
        fail(PurchaseOutcome::End::failed, "the network is down");
    } else {
        // The balance afresh first: a balance that no longer covers the price writes nothing.
        RoutineHandle balance = session->startRoutine(session->ConsultarSaldo());
        auto deadline = session::deadlineIn(3 * session::kAnswerLimit);
        // The balance counts as fresh only when the query's routine has stopped and
        // terminoConsultaDatos has dropped as well.
        while ((balance.running() || session->terminoConsultaDatos) && !session::passed(deadline))
            co_await seconds(session::kPollSeconds);
        if (!owner) co_return;
        // A shortcut on the game's own copy of the balance; the deciding test is the handler's,
        // against the stored record.
        if (g.coinsCount < *price) {
            fail(PurchaseOutcome::End::tooFewCoins,
                 "the balance " + std::to_string(g.coinsCount) + " does not cover " + std::to_string(*price));
        } else {
            auto seen = std::make_shared<RecordSeen>();
            RequestOutcomePtr write =
                writePurchase(*firebase, session->PlayFabId, goods, index, *price, seen);
            // The write's own bound (the HTTP client's) ends it; this one keeps a lost client from holding
            // the purchase for ever.
            deadline = session::deadlineIn(3 * session::kAnswerLimit);
            while (!write->done && !session::passed(deadline)) co_await seconds(session::kPollSeconds);
            if (!owner) co_return;
            std::lock_guard lock(seen->mutex);
            // An owned or refused answer also brings the stored coins and list, so the game's
            // copies catch up even when nothing was bought. After a plain failure they stay as
            // they were.
            if (write->done && (write->ok || seen->owned || seen->refused)) {
                g.coinsCount = static_cast<int>(seen->coins);
                (cue ? g.ownedCues : g.ownedChats) = seen->list;
                if (auto record = session->jugador()) {
                    record->coins = static_cast<std::int32_t>(seen->coins);
                    (cue ? record->cues : record->chats) = seen->list;
                }
                session->refreshCoinLabels();
            }
            // The order matters: the handler stops the write when it refuses or finds the item
            // owned, so testing `ok` first would report both as connection failures.
            if (!write->done) {
                fail(PurchaseOutcome::End::failed, "no answer from the server");
            } else if (seen->refused) {
                fail(PurchaseOutcome::End::tooFewCoins, write->error);
            } else if (seen->owned) {
                fail(PurchaseOutcome::End::alreadyOwned, write->error);
            } else if (!write->ok) {
                Log::info("ERROR ::> Bought chat error");
                fail(PurchaseOutcome::End::failed, write->error);
            } else {
                Log::info("SUCCESSFULL ::> Bought update chat added");
                out->end = PurchaseOutcome::End::bought;
            }
        }
    }
    if (out->end == PurchaseOutcome::End::bought) {
        // The purchase is stored: the house's sales total takes its price, asked again after a failure.
        for (int attempt = 1; attempt <= kSalesAttempts && owner; ++attempt) {
            RequestOutcomePtr sales = firebase->updateSales(static_cast<std::int32_t>(*price));
            co_await waitFor(sales, session::kAnswerLimit);
            if (sales->done && sales->ok) {
                out->salesRaised = true;
                break;
            }
            Log::info("ERROR ::> Sales += " + std::to_string(*price) + " failed: " + sales->error);
            // The pause doubles with each failed attempt: 500 ms after the first, 1000 after the
            // second, 2000 after the third and 4000 after the fourth.
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(500 << (attempt - 1));
            while (std::chrono::steady_clock::now() < until) co_await seconds(session::kPollSeconds);
        }
        if (!owner) co_return;
        auto movement = std::make_shared<RequestOutcome>();
        firebase->startRoutine(firebase->registrarMovimientoOutcome("COMPRAS", what + itemName, *price,
                                                                    session->PlayFabId, "admin", movement));
        // The movement's result is not looked at: the coins and the item are already stored, so
        // the purchase ends as bought either way.
        co_await waitFor(movement, 4 * session::kAnswerLimit);
        if (!owner) co_return;
    }
    // Lowered before `done` is raised, so whoever sees `done` can start the next purchase at once.
    session->*busyFlag(goods) = false;
    out->done = true;
}

}  // namespace

std::optional<std::int64_t> shopPrice(ShopGoods goods, int index) {
    return goods == ShopGoods::cue ? catalogue::priceOfCue(index) : catalogue::priceOfChatPack(index);
}

bool purchaseRunning(const PlayFabManager& session) {
    return session.managerUpdateCue || session.managerUpdateChat;
}

PurchasePtr buyShopItem(PlayFabManager& session, ShopGoods goods, int index, const std::string& itemName) {
    auto out = std::make_shared<PurchaseOutcome>();
    // The outcome returned here is already done and its end is still the default, `failed`, so the
    // caller's routine goes straight to the failure text without polling.
    if (purchaseRunning(session)) {
        out->reason = "another purchase is running";
        Log::info("ERROR ::> " + out->reason);
        out->done = true;
        return out;
    }
    // Raised before the routine is started, so a second request right after this one already finds
    // a purchase running.
    session.*busyFlag(goods) = true;
    session.startRoutine(purchase(&session, Ref<PlayFabManager>(&session), goods, index, itemName, out));
    return out;
}

void setUsedCue(PlayFabManager& session, int index, int power, int aim, int time) {
    auto& g = gm();
    g.cueIndex = index;
    g.cuePower = power;
    g.cueAim = aim;
    g.cueTime = time;
    if (CueController* table = g.cueController.get()) table->changeCueImage(index);
    const std::string text = usedCueText({index, power, aim, time});
    Log::info("INFO ::> Using cue: " + std::to_string(index));
    // The held record changes before the server is asked and whatever it answers, so it agrees
    // with the game manager's values.
    if (auto record = session.jugador()) record->usedCue = text;
    RestClientFirebase* firebase = session.firebase.get();
    // Without a signed-in player there is no record to write to, and the choice holds in the
    // running game only.
    if (!firebase || session.PlayFabId.empty()) return;
    if (!firebase->database) firebase->start();
    firebase->database->put("players/" + session.PlayFabId + "/usedCue", text,
                            [text](const services::DbResult& r) {
                                if (r.ok) {
                                    Log::info("DataManager: usedCue " + text);
                                } else {
                                    Log::info("ERROR ::> usedCue " + text + ": " + r.error);
                                }
                            });
}

}  // namespace verdalis
