/*
 * Builds the chat shop page: one card per phrase pack, a pager that shows four cards at a time,
 * and the purchase dialog. The shared page frame comes first. A filler component then makes the
 * cards through a template, and each card's controller receives the texts and button it drives.
 * The finished ShopScreen is copied into the menu link, so cards, pager and dialog have to be in
 * place before that copy is made.
 */
#include "scenes/chat_shop.h"

#include "engine/log.h"
#include "engine/render/pictures/catalog.h"
#include "engine/ui/image.h"
#include "engine/ui/ui_factory.h"
#include "engine/ui/ui_rect.h"
#include "match/static_strings.h"
#include "scenes/menu_links.h"
#include "scenes/screen_style.h"

namespace verdalis {
namespace {

using namespace screens;

// Heights inside a card add up by hand: the price pill spans 390 to 422 and the buy button 430 to
// 478, which leaves 8 of the 486.
constexpr Vec2 kCard{222, 486};
constexpr float kCardGap = 10;
constexpr int kPacksPerPage = 4;
constexpr float kContentTop = 96;
constexpr Vec2 kBubble{206, 30};
constexpr float kBubbleStep = 34;

// Which packs show: a page of kPacksPerPage at a time.
class ChatShopPages : public Component {
public:
    Ref<AddChatBubbles> list;
    Ref<Text> label;
    int page = 0;

