/*
 * Draws the items of the cue and chat shops and handles the presses of their buttons. A press is
 * checked against the balance held by the game manager, then handed to `buyShopItem`, and a
 * routine polls the outcome shared with the session. When that is done, the routine puts the
 * result in the dialog, redraws the item from the game manager's owned list and sets the button.
 * `buying_` stands for that routine and keeps a second press, or a redraw meanwhile, from
 * disturbing it.
 */
#include "online/shop_controllers.h"

#include "engine/game_object.h"
#include "engine/log.h"
#include "match/game_manager.h"
#include "match/static_strings.h"
#include "online/play_fab_manager.h"
#include "online/session_rules.h"
#include "online/waits.h"
#include "records/jugador.h"

namespace verdalis {
namespace {

// The first `lit` marks take the lit colour: 3 of 5 lights places 0, 1 and 2, and 0 leaves all
// dark. A missing mark is skipped but still counts as a place.
void light(const std::vector<Ref<Image>>& marks, int lit) {
    for (std::size_t i = 0; i < marks.size(); ++i)
        if (Image* mark = marks[i].get()) mark->color = int(i) < lit ? kLitMark : kDarkMark;
}

// A null reference is skipped, so an item built without some of its parts still works; setLabel
// and setUsable keep the same rule.
void setFace(const Ref<Image>& face, Color color) {
    if (Image* image = face.get()) image->color = color;
}

void setLabel(const Ref<Text>& label, const std::string& text) {
    if (Text* t = label.get()) t->setText(text);
}

void setUsable(const Ref<Button>& button, bool usable) {
    if (Button* b = button.get()) b->interactable = usable;
}

// The dialog's text at the end of a purchase (or of its refusal before any write), logged for whoever
// watches the game.
void purchaseEnded(ShopDialog* dialog, const std::string& text) {
    if (dialog) {
        // An empty text means there is nothing to tell, so the dialog closes instead of showing a
        // blank.
        if (text.empty()) {
            dialog->hide();
        } else {
            dialog->show(text);
        }
    }
    Log::info("Shop purchase ended: " + text);
}

// The dialog's text for how a purchase ended; `failedText` is the shop's own connection error.
void purchaseEnded(ShopDialog* dialog, const PurchaseOutcome& purchase, const std::string& failedText) {
    switch (purchase.end) {
        case PurchaseOutcome::End::bought: purchaseEnded(dialog, shoptext::kDone); break;
        case PurchaseOutcome::End::tooFewCoins: purchaseEnded(dialog, StaticStrings::noCoins); break;
        // By now purchase has copied the stored list into the game manager, so the redraw that
        // follows shows the item as owned; that is answer enough.
        case PurchaseOutcome::End::alreadyOwned: purchaseEnded(dialog, ""); break;
        case PurchaseOutcome::End::failed: purchaseEnded(dialog, failedText); break;
    }
}

}  // namespace

// ---- the dialog ----

void ShopDialog::show(const std::string& message) {
    Log::info("Shop dialog: " + message);
    if (Text* t = text.get()) t->setText(message);
    if (GameObject* r = root.get()) r->setActive(true);
    // The dialog may still carry the busy marks of a waiting purchase; this puts the text and
    // button back.
    showDialogSleep(false);
}

void ShopDialog::hide() {
    if (GameObject* r = root.get()) r->setActive(false);
}

void ShopDialog::showDialogSleep(bool val) {
    if (Text* t = text.get()) t->gameObject().setActive(!val);
    if (GameObject* b = button.get()) b->setActive(!val);
    if (GameObject* ball = Ball.get()) ball->setActive(val);
    if (GameObject* loading = Loading.get()) loading->setActive(val);
}

bool ShopDialog::shown() const {
    // Asks for the whole hierarchy, so a dialog whose screen is hidden counts as not shown even if
    // its root is active.
    const GameObject* r = root.get();
    return r && r->activeInHierarchy();
}

// ---- cues ----

void CueShopController::shown() {
    auto& g = gm();
    setLabel(priceText, session::coinLabel(price));
    light(forceIndicators, additionalPower);
    light(aimIndicators, additionalAim);
    light(timeIndicators, additionalTime);
    // The first cue is every player's from the start.
    own = index == 0 || ownsItem(g.ownedCues, index);
    if (own) {
        setFace(buttonFace, blueSprite);
        setLabel(buttonText, index == g.cueIndex ? shoptext::kInUse : shoptext::kAvailable);
    } else {
        setFace(buttonFace, kBuyFace);
        setLabel(buttonText, shoptext::kBuy);
    }
    // Putting another cue in use redraws this item too, perhaps while its own purchase runs; the
    // button then stays as buyCue left it.
    if (!buying_.running()) setUsable(button, true);
}

void CueShopController::showDialogSleep(bool val) {
    act = !val;
    if (ShopDialog* d = dialog.get()) d->showDialogSleep(val);
}

void CueShopController::buyCue() {
    auto& g = gm();
    PlayFabManager* session = g.playfabManager.get();
    if (buying_.running()) return;
    if (own) {
        Log::info("ya esta comprado");
        // Only the log uses this entry. The remainder keeps the lookup inside the table of eight:
        // index 9 would give entry 1.
        const CueStats& stats = kCueCatalogue[std::size_t(index) % kCueCatalogue.size()];
        if (session) {
            setUsedCue(*session, index, additionalPower, additionalAim, additionalTime);
        } else {
            // With no session there is no record to write, so the choice is set in the game
            // manager alone.
            g.cueIndex = index;
            g.cuePower = additionalPower;
            g.cueAim = additionalAim;
            g.cueTime = additionalTime;
        }
        Log::info(std::string("INFO ::> ") + stats.name + " en uso");
        // Every item of the shop shows again: the previous cue in use reads "Disponible", this one "Usando".
        shown();
        for (const Ref<CueShopController>& item : shopItems)
            if (CueShopController* other = item.get()) other->shown();
        return;
    }
    setUsable(button, false);
    ShopDialog* d = dialog.get();
    // Opens the dialog with the refusal in either case. When the coins suffice, showDialogSleep
    // below swaps the text for the busy marks within the same call.
    if (d) d->show(StaticStrings::noCoins);
    if (g.coinsCount < price || !session) {
        Log::info("ERROR ::> Compra de taco " + std::to_string(index) + ": the balance " +
                  std::to_string(g.coinsCount) + " does not cover " + std::to_string(price));
        purchaseEnded(d, StaticStrings::noCoins);
        setUsable(button, true);
        return;
    }
    showDialogSleep(true);
    std::string name =
        cueName ? cueName->text : kCueCatalogue[std::size_t(index) % kCueCatalogue.size()].name;
    // buyShopItem may return an outcome that is already done, when another purchase is running;
    // the routine then ends without polling.
    buying_ = startRoutine(comprarTaco(buyShopItem(*session, ShopGoods::cue, index, name)));
}

Routine CueShopController::comprarTaco(PurchasePtr purchase) {
    while (!purchase->done) co_await seconds(session::kPollSeconds);
    // Fetched after the wait, not before, because the dialog may have gone meanwhile.
    ShopDialog* d = dialog.get();
    purchaseEnded(d, *purchase, shoptext::kCueError);
    act = true;
    // The bought cue is owned, not put in use.
    shown();
    // The routine is still running here, so shown() has left the button alone; this line is what
    // frees it.
    setUsable(button, true);
}

// ---- chat packs ----

void ChatShopController::fillData(int i) {
    auto& g = gm();
    index = i;
    const std::size_t pack = std::size_t(i) % StaticStrings::kChatPackCount;
    price = StaticStrings::chatPrices[pack];
    setLabel(priceText, session::coinLabel(price));
    setLabel(chatName, StaticStrings::chatNames[pack]);
    // Each of the ten bubbles takes the phrase at its own place, so a pack's row of phrases must
    // reach index 9.
    for (std::size_t j = 0; j < bubbles.size(); ++j) {
        if (Text* bubble = bubbles[j].get()) {
            bubble->setText(StaticStrings::chatMessagesExtended[pack][j]);
            bubble->gameObject().setActive(true);
        }
    }
    Log::info("OWNED: " + g.ownedChats);
    const bool owned = !g.ownedChats.empty() && ownsItem(g.ownedChats, i);
    if (owned) {
        setUsable(button, false);
        setLabel(buttonText, shoptext::kOwned);
        setFace(buttonFace, kOwnedFace);
    } else {
        // The same guard as in the cue shop: a refill during the purchase must not free the
        // button.
        if (!buying_.running()) setUsable(button, true);
        setLabel(buttonText, shoptext::kBuy);
        setFace(buttonFace, kBuyFace);
    }
}

void ChatShopController::showDialogSleep(bool val) {
    act = !val;
    if (ShopDialog* d = dialog.get()) d->showDialogSleep(val);
}

void ChatShopController::buyChat() {
    auto& g = gm();
    // The owned list is asked directly, so a press on an owned pack does nothing even if the
    // button was left usable.
    if (buying_.running() || ownsItem(g.ownedChats, index)) return;
    PlayFabManager* session = g.playfabManager.get();
    setUsable(button, false);
    ShopDialog* d = dialog.get();
    if (d) d->show(StaticStrings::noCoins);
    if (g.coinsCount < price || !session) {
        Log::info("ERROR ::> Compra de Chat " + std::to_string(index) + ": the balance " +
                  std::to_string(g.coinsCount) + " does not cover " + std::to_string(price));
        purchaseEnded(d, StaticStrings::noCoins);
        setUsable(button, true);
        return;
    }
    showDialogSleep(true);
    std::string name = chatName ? chatName->text : StaticStrings::chatNames[std::size_t(index)];
    buying_ = startRoutine(comprarChat(buyShopItem(*session, ShopGoods::chatPack, index, name)));
}

Routine ChatShopController::comprarChat(PurchasePtr purchase) {
    while (!purchase->done) co_await seconds(session::kPollSeconds);
    ShopDialog* d = dialog.get();
    purchaseEnded(d, *purchase, shoptext::kChatError);
    act = true;
    // Redraws from the owned list that purchase has just brought up to date, so it has to come
    // after the wait.
    fillData(index);
    // A failure leaves the pack to buy again; a bought one cannot be pressed.
    setUsable(button, !ownsItem(gm().ownedChats, index));
}

void AddChatBubbles::fill() {
    GameObject* list = parent.get();
    if (!list || !itemTemplate) return;
    items.clear();
    // The place in chatNames is also the number used for the price and in the owned list: the item
    // made for 2 sells pack 2.
    for (std::size_t i = 0; i < StaticStrings::chatNames.size(); ++i) {
        ChatShopController& item = itemTemplate(*list, int(i));
        item.gameObject().transform().setLocalScale({1, 1, 1});
        item.fillData(int(i));
        items.emplace_back(&item);
    }
}

}  // namespace verdalis
