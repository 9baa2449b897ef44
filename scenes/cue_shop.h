#pragma once
// The two shops of the menu as screens: each a page over the whole menu canvas, hidden until opened, with a
// way back, the shop's own coin label (GameManager::coinsTextShop while it shows) and a purchase dialog of
// its own. The cue shop shows every cue of the price list as a card (its picture, power, aim and time marks,
// price and buy / use button); the chat shop shows the phrase packs, four to a page.
//
// Operations: "showCueShop", "showChatShop" (open, through menuLinks()), "hideCueShop", "hideChatShop",
// "buyCue" and "buyChat" (n: the cue or pack number), "previousChatPage", "nextChatPage",
// "closeShopDialog".

#include "engine/game_object.h"
#include "engine/object.h"
#include "engine/ui/button.h"
#include "engine/ui/text.h"
#include "online/shop_controllers.h"

#include <map>
#include <string>
#include <vector>

namespace verdalis {

struct ShopScreen {
    Ref<GameObject> root;  // hidden until opened
    Ref<Text> coinsText;   // the shop's balance
    Ref<ShopDialog> dialog;
    std::map<std::string, Ref<Button>> buttons;  // by operation; the first of several
    std::vector<Ref<CueShopController>> cues;    // cue shop
    std::vector<Ref<ChatShopController>> packs;  // chat shop
};

// Builds the cue shop, hidden, into `menuCanvas`, and sets menuLinks().openCueShop.
ShopScreen buildCueShop(GameObject& menuCanvas);
// Builds the chat shop, hidden, into `menuCanvas`, and sets menuLinks().openChatShop.
ShopScreen buildChatShop(GameObject& menuCanvas);
// Both shops (the menu's "Tacos" and "Frases" buttons open them through the menu links).
void buildShops(GameObject& menuCanvas);

namespace shopscreen {
// What both shop screens share: the page (backdrop, back button bound to `closeOperation`, title, coin
// pill), hidden; and its purchase dialog, made last so it lies over the page's items (it is handed to them).
ShopScreen page(GameObject& menuCanvas, const std::string& name, const std::string& title,
                const std::string& closeOperation);
void addDialog(ShopScreen& shop);
// Shows `shop` (and hides the other shop's page), making its label the shop's coin label.
void open(ShopScreen& shop);
void close(ShopScreen& shop);
}  // namespace shopscreen

}  // namespace verdalis