    // Rounds up, so 9 packs give (9 + 3) / 4 = 3 pages. An empty or unset list gives 0, raised to
    // 1, which keeps the upper bound of the clamp in showPage() from falling below its lower
    // bound.
    int pageCount() const {
        const int packs = list ? int(list->items.size()) : 0;
        return std::max(1, (packs + kPacksPerPage - 1) / kPacksPerPage);
    }
    // Accepts any number and clamps it, so the page buttons can ask for page - 1 or page + 1
    // without testing for the ends.
    void showPage(int p) {
        page = std::clamp(p, 0, pageCount() - 1);
        if (!list) return;
        // Cards are switched on and off, not rebuilt. Page 1 shows items 4 to 7. The item's
        // position is used here and the pack number in the template's slot, so items must stay in
        // pack order from 0.
        for (std::size_t i = 0; i < list->items.size(); ++i)
            if (ChatShopController* item = list->items[i].get())
                item->gameObject().setActive(int(i) / kPacksPerPage == page);
        // Pages count from 0 inside and from 1 on the label: page 0 of 3 reads "1 / 3".
        if (Text* t = label.get()) t->setText(std::to_string(page + 1) + " / " + std::to_string(pageCount()));
    }
};

Button& pageButton(GameObject& parent, const std::string& name, const ui::Place& place,
                   const std::string& label, const std::string& operation, std::function<void()> action,
                   std::map<std::string, Ref<Button>>& buttons) {
    Button& button = ui::button(parent, name, place, label, Color::hex(0x37474f), Color::white(), 30);
    button.operation = operation;
    button.onClick.addListener(std::move(action));
    // Replaces any earlier entry for the operation, so each page button needs an operation name of
    // its own.
    buttons[operation].reset(&button);
    return button;
}

}  // namespace

ShopScreen buildChatShop(GameObject& menuCanvas) {
    ShopScreen shop = shopscreen::page(menuCanvas, "ChatShop", "Tienda de chats", "hideChatShop");
    GameObject& root = *shop.root.get();
    GameObject& parent = ui::group(root, "PackList", {});
    UiRect::of(parent)->stretch = true;

    AddChatBubbles& filler = root.addComponent<AddChatBubbles>();
    filler.parent.reset(&parent);
    std::map<std::string, Ref<Button>>* buttons = &shop.buttons;
    filler.itemTemplate = [buttons](GameObject& list, int pack) -> ChatShopController& {
        // Packs 0, 4 and 8 all get slot 0 and lie on the same spot; only showPage() keeps them
        // from showing together.
        const int slot = pack % kPacksPerPage;
        // Centres the row: with a step of 232, slot 0 lands at -1.5 * 232 = -348 and slot 3 at
        // 348.
        float x = (float(slot) - (kPacksPerPage - 1) * 0.5f) * (kCard.x + kCardGap);
        Image& card = ui::image(list, "Pack" + std::to_string(pack), fromTop(x, kContentTop, kCard),
                                roundedBox(0.06f, kCard), Color(0.04f, 0.16f, 0.11f, 0.88f));
        card.rect()->raycastTarget = false;
        GameObject& item = card.gameObject();
        ChatShopController& controller = item.addComponent<ChatShopController>();
        Text& name = ui::text(item, "PackName", fromTop(0, 8, {kCard.x - 16, 32}), "", 24, Color::white());
        name.bold = true;
        name.bestFit = true;
        name.wrap = false;
        controller.chatName.reset(&name);
        // The controller's array sets the number of bubbles. Ten fit above the price pill: the
        // tenth starts at 46 + 9 * 34 = 352 and ends at 382, short of 390.
        for (std::size_t j = 0; j < controller.bubbles.size(); ++j) {
            Image& bubble = ui::image(item, "Bubble" + std::to_string(j),
                                      fromTop(0, 46 + float(j) * kBubbleStep, kBubble),
                                      roundedBox(0.45f, kBubble), Color::hex(0xf5f7f8));
            bubble.rect()->raycastTarget = false;
            Text& phrase =
                ui::text(bubble.gameObject(), "Text", {{0, 0}, kBubble - Vec2{14, 4}}, "", 17, palette::kInk);
            phrase.bestFit = true;
            phrase.wrap = false;
            phrase.minFontSize = 11;
            controller.bubbles[j].reset(&phrase);
        }
        // The price in a dark pill with a coin.
        constexpr Vec2 kPill{150, 32};
        Image& pill =
            ui::image(item, "Price", fromTop(0, 390, kPill), roundedBox(0.5f, kPill), Color(0, 0, 0, 0.55f));
        pill.rect()->raycastTarget = false;
        ui::image(pill.gameObject(), "Coin", {{8, 0}, {24, 24}, {0, 0.5f}, {0, 0.5f}}, pictures::coin())
            .rect()
            ->raycastTarget = false;
        Text& price = ui::text(pill.gameObject(), "Amount", {{38, 0}, {100, 26}, {0, 0.5f}, {0, 0.5f}}, "",
                               20, palette::kGold);
        price.bold = true;
        price.bestFit = true;
        controller.priceText.reset(&price);

        // The listener holds a Ref and tests it at each press, so a press with no controller
        // behind it does nothing.
        Ref<ChatShopController> owner(&controller);
        Button& buy = ui::button(item, "BuyButton", fromTop(0, 430, {kCard.x - 24, 48}), shoptext::kBuy,
                                 kBuyFace, Color::white(), 24);
        buy.operation = "buyChat";
        buy.argument = pack;
        buy.onClick.addListener([owner] {
            if (owner) owner->buyChat();
        });
        // All cards share the operation "buyChat" and differ by argument; the map keeps the card
        // built first.
        if (!buttons->count("buyChat")) (*buttons)["buyChat"].reset(&buy);
        controller.button.reset(&buy);
        controller.buttonText = buy.label;
        // Becomes null if the button's target is not an Image.
        controller.buttonFace.reset(dynamic_cast<Image*>(buy.target.get()));
        return controller;
    };
    // Needs parent and itemTemplate set, and must run before the items are copied into shop.packs.
    filler.fill();
    for (const Ref<ChatShopController>& item : filler.items) shop.packs.push_back(item);

    ChatShopPages& pages = root.addComponent<ChatShopPages>();
    pages.list.reset(&filler);
    Ref<ChatShopPages> pager(&pages);
    // 96 + 486 + 16 = 598, just under the cards.
    const float rowY = kContentTop + kCard.y + 16;
    pageButton(
        root, "PreviousPage", fromTop(-150, rowY, {80, 56}), "‹", "previousChatPage",
        [pager] {
            if (pager) pager->showPage(pager->page - 1);
        },
        shop.buttons);
    Text& label = ui::text(root, "PageLabel", fromTop(0, rowY, {160, 56}), "", 26, palette::kLight);
    label.bold = true;
    pages.label.reset(&label);
    pageButton(
        root, "NextPage", fromTop(150, rowY, {80, 56}), "›", "nextChatPage",
        [pager] {
            if (pager) pager->showPage(pager->page + 1);
        },
        shop.buttons);
    // Runs once list and label are set; until then the cards of different pages are not separated
    // and the label is blank.
    pages.showPage(0);

    // Comes after shop.packs is filled, as it hands the dialog to the packs found there.
    shopscreen::addDialog(shop);
    // The lambda keeps its own copy of the Refs, so later changes to the returned ShopScreen don't
    // reach it. It is mutable because open() takes a non-const reference.
    menuLinks().openChatShop = [shop]() mutable { shopscreen::open(shop); };
    return shop;
}

}  // namespace verdalis
