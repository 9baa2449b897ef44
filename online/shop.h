#pragma once
// What the two shops ask of the session: buying a cue or a chat-phrase pack, and choosing the cue in use.
//
// A purchase is one conditional write of the buyer's own record that lowers "coins" by the price list's
// price and adds the item to the owned list ("cues" or "chats") together, computed from the stored record
// (re-run when it changed under it) and refused when the stored balance does not cover the price. Only once
// that write is stored is the house's "Sales" total raised by the price, and then the "COMPRAS" movement is
// written. A purchase that fails before the record write leaves everything as it was; the server takes a
// Sales rise only when it matches a purchase it saw stored.

#include "engine/object.h"
#include "engine/routine.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace verdalis {

class PlayFabManager;

// One cue of the shop: its bonuses (each also the number of lit marks of its indicator, out of
// kCueMarks), its name. Its price is the price list's (protocol/catalogue.h); its number is the index of its
// picture in the match.
struct CueStats {
    const char* name;
    int power, aim, time;  // time: seconds added to each turn
};
inline constexpr int kCueMarks = 5;
inline constexpr std::array<CueStats, 8> kCueCatalogue{{
    {"Taco de Madera", 0, 0, 0},
    {"Taco Clásico", 1, 1, 1},
    {"Taco Roble", 2, 1, 2},
    {"Taco Ébano", 2, 3, 2},
    {"Taco Marfil", 3, 3, 3},
    {"Taco Dorado", 4, 3, 4},
    {"Taco Esmeralda", 4, 5, 4},
    {"Taco Real", 5, 5, 5},
}};

enum class ShopGoods { cue, chatPack };

// How a purchase ended, for the shop item that asked. Written on the main thread; `done` last.
struct PurchaseOutcome {
    enum class End {
        bought,        // stored: the item is owned and the coins are taken
        tooFewCoins,   // the stored balance does not cover the price; nothing was written
        alreadyOwned,  // the stored record already holds the item; nothing was written
        failed,        // no answer, or the server answered with an error; nothing was written
    };
    bool done = false;
    End end = End::failed;
    bool salesRaised = false;  // (bought) the house's sales total took the price
    std::string reason;        // why it did not end as bought
};
using PurchasePtr = std::shared_ptr<PurchaseOutcome>;

// Starts the purchase of cue or pack `index` on the session (so it outlives the shop screen): a fresh
// balance query, the record write, "Sales", the movement ("Compra de taco " / "Compra de Chat " +
// `itemName`). GameManager's coinsCount and owned list follow the stored record and the coin labels are
// refreshed. One purchase at a time: a second one asked meanwhile fails at once.
PurchasePtr buyShopItem(PlayFabManager& session, ShopGoods goods, int index, const std::string& itemName);
// True while a purchase runs (managerUpdateCue / managerUpdateChat raised).
bool purchaseRunning(const PlayFabManager& session);

// The cue in use: GameManager's cueIndex, cuePower, cueAim and cueTime take the values, a loaded match shows
// its picture, and the record's "usedCue" is written ('index';'power';'aim';'time'). A failed write is
// logged; the choice holds on this device until the next sign-in.
void setUsedCue(PlayFabManager& session, int index, int power, int aim, int time);

// The price list's price of cue or pack `index`; nothing for a number the list does not hold.
std::optional<std::int64_t> shopPrice(ShopGoods goods, int index);

// How long a purchase waits for each answer (wall clock) before it counts as failed; and how many times the
// sales total is asked for a stored purchase.
inline constexpr int kSalesAttempts = 4;

}  // namespace verdalis
