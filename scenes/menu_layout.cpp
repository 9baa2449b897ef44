/*
 * Creates the menu's objects and returns references to them in a MenuLayout, with places, looks
 * and operation names but no press handlers. buildMenuLayout makes the canvas, the header and a
 * body in which three pages lie over one another; two are switched off once built, so the menu
 * page is the one that shows. Buttons with an operation of their own go into one shared map, while
 * the table and back buttons are kept in separate containers and need binding separately.
 * buildMenuDialogs is a second step, so the caller can add other screens to the canvas before the
 * dialogs go over them.
 */
#include "scenes/menu_layout.h"

#include "engine/render/pictures/catalog.h"
#include "engine/render/pictures/table_painter.h"
#include "engine/ui/canvas.h"
#include "engine/ui/form.h"
#include "engine/ui/ui_factory.h"
#include "match/static_strings.h"
#include "menus/menu_rules.h"
#include "online/matchmaking_rules.h"
#include "protocol/catalogue.h"
#include "scenes/screen_style.h"
#include "scenes/start_screens.h"

namespace verdalis {
namespace {

using namespace screens;

// Places from the screen's top-left and top-right corners, so the header's two ends follow the width.
ui::Place fromTopLeft(float x, float y, Vec2 size) { return {{x, y}, size, {0, 0}, {0, 0}}; }
// The x is a distance inward: it is negated, and anchor and pivot both sit on the right edge. So x
// = 20 with a 190 wide button covers the strip from 20 to 210 units off the screen's right side.
ui::Place fromTopRight(float x, float y, Vec2 size) { return {{-x, y}, size, {1, 0}, {1, 0}}; }

constexpr float kMargin = 20, kAvatar = 84, kRim = 4, kGap = 14;
constexpr Vec2 kSignOutSize{190, 60}, kOfflineSize{260, 60};
// The menu page's two columns, each this wide, their centres this far either side of the middle: both fit
// the narrowest screen (960 units, 4:3).
constexpr float kColumnX = 235, kColumnWidth = 440;
constexpr Vec2 kTableButtonSize{200, 120};
constexpr float kTableGap = 20;
// Four table buttons and three gaps take 4 * 200 + 3 * 20 = 860 units, which fits the 960 wide
// body. A fifth column would need 1080 and run past both sides.
constexpr int kTablesPerRow = 4;

// The line starts empty and is reached later through out.openTables, so a summary that is not
// added there would be out of the controller's reach.
Text& openTablesLine(GameObject& page, float y, float width, float height, MenuLayout& out) {
    Text& open = ui::text(page, "infoMesas", fromTop(0, y, {width, height}), "", 20, palette::kSoft);
    open.bestFit = true;
    out.openTables.emplace_back(&open);
    return open;
}

// The group gets an empty place and is then stretched over the body, so the pages share one area
// and one set of coordinates. A page that should not show at the start has to be switched off by
// its builder.
GameObject& page(GameObject& body, const std::string& name) {
    GameObject& p = ui::group(body, name, {});
    UiRect::of(p)->stretch = true;
    return p;
}

// A page's way back to the menu page, at its top left.
void backButton(GameObject& p, MenuLayout& out) {
    Button& back = ui::button(p, "BackButton", {{20, 6}, {150, 50}, {0, 0}, {0, 0}}, "‹ Volver",
                              Color(1, 1, 1, 0.16f), Color::white(), 24);
    // Set directly instead of through bindOperation: the buttons map has one slot for an operation
    // name, and two pages use this one, so it could not hold both buttons. The list keeps them
    // both for binding.
    back.operation = "backToMenuFromTableSelect";
    out.backButtons.emplace_back(&back);
}

Text& pageTitle(GameObject& p, const std::string& text) {
    Text& title = ui::text(p, "Title", fromTop(0, 8, {520, 48}), text, 34, palette::kLight);
    title.bold = true;
    title.shadow = Color(0, 0, 0, 0.5f);
    return title;
}

std::string tableLabel(const char* kind, int ordinal, std::int64_t stake) {
    return std::string(kind) + " " + std::to_string(ordinal) + "\n" + matchmaking::stakeLabel(stake);
}

// The left column spans -455 to -15 and the right one 15 to 455, which leaves 30 units between
// them and 25 at either side of the body. Both must end above 474, where the bottom row starts:
// the summary ends at 432 and the card at 440.
void buildMenuPage(GameObject& body, MenuLayout& out) {
    GameObject& p = page(body, "menuPage");
    out.menuPage.reset(&p);
    Text& title = ui::text(p, "gameTitle", fromTop(-kColumnX, 0, {kColumnWidth, 56}), "Verdalis Billar", 42,
                           palette::kGold);
    title.bold = true;
    title.shadow = Color(0, 0, 0, 0.6f);
    out.gameTitle.reset(&title);
    struct Entry {
        const char* name;
        const char* label;
        const char* operation;
        Color fill;
    };
    // The third string of an entry is the key that buildMenuScene's operation table is matched by,
    // so renaming one means renaming it there too. The label can change freely.
    const Entry big[] = {{"TablesButton", "Mesas", "showSelectTableScene", palette::kPrimary},
                         {"TournamentsButton", "Torneos", "showSelectTournamentScene", Color::hex(0x8d5a00)},
                         {"QuickGameButton", "Partida rápida", "startQuickGame", Color::hex(0x1d5c8c)}};
    float y = 66;
    for (const Entry& e : big) {
        bindOperation(
            ui::button(p, e.name, fromTop(-kColumnX, y, {420, 76}), e.label, e.fill, Color::white(), 30),
            e.operation, out.buttons);
        // A 76 high button and a gap of 12. The tops run 66, 154, 242 and y ends at 330, so the
        // summary starts at 332. A fourth entry would push the summary's end to 520, into the
        // bottom row.
        y += 88;
    }
    // Placed here and not by openTablesLine, which centres its line on the page, while this one
    // belongs under the left column.
    Text& open =
        ui::text(p, "infoMesas", fromTop(-kColumnX, y + 2, {kColumnWidth, 100}), "", 20, palette::kSoft);
    open.bestFit = true;
    out.openTables.emplace_back(&open);

    // The right column: the table's cloth, or the registration card over it while one is asked for.
    Image& cloth = ui::image(p, "TablePreview", fromTop(kColumnX, 40, {420, 236}), pictures::table(0));
    cloth.preserveAspect = true;
    cloth.rect()->raycastTarget = false;
    // The same size places the card and shapes its rounded picture, so the two stay in step. The
    // card covers the cloth completely (420 wide, from 40 to 276), so showing or hiding the card
    // is enough to swap the two.
    Vec2 cardSize{kColumnWidth, 440};
    Image& card = ui::image(p, "completePlayer", fromTop(kColumnX, 0, cardSize), roundedBox(0.05f, cardSize),
                            palette::kPanel);
    GameObject& c = card.gameObject();
    Text& heading =
        ui::text(c, "Title", fromTop(0, 12, {400, 36}), "Completa tu registro", 26, palette::kInk);
    heading.bold = true;
    // The two half fields, 196 wide at -106 and 106, run from -204 to -8 and from 8 to 204. Their
    // outer edges line up with the 408 wide password field below.
    out.registercedula.reset(&captionedField(c, "registercedula", "Documento", -106, 52, 196, "Solo números",
                                             ContentType::IntegerNumber, 20));
    out.registercelular.reset(&captionedField(c, "registercelular", "Celular", 106, 52, 196, "Tu celular",
                                              ContentType::PhoneNumber, 20));
    out.registerpassword.reset(&captionedField(c, "registerpassword", "Contraseña", 0, 148, 408,
                                               "Tu contraseña", ContentType::Password, 64));
    Toggle& terms =
        ui::toggle(c, "registerTerminos", fromTop(-70, 246, {260, 36}), "Acepto los términos", false, 20);
    out.registerTerminos.reset(&terms);
    // On the light card: dark words, and a box with the fields' frame colour.
    if (Transform* label = terms.gameObject().transform().find("Label"))
        if (Text* t = label->gameObject().getComponent<Text>()) t->color = palette::kInk;
    // Both parts are looked up by name and checked before use, so a toggle without such a child
    // keeps its own colours instead of failing here.
    if (Transform* box = terms.gameObject().transform().find("Box"))
        if (Image* i = box->gameObject().getComponent<Image>()) i->color = palette::kFieldEdge;
    bindOperation(
        linkButton(c, "TermsButton", fromTop(136, 246, {130, 36}), "Ver términos", palette::kInfo, 20),
        "terminos", out.buttons);
    out.registerInvalidInput.reset(
        &notice(c, "registerInvalidInput", fromTop(0, 290, {408, 30}), palette::kError));
    bindOperation(ui::button(c, "RegisterDataButton", fromTop(0, 326, {408, 60}), "Enviar datos",
                             palette::kPrimary, Color::white(), 26),
                  "registerDataNew", out.buttons);
    ui::text(c, "PrivacyNote", fromTop(0, 396, {408, 28}), "Solo tú ves tu documento y tu celular.", 18,
             palette::kCaption);
    // The reference is to the card's object, not its image, because the card is switched as a
    // whole: its fields, buttons and error line appear and vanish with it.
    out.completePlayer.reset(&c);
    c.setActive(false);

    // The screens around the game, in one row across the bottom.
    const Entry row[] = {{"CueShopButton", "Tacos", "showCueShop", Color::hex(0x5b3a94)},
                         {"ChatShopButton", "Frases", "showChatShop", Color::hex(0x137a78)},
                         {"FriendsButton", "Amigos", "showFacebookFriends", Color::hex(0x1e5ea8)},
                         {"ClubsButton", "Clubes", "showgetClubs", Color::hex(0x8c2433)},
                         {"SupportButton", "Soporte", "llamarSoporte", Color::hex(0x3a464d)},
                         {"ClearPrefsButton", "Borrar datos", "clear", Color::hex(0x546e7a)}};
    constexpr float kRowButton = 140, kRowGap = 12;
    for (std::size_t i = 0; i < std::size(row); ++i) {
        // The 2.5 is half of (6 - 1), so it holds for six buttons only. The centres run from -380
        // to 380 in steps of 152 and the outer edges reach 450, inside the body's half width of
        // 480. Another entry needs a new offset and narrower buttons.
        float x = (float(i) - 2.5f) * (kRowButton + kRowGap);
        bindOperation(ui::button(p, row[i].name, fromTop(x, 474, {kRowButton, 60}), row[i].label, row[i].fill,
                                 Color::white(), 22),
                      row[i].operation, out.buttons);
    }
}

// A grid of table buttons bound to `operation`, four a row, from `top`.
void tableGrid(GameObject& p, const std::vector<catalogue::Table>& tables, const char* kind,
               const std::string& operation, float top, Vec2 size, std::map<int, Ref<Button>>& into) {
    // The width used for centring is that of a full row, or of the whole list when it is shorter.
    // Three tables 200 wide sit at -220, 0 and 220; with six, the last two start a second row at
    // -330 and -110, under the first columns and not centred. An empty list adds nothing.
    const int perRow = std::min<int>(kTablesPerRow, int(tables.size()));
    for (std::size_t i = 0; i < tables.size(); ++i) {
        int rowIndex = int(i) / kTablesPerRow, column = int(i) % kTablesPerRow;
        float x = (float(column) - float(perRow - 1) * 0.5f) * (size.x + kTableGap);
        float y = top + float(rowIndex) * (size.y + kTableGap);
        const auto& table = tables[i];
        Color fill = pictures::clothColor(table.number);
        // The object's name, the argument and the map key all use the table's number, while the
        // label shows its position in this list counted from 1. The two need not agree, so code
        // that looks a button up must go by the number.
        Button& button = ui::button(p, std::string(kind) + std::to_string(table.number), fromTop(x, y, size),
                                    tableLabel(kind, int(i) + 1, table.stake), fill, Color::white(), 28);
        button.label->shadow = Color(0, 0, 0, 0.5f);
        button.operation = operation;
        button.argument = table.number;
        into[table.number].reset(&button);
    }
}

void buildTablesPage(GameObject& body, MenuLayout& out) {
    GameObject& p = page(body, "tablesPage");
    out.tablesPage.reset(&p);
    backButton(p, out);
    pageTitle(p, "Elige una mesa");
    tableGrid(p, catalogue::tables(), "Mesa", "SelectedTabluButtonClicked", 72, kTableButtonSize,
              out.tableButtons);
    // Room for two rows: they start at 72 and 212, the second ends at 332 and the line begins at
    // 360. That is eight tables; a ninth would open a row at 352 and run into this text.
    openTablesLine(p, 72 + 2 * (kTableButtonSize.y + kTableGap) + 8, 900, 80, out);
    p.setActive(false);
}

void buildTournamentsPage(GameObject& body, MenuLayout& out) {
    GameObject& p = page(body, "tournamentsPage");
    out.tournamentsPage.reset(&p);
    backButton(p, out);
    pageTitle(p, "Torneos");
    Text& note = ui::text(p, "TournamentsNote", fromTop(0, 64, {800, 34}),
                          "Las mesas de torneo se juegan por las apuestas más altas.", 22, palette::kSoft);
    note.bestFit = true;
    // Taller buttons than on the tables page: the rows start at 120 and 290, and the second ends
    // at 440.
    tableGrid(p, menu::tournamentTables(), "Torneo", "SelectedTournamentButtonClicked", 120, {200, 150},
              out.tournamentButtons);
    p.setActive(false);
}

}  // namespace

MenuLayout buildMenuLayout() {
    MenuLayout out;
    GameObject& canvas = ui::canvas("MenuCanvas");
    out.menuCanvas.reset(&canvas);
    backdrop(canvas);

    // The bar runs past both edges of any screen, so a wider window never shows its end.
    Image& bar = ui::image(canvas, "HeaderBar", {{0, 0}, {8000, kMenuHeaderHeight}, {0.5f, 0}, {0.5f, 0}},
                           pictures::white(), Color(0.01f, 0.07f, 0.04f, 0.82f));
    bar.rect()->raycastTarget = false;
    ui::image(canvas, "HeaderEdge", {{0, kMenuHeaderHeight}, {8000, 3}, {0.5f, 0}, {0.5f, 0}},
              pictures::white(), palette::kGold.withAlpha(0.8f))
        .rect()
        ->raycastTarget = false;

    // (112 - 84) / 2 leaves 14 units above and below the picture. The rim reaches 4 units further
    // on all sides, a 92 unit square at (16, 10), and is made first so that the picture lies over
    // it and leaves a gold ring.
    float top = (kMenuHeaderHeight - kAvatar) * 0.5f;
    Image& rim = ui::image(canvas, "AvatarRim",
                           fromTopLeft(kMargin - kRim, top - kRim, {kAvatar + 2 * kRim, kAvatar + 2 * kRim}),
                           roundBadge({kAvatar + 2 * kRim, kAvatar + 2 * kRim}), palette::kGold);
    rim.rect()->raycastTarget = false;
    Image& avatar = ui::image(canvas, "playerAvatar", fromTopLeft(kMargin, top, {kAvatar, kAvatar}),
                              pictures::avatarPlaceholder());
    avatar.preserveAspect = true;
    out.playerAvatar.reset(&avatar);

    // 20 + 84 + 16 = 120, the left edge shared by the name and the coin pill. The name may reach
    // 450, and on a 960 wide screen the offline button begins at 960 - 484 = 476, so a long name
    // has to shrink in its box instead of widening it.
    float infoX = kMargin + kAvatar + 16;
    Text& name = ui::text(canvas, "playerName", fromTopLeft(infoX, 14, {330, 42}), "", 30, Color::white());
    name.bold = true;
    name.bestFit = true;
    name.wrap = false;
    name.hAlign = HAlign::Left;
    name.shadow = Color(0, 0, 0, 0.5f);
    out.playerName.reset(&name);

    Image& pill = ui::image(canvas, "CoinsPill", fromTopLeft(infoX, 60, {210, 40}),
                            roundedBox(0.5f, {210, 40}), Color(0, 0, 0, 0.45f));
    pill.rect()->raycastTarget = false;
    ui::image(pill.gameObject(), "CoinIcon", {{4, 0}, {34, 34}, {0, 0.5f}, {0, 0.5f}}, pictures::coin())
        .rect()
        ->raycastTarget = false;
    Text& coins = ui::text(pill.gameObject(), "coinsTextMenu", {{46, 0}, {154, 36}, {0, 0.5f}, {0, 0.5f}},
                           "0", 26, palette::kGold);
    coins.bold = true;
    coins.bestFit = true;
    coins.wrap = false;
    coins.hAlign = HAlign::Left;
    out.coinsTextMenu.reset(&coins);

    float buttonTop = (kMenuHeaderHeight - kSignOutSize.y) * 0.5f;
    bindOperation(ui::button(canvas, "SignOutButton", fromTopRight(kMargin, buttonTop, kSignOutSize),
                             "Cerrar sesión", Color::hex(0x546e7a), Color::white(), 22),
                  "switchUser", out.buttons);
    bindOperation(ui::button(canvas, kOfflinePlayButton,
                             fromTopRight(kMargin + kSignOutSize.x + kGap, buttonTop, kOfflineSize),
                             "Jugar sin conexión", palette::kPrimary, Color::white(), 24),
                  kOfflinePlayOperation, out.buttons);

    // The qualifier is needed: the variable declared here hides the function of the same name,
    // even inside its own initializer.
    Text& notice =
        screens::notice(canvas, "menuNotice", {{0, kMenuHeaderHeight + 14}, {900, 34}, {0.5f, 0}, {0.5f, 0}},
                        Color::hex(0xffe082));
    notice.shadow = Color(0, 0, 0, 0.6f);
    out.menuNotice.reset(&notice);

    // Below the header and the notice: the pages, as wide as the narrowest screen (4:3) and centred, so
    // they fit every screen whatever size the window had when the scene was built.
    GameObject& body = ui::group(canvas, "MenuBody",
                                 {{0, kMenuHeaderHeight + 60},
                                  {960, Canvas::kReferenceHeight - kMenuHeaderHeight - 60},
                                  {0.5f, 0},
                                  {0.5f, 0}});
    out.menuBody.reset(&body);
    buildMenuPage(body, out);
    buildTablesPage(body, out);
    buildTournamentsPage(body, out);

    // The pill ends at 120 + 210 = 330 and this button starts at 340, so widening the pill means
    // moving the button.
    bindOperation(ui::button(canvas, "ChangeNameButton", fromTopLeft(infoX + 220, 60, {96, 40}), "Editar",
                             Color(1, 1, 1, 0.16f), Color::white(), 20),
                  "showChangeDialog", out.buttons);
    return out;
}

// Without a canvas it returns early and leaves the dialog references empty, so users of the layout
// have to test them. It also adds its buttons to out.buttons, and so must run before that map is
// bound.
void buildMenuDialogs(MenuLayout& out) {
    GameObject* canvas = out.menuCanvas.get();
    if (!canvas) return;
    Modal name = modal(*canvas, "changeDialog", {600, 320}, "Cambiar nombre");
    name.close->gameObject().setName("CloseChangeDialogButton");
    bindOperation(*name.close, "hideChangeDialog", out.buttons);
    out.inputNewName.reset(&captionedField(*name.panel, "inputNewName", "Nuevo nombre", 0, 88, 520,
                                           "Entre 3 y 20 caracteres", ContentType::Standard, 40));
    out.tooShortText.reset(&notice(*name.panel, "tooShortText", fromTop(0, 184, {520, 30}), palette::kError));
    Button& save = ui::button(*name.panel, "ChangeNameSubmit", fromTop(0, 228, {520, 64}), "Guardar",
                              palette::kPrimary, Color::white(), 28);
    bindOperation(save, "changeUserName", out.buttons);
    name.root->addComponent<Form>().submit.reset(&save);
    out.changeDialog.reset(name.root);
    name.root->setActive(false);

    Modal message = modal(*canvas, "dialog", {560, 300}, "Aviso");
    message.close->gameObject().setActive(false);  // "Aceptar" closes it
    // The dialog's resting state is this text, the accept button showing and both busy indicators
    // off. closeBusy in the menu scene restores the same state by hand, so a change here has to be
    // made there too.
    Text& text = ui::text(*message.panel, "dialogText", fromTop(0, 80, {500, 60}), StaticStrings::noCoins, 28,
                          palette::kInk);
    text.bestFit = true;
    out.dialogText.reset(&text);
    // The ball spans -94 to -46 and the loading text -35 to 135, side by side in the band between
    // the message, which ends at 140, and the button at 214.
    Image& ball = ui::image(*message.panel, "Ball", fromTop(-70, 150, {48, 48}), pictures::ballIcon(8));
    ball.preserveAspect = true;
    ball.rect()->raycastTarget = false;
    out.Ball.reset(&ball.gameObject());
    ball.gameObject().setActive(false);
    Text& loading =
        ui::text(*message.panel, "Loading", fromTop(50, 154, {170, 40}), "Cargando…", 24, palette::kCaption);
    out.Loading.reset(&loading.gameObject());
    loading.gameObject().setActive(false);
    Button& ok = ui::button(*message.panel, "DialogOkButton", fromTop(0, 214, {240, 60}), "Aceptar",
                            palette::kPrimary, Color::white(), 26);
    bindOperation(ok, "closeDialog", out.buttons);
    out.dialogOk.reset(&ok);
    out.dialog.reset(message.root);
    message.root->setActive(false);
}

}  // namespace verdalis
