/*
 * Builds the cue shop and supplies the page frame, purchase dialog, opening and closing that both
 * shops use. A shop is put together in order: page() makes the hidden frame, the shop adds its
 * items, addDialog() lays the dialog on top and gives it to the items, and a copy of the result
 * goes into the menu link. Opened pages are kept in one shared list, through which open() closes
 * the other shop and the back button finds its own page.
 */
#include "scenes/cue_shop.h"

#include "engine/log.h"
#include "engine/render/pictures/catalog.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/ui_factory.h"
#include "engine/ui/ui_rect.h"
#include "match/game_manager.h"
#include "match/static_strings.h"
#include "online/play_fab_manager.h"
#include "online/session_rules.h"
#include "protocol/catalogue.h"
#include "scenes/menu_links.h"
#include "scenes/screen_style.h"

namespace verdalis {
namespace {

using namespace screens;

// Four cards with three gaps take 4 * 220 + 3 * 12 = 916 across.
constexpr Vec2 kCard{220, 270};
constexpr float kCardGap = 12;
constexpr int kCardsPerRow = 4;
constexpr float kContentTop = 100;
constexpr float kMark = 16;

// A button bound to `operation` whose onClick runs `action`.
Button& boundButton(GameObject& parent, const std::string& name, const ui::Place& place,
                    const std::string& label, const std::string& operation, std::function<void()> action,
                    Color fill, std::map<std::string, Ref<Button>>& buttons, float fontSize = 24) {
    Button& button = ui::button(parent, name, place, label, fill, Color::white(), fontSize);
    button.operation = operation;
    button.onClick.addListener(std::move(action));
    // Several buttons may share an operation, as the buy buttons do; the first one made stays in
    // the map and the others are told apart by their argument.
    if (!buttons.count(operation)) buttons[operation].reset(&button);
    return button;
}

// A row of `kCueMarks` marks after a caption, `y` from the card's top.
std::vector<Ref<Image>> markRow(GameObject& card, const std::string& name, const std::string& caption,
                                float y) {
    Text& label =
        ui::text(card, name + "Caption", {{12, y}, {96, 26}, {0, 0}, {0, 0}}, caption, 18, palette::kSoft);
    label.hAlign = HAlign::Left;
    label.bestFit = true;
    label.wrap = false;
    std::vector<Ref<Image>> marks;
    // Marks start at 112, after the caption's end at 12 + 96 = 108, and stand 20 apart, 4 more
    // than their size. The y + 5 centres a 16-high mark beside the 26-high caption. They all begin
    // dark.
    for (int k = 0; k < kCueMarks; ++k) {
        Image& mark = ui::image(card, name + std::to_string(k),
                                {{112 + float(k) * 20, y + 5}, {kMark, kMark}, {0, 0}, {0, 0}},
                                pictures::disc(), kDarkMark);
        mark.rect()->raycastTarget = false;
        marks.emplace_back(&mark);
    }
    return marks;
}

// A dark pill with a coin and the amount in it.
Text& coinAmount(GameObject& parent, const std::string& name, const ui::Place& place, float fontSize) {
    Image& pill = ui::image(parent, name, place, roundedBox(0.5f, place.size), Color(0, 0, 0, 0.55f));
    pill.rect()->raycastTarget = false;
    // Coin and amount are sized from the pill. For 150 by 34 the coin is 24, the amount starts at
    // 38 and is 150 - 24 - 26 = 100 wide, ending 12 before the right edge.
    float side = place.size.y - 10;
    ui::image(pill.gameObject(), "Coin", {{8, 0}, {side, side}, {0, 0.5f}, {0, 0.5f}}, pictures::coin())
        .rect()
        ->raycastTarget = false;
    Text& amount =
        ui::text(pill.gameObject(), "Amount",
                 {{side + 14, 0}, {place.size.x - side - 26, place.size.y - 8}, {0, 0.5f}, {0, 0.5f}}, "0",
                 fontSize, palette::kGold);
    amount.bold = true;
    amount.bestFit = true;
    amount.wrap = false;
    return amount;
}

// Every shop page that is open, so opening one closes the other.
std::vector<ShopScreen>& openPages() {
    // close() leaves a page in this list, so it holds pages that have been opened, shown or not;
    // open() drops those whose root is gone. The vector is never deleted, so no destructor runs
    // for it at exit.
    static auto* pages = new std::vector<ShopScreen>();
    return *pages;
}

// A button under `root` (at any depth) bound to `operation`.
bool hasButtonFor(GameObject& root, const std::string& operation) {
    if (const Button* b = root.getComponent<Button>(); b && b->operation == operation) return true;
    for (Transform* child : root.transform().children())
        if (hasButtonFor(child->gameObject(), operation)) return true;
    return false;
}

}  // namespace

namespace shopscreen {

// Returns the frame with root, coinsText and the back button filled in; dialog, cues and packs are
// left for the caller to add.
ShopScreen page(GameObject& menuCanvas, const std::string& name, const std::string& title,
                const std::string& closeOperation) {
    ShopScreen out;
    GameObject& root = ui::group(menuCanvas, name, {});
    UiRect::of(root)->stretch = true;
    Image& cover = backdrop(root);
    cover.rect()->raycastTarget = true;  // the menu under the page takes no presses
    out.root.reset(&root);

    // The back button captures only the root, because the ShopScreen is still unfinished here. On
    // a press it looks up the copy stored by open(), which also carries the dialog that close()
    // has to hide.
    Ref<GameObject> self(&root);
    boundButton(
        root, "BackButton", {{20, 20}, {170, 60}, {0, 0}, {0, 0}}, "‹ Volver", closeOperation,
        [self] {
            for (ShopScreen& page : openPages())
                if (page.root.get() == self.get()) close(page);
        },
        Color::hex(0x37474f), out.buttons);
    Text& heading = ui::text(root, "Title", fromTop(0, 20, {420, 60}), title, 36, palette::kLight);
    heading.bold = true;
    heading.bestFit = true;
    heading.shadow = Color(0, 0, 0, 0.5f);
    Text& coins = coinAmount(root, "ShopCoins", {{-20, 20}, {230, 60}, {1, 0}, {1, 0}}, 28);
    out.coinsText.reset(&coins);

    // Hidden from the start; open() is what activates it.
    root.setActive(false);
    return out;
}

// Needs shop.root set, which is used unchecked, and the item controllers already in shop.cues or
// shop.packs, since a controller added later would get no dialog.
void addDialog(ShopScreen& shop) {
    GameObject& root = *shop.root.get();
    // The purchase dialog, above the page: "Image" (the panel) holds "Text" and "Button".
    GameObject& dialogRoot = ui::group(root, root.name() + "Dialog", {});
    UiRect::of(dialogRoot)->stretch = true;
    Image& blocker = ui::image(dialogRoot, "Blocker", {}, pictures::white(), Color(0, 0, 0, 0.6f));
    blocker.rect()->stretch = true;
    constexpr Vec2 kPanel{540, 270};
    Image& panel =
        ui::image(dialogRoot, "Image", {{0, 0}, kPanel}, roundedBox(0.08f, kPanel), palette::kPanel);
    Text& text = ui::text(panel.gameObject(), "Text", fromTop(0, 36, {480, 120}), StaticStrings::noCoins, 30,
                          palette::kInk);
    text.bold = true;
    text.bestFit = true;
    ShopDialog& dialog = dialogRoot.addComponent<ShopDialog>();
    Ref<ShopDialog> dialogRef(&dialog);
    Button& ok = boundButton(
        panel.gameObject(), "Button", fromTop(0, 180, {220, 62}), "Aceptar", "closeShopDialog",
        [dialogRef] {
            if (dialogRef) dialogRef->hide();
        },
        palette::kPrimary, shop.buttons, 26);
    Image& ball = ui::image(panel.gameObject(), "Ball", {{0, -30}, {84, 84}}, pictures::ballIcon(8));
    ball.preserveAspect = true;
    ball.rect()->raycastTarget = false;
    Text& loading = ui::text(panel.gameObject(), "Loading", {{0, 60}, {440, 44}}, "Procesando compra...", 26,
                             palette::kCaption);
    loading.bestFit = true;
    // The dialog gets objects, not components, for its button, ball and loading line, so it can
    // switch each of them as a whole.
    dialog.root.reset(&dialogRoot);
    dialog.text.reset(&text);
    dialog.button.reset(&ok.gameObject());
    dialog.Ball.reset(&ball.gameObject());
    dialog.Loading.reset(&loading.gameObject());
    // Called after the parts above are assigned, so the dialog's own method sets its starting
    // state before it is hidden.
    dialog.showDialogSleep(false);
    dialogRoot.setActive(false);
    shop.dialog = dialogRef;

    // A shop fills one of these two lists, so the other loop has nothing to do.
    for (const Ref<CueShopController>& c : shop.cues) c->dialog = shop.dialog;
    for (const Ref<ChatShopController>& p : shop.packs) p->dialog = shop.dialog;
}

// Screens are compared by root, because the menu link and the page list each hold their own copy
// of a ShopScreen.
void open(ShopScreen& shop) {
    auto& pages = openPages();
    for (ShopScreen& other : pages)
        if (other.root.get() != shop.root.get()) close(other);
    // Clears entries whose root no longer exists, so that they don't pile up when the menu is
    // built again.
    pages.erase(std::remove_if(pages.begin(), pages.end(), [](const ShopScreen& s) { return !s.root; }),
                pages.end());
    // Opening the same page twice must not store it twice.
    if (std::none_of(pages.begin(), pages.end(),
                     [&](const ShopScreen& s) { return s.root.get() == shop.root.get(); }))
        pages.push_back(shop);
    GameObject* root = shop.root.get();
    // Without a root nothing is shown, though the other pages have been closed by now.
    if (!root) return;
    root->setActive(true);
    auto& g = gm();
    // The manager has a single slot for the shop's label, so it is pointed at this page before
    // updateCoinsTextShop() runs.
    if (Text* coins = shop.coinsText.get()) g.coinsTextShop.reset(&coins->gameObject());
    if (PlayFabManager* session = g.playfabManager.get()) {
        session->updateCoinsTextShop();
        // The balance afresh: the query refreshes the label when it has read it.
        if (!session->PlayFabId.empty() && !session->terminoConsultaDatos)
            session->startRoutine(session->ConsultarSaldo());
    } else if (Text* coins = shop.coinsText.get()) {
        coins->setText(session::coinLabel(g.coinsCount));
    }
    for (const Ref<CueShopController>& cue : shop.cues)
        if (CueShopController* c = cue.get()) c->shown();
    // A pack whose purchase is under way is passed over, so reopening the page does not refill it
    // midway.
    for (const Ref<ChatShopController>& pack : shop.packs)
        if (ChatShopController* p = pack.get(); p && !p->buying()) p->fillData(p->index);
    Log::info("Shop shown: " + root->name());
}

// Hides the dialog along with the page, so it is not still up at the next opening. Either Ref may
// be empty, and the page stays in the list.
void close(ShopScreen& shop) {
    if (ShopDialog* d = shop.dialog.get()) d->hide();
    if (GameObject* root = shop.root.get()) root->setActive(false);
}

}  // namespace shopscreen

ShopScreen buildCueShop(GameObject& menuCanvas) {
    ShopScreen shop = shopscreen::page(menuCanvas, "CueShop", "Tienda de tacos", "hideCueShop");
    GameObject& root = *shop.root.get();
    GameObject& list = ui::group(root, "CueList", {});
    UiRect::of(list)->stretch = true;

    const auto& cues = catalogue::cues();
    // Number and price come from the price list, name and marks from kCueCatalogue, paired by
    // position. Both must keep the same order, and the shorter one ends the loop.
    for (std::size_t i = 0; i < cues.size() && i < kCueCatalogue.size(); ++i) {
        const CueStats& stats = kCueCatalogue[i];
        // Cue 5 goes to row 1, column 1: x = (1 - 1.5) * 232 = -116 and y = 100 + 282 = 382.
        int row = int(i) / kCardsPerRow, column = int(i) % kCardsPerRow;
        float x = (float(column) - (kCardsPerRow - 1) * 0.5f) * (kCard.x + kCardGap);
        float y = kContentTop + float(row) * (kCard.y + kCardGap);
        Image& card = ui::image(list, "Cue" + std::to_string(i), fromTop(x, y, kCard),
                                roundedBox(0.08f, kCard), Color(0.04f, 0.16f, 0.11f, 0.88f));
        card.rect()->raycastTarget = false;
        GameObject& item = card.gameObject();
        Text& name =
            ui::text(item, "CueName", fromTop(0, 8, {kCard.x - 16, 30}), stats.name, 22, Color::white());
        name.bold = true;
        name.bestFit = true;
        name.wrap = false;
        Image& picture =
            ui::image(item, "CuePicture", fromTop(0, 46, {kCard.x - 20, 16}), pictures::cue(cues[i].number));
        picture.rect()->raycastTarget = false;

        CueShopController& controller = item.addComponent<CueShopController>();
        // The cue's number, not its position i, identifies it from here on: the picture uses it
        // and the buy button carries it as argument.
        controller.index = cues[i].number;
        controller.additionalPower = stats.power;
        controller.additionalAim = stats.aim;
        controller.additionalTime = stats.time;
        controller.price = cues[i].price;
        controller.cueName.reset(&name);
        // The three rows stand 30 apart, and the last ends at 134 + 26 = 160, above the price at
        // 168.
        controller.forceIndicators = markRow(item, "Power", "Fuerza", 74);
        controller.aimIndicators = markRow(item, "Aim", "Precisión", 104);
        controller.timeIndicators = markRow(item, "Time", "Tiempo", 134);
        Text& price = coinAmount(item, "Price", fromTop(0, 168, {150, 34}), 22);
        controller.priceText.reset(&price);

        Ref<CueShopController> owner(&controller);
        Button& buy = boundButton(
            item, "BuyButton", fromTop(0, 210, {kCard.x - 24, 50}), shoptext::kBuy, "buyCue",
            [owner] {
                if (owner) owner->buyCue();
            },
            kBuyFace, shop.buttons);
        buy.argument = controller.index;
        controller.button.reset(&buy);
        controller.buttonText = buy.label;
        controller.buttonFace.reset(dynamic_cast<Image*>(buy.target.get()));
        shop.cues.emplace_back(&controller);
    }
    // Done after the loop, since each controller gets a copy of the list and needs all the cues in
    // it, itself included.
    for (const Ref<CueShopController>& c : shop.cues) c->shopItems = shop.cues;
    shopscreen::addDialog(shop);
    // Copied once the dialog is in place; a copy taken earlier would leave close() with no dialog
    // to hide.
    menuLinks().openCueShop = [shop]() mutable { shopscreen::open(shop); };
    return shop;
}

// The returned screens can be dropped, because the menu links keep copies.
void buildShops(GameObject& menuCanvas) {
    buildCueShop(menuCanvas);
    buildChatShop(menuCanvas);
}

}  // namespace verdalis
