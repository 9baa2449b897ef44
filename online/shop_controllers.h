#pragma once
// The shop items' controllers: `CueShopController` on each cue of the cue shop, `ChatShopController` on each
// pack of the chat shop, `AddChatBubbles` filling the pack list, and the purchase dialog both shops share
// (`ShopDialog`). The screens themselves are built by scenes/cue_shop.h and scenes/chat_shop.h.
//
// An item's button is unusable while its purchase runs and usable again after any failure, which shows
// its text in the dialog and changes nothing; a bought pack's button stays unusable (owned packs cannot be
// pressed), a bought cue's becomes its "use" button.

#include "engine/component.h"
#include "engine/object.h"
#include "engine/render/color.h"
#include "engine/routine.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "online/shop.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace verdalis {

// The purchase dialog: a text and its "Aceptar" button, or, while a purchase waits on the server, the
// busy marks in their place.
class ShopDialog : public Component {
public:
    Ref<GameObject> root;  // what is shown and hidden
    Ref<Text> text;
    Ref<GameObject> button;
    Ref<GameObject> Ball, Loading;

    // Shows the dialog with `message` (text and button, no busy marks).
    void show(const std::string& message);
    void hide();
    // True: the busy marks in place of the text and button; false: the text and button.
    void showDialogSleep(bool val);
    bool shown() const;
};

// Texts of the shops.
namespace shoptext {
inline constexpr const char* kBuy = "Comprar";
inline constexpr const char* kAvailable = "Disponible";
inline constexpr const char* kInUse = "Usando";
inline constexpr const char* kOwned = "Owned";
inline constexpr const char* kDone = "Compra Finalizada!";
inline constexpr const char* kCueError = "Error conexion al Comprar!";
inline constexpr const char* kChatError = "Error en Conexion al Comprar!";
}  // namespace shoptext

// Button faces: to buy, and owned (the "blue sprite").
inline constexpr Color kBuyFace = Color::hex(0x2e7d32);
inline constexpr Color kOwnedFace = Color::hex(0x1d5c8c);
inline constexpr Color kLitMark = Color::hex(0x43d36b);
inline constexpr Color kDarkMark = Color::hex(0x3b4a43);

class CueShopController : public Component {
public:
    int index = 0;
    int additionalPower = 0, additionalAim = 0, additionalTime = 0;
    std::int64_t price = 25;
    Ref<Text> priceText;
    std::vector<Ref<Image>> forceIndicators, aimIndicators, timeIndicators;
    Ref<Button> button;
    Ref<Text> buttonText;
    Color blueSprite = kOwnedFace;
    Ref<Image> buttonFace;
    Ref<Text> cueName;  // the child "CueName"
    Ref<ShopDialog> dialog;
    // The shop's items, so the one put in use can show the others again.
    std::vector<Ref<CueShopController>> shopItems;
    bool own = false;
    bool act = true;

    void start() override { shown(); }
    // The item as the player's goods stand: price, marks, the button's face and label.
    void shown();
    // The button: an owned cue becomes the cue in use; another is bought.
    void buyCue();
    void showDialogSleep(bool val);
    bool buying() const { return buying_.running(); }

private:
    Routine comprarTaco(PurchasePtr purchase);
    RoutineHandle buying_;
};

class ChatShopController : public Component {
public:
    Ref<Text> priceText, chatName;  // chatName: the child "PackName"
    Ref<Button> button;
    Ref<Text> buttonText;
    Ref<Image> buttonFace;
    std::int64_t price = 0;
    int index = 0;
    std::array<Ref<Text>, 10> bubbles;
    Ref<ShopDialog> dialog;
    bool act = true;

    // Pack `i`: its price, name, phrases, and whether it is owned.
    void fillData(int i);
    void buyChat();
    void showDialogSleep(bool val);
    bool buying() const { return buying_.running(); }

private:
    Routine comprarChat(PurchasePtr purchase);
    RoutineHandle buying_;
};

// Fills the pack list: one item per chat pack, made by `itemTemplate` under `parent`, each filled with its
// pack.
class AddChatBubbles : public Component {
public:
    std::function<ChatShopController&(GameObject& parent, int pack)> itemTemplate;
    Ref<GameObject> parent;
    std::vector<Ref<ChatShopController>> items;

    void fill();
};

}  // namespace verdalis
