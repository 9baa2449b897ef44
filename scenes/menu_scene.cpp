// The "Menu" scene: the layout, the match-making screen, the dialogs, the controllers and every button
// bound by its operation.
#include "engine/driver.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/ui/text.h"
#include "match/game_manager.h"
#include "match/static_strings.h"
#include "menus/init_menu_script.h"
#include "online/facebook_friends_menu.h"
#include "online/facebook_manager.h"
#include "online/play_fab_manager.h"
#include "protocol/catalogue.h"
#include "scenes/cue_shop.h"
#include "scenes/friends_menu.h"
#include "scenes/matchmaking_screen.h"
#include "scenes/menu_layout.h"
#include "scenes/menu_links.h"
#include "scenes/scene_catalog.h"
#include "scenes/start_screens.h"

namespace verdalis {
namespace {

// A link another screen's owner sets; unset, the button says so in the log.
std::function<void()> through(std::function<void()> MenuLinks::*link, const char* operation,
                              const char* logLine = nullptr) {
    // The link is read when the button is pressed, not when it is bound, so an owner may set or
    // replace its entry later. The log line is written before that check and so appears even for
    // an unset link. Both texts are kept as bare pointers and must outlive the handler, as string
    // literals do.
    return [link, operation, logLine] {
        if (logLine) Log::info(logLine);
        if (const auto& open = menuLinks().*link) {
            open();
        } else {
            Log::info(std::string("Menu link unset: ") + operation);
        }
    };
}

// Binds each table button of `buttons` to a component of type `Script` with its table's stake.
template <typename Script>
void bindTableButtons(const std::map<int, Ref<Button>>& buttons, InitMenuScript& menu) {
    // The key is the table's number, as tableGrid filed it, not the position shown on the label.
    // Empty references are skipped.
    for (const auto& [number, ref] : buttons) {
        Button* button = ref.get();
        if (!button) continue;
        Script& script = button->gameObject().addComponent<Script>();
        script.tableNumber = number;
        // A number that the price list does not know gives a fee of 0 instead of stopping the
        // build.
        script.fee = catalogue::stakeOfTable(number).value_or(0);
        script.menu.reset(&menu);
        Ref<Script> owner(&script);
        // The handler holds a Ref and tests it at each press, so an empty one makes the press do
        // nothing.
        button->onClick.addListener([owner] {
            if (owner) owner->pressed();
        });
    }
}

}  // namespace

// Adds a "text" command that reads what a named object displays. A missing or non-string "object"
// gives one error; an unknown object and an object without a Text share the other, with the name
// in quotes, as in: text: no object "Foo" shows a text. "active" is false when the object or a
// parent is hidden, so a caller can tell a stored text from one on show.
void addScreenCommands(Driver& driver) {
    driver.addCommand("text", [](const Driver::Json& cmd) -> Driver::Json {
        if (!cmd.contains("object") || !cmd["object"].is_string())
            return {{"error", "text: give \"object\""}};
        GameObject* go = GameObject::findAny(cmd["object"].get<std::string>());
        Text* text = go ? go->getComponent<Text>() : nullptr;
        if (!text) return {{"error", "text: no object " + cmd["object"].dump() + " shows a text"}};
        return {{"text", text->text}, {"active", go->activeInHierarchy()}};
    });
}

MenuLinks& menuLinks() {
    static MenuLinks links;
    return links;
}

// The order matters: the search screen goes into the canvas before the dialogs so that notices can
// cover it, and all screens exist before the script is given its references and the buttons are
// bound. The layout is a local value, so whatever the script needs later is copied into it here.
void buildMenuScene() {
    // Clears the entries of an earlier build. It has to come first, since clearing after the
    // screens are built would drop the links set for them below.
    menuLinks() = {};
    MenuLayout layout = buildMenuLayout();
    MatchmakingScreen search;
    if (layout.menuCanvas) search = buildMatchmakingScreen(*layout.menuCanvas);
    buildMenuDialogs(layout);
    if (layout.menuCanvas) buildShops(*layout.menuCanvas);
    if (layout.menuCanvas && layout.menuBody) {
        buildFriendsScreens(*layout.menuCanvas, *layout.menuBody);
        menuLinks().openFriends = [] { openFriendsScreen(); };
        menuLinks().openClubs = [] { openClubsScreen(); };
    }
    menuLinks().challengeFriend = [](const std::string& friendId, const std::string& message) {
        if (PlayFabManager* session = GameManager::Instance().playfabManager.get())
            session->challengeFriend(friendId, message);
    };

    GameObject& holder = GameObject::create("MenuScript");
    InitMenuScript& menu = holder.addComponent<InitMenuScript>();
    ClearPlayerPrefs& prefs = holder.addComponent<ClearPlayerPrefs>();
    menu.screen = layout.menuCanvas;
    menu.playerName = layout.playerName;
    menu.playerAvatar = layout.playerAvatar;
    menu.menuNotice = layout.menuNotice;
    // The script's menuCanvas is only the menu page, one of the three it switches between; the
    // whole canvas is its screen member.
    menu.menuCanvas = layout.menuPage;
    menu.tablesCanvas = layout.tablesPage;
    menu.tournamentsCanvas = layout.tournamentsPage;
    menu.gameTitle = layout.gameTitle;
    menu.infoMesas = layout.openTables;
    menu.completePlayer = layout.completePlayer;
    menu.registercedula = layout.registercedula;
    menu.registercelular = layout.registercelular;
    menu.registerpassword = layout.registerpassword;
    menu.registerTerminos = layout.registerTerminos;
    menu.registerInvalidInput = layout.registerInvalidInput;
    menu.changeDialog = layout.changeDialog;
    menu.inputNewName = layout.inputNewName;
    menu.tooShortText = layout.tooShortText;
    menu.dialog = layout.dialog;
    menu.Ball = layout.Ball;
    menu.Loading = layout.Loading;
    menu.dialogText = layout.dialogText;
    // The script keeps these two as objects while the layout holds their components, so each is
    // checked before it is dereferenced.
    if (layout.dialogOk) menu.dialogOk.reset(&layout.dialogOk->gameObject());
    if (layout.coinsTextMenu) menu.coinsText.reset(&layout.coinsTextMenu->gameObject());
    menu.MatchPlayersCanvas = search.matchPlayersCanvas;
    menu.challengeFriend = [](const std::string& friendId, const std::string& message) {
        if (const auto& send = menuLinks().challengeFriend) {
            send(friendId, message);
        } else {
            Log::info("Menu link unset: challengeFriend " + message);
        }
    };

    Ref<InitMenuScript> m(&menu);
    // "Retar" on the friends screen opens the tables page for the challenge.
    GameObject* friendsHolder = GameObject::findAny("FacebookFriendsMenu");
    // Looked up once the friends screens are built. If they were not, or the object lacks the
    // component, the three hooks stay unset and the rest of the scene is still wired.
    if (auto* friends = friendsHolder ? friendsHolder->getComponent<FacebookFriendsMenu>() : nullptr) {
        friends->openChallengeTables = [m] {
            if (m) m->showSelectTableScene(true);
        };
        friends->showBusy = [m](const std::string& text) {
            if (m) m->showBusy(text);
        };
        // Closed with its default content back: the next notice that only sets a text finds its button.
        friends->closeBusy = [m] {
            if (!m) return;
            m->closeDialog();
            if (m->dialogText) m->dialogText->setText(StaticStrings::noCoins);
            if (m->dialogOk) m->dialogOk->setActive(true);
            if (m->Ball) m->Ball->setActive(false);
            if (m->Loading) m->Loading->setActive(false);
        };
    }
    Ref<ClearPlayerPrefs> p(&prefs);
    // Wraps an operation without arguments into a handler that does nothing when the script's
    // reference is empty. The table and tournament pages take a flag, true when opened for a
    // challenge and false from the menu, so they need lambdas of their own.
    auto on = [m](void (InitMenuScript::*op)()) {
        return [m, op] {
            if (m) (m.get()->*op)();
        };
    };
    OperationTable operations{
        {kOfflinePlayOperation, [] { openOfflineMatch(); }},
        {"switchUser", on(&InitMenuScript::switchUser)},
        {"showSelectTableScene",
         [m] {
             if (m) m->showSelectTableScene(false);
         }},
        {"showSelectTournamentScene",
         [m] {
             if (m) m->showSelectTournamentScene(false);
         }},
        {"backToMenuFromTableSelect", on(&InitMenuScript::backToMenuFromTableSelect)},
        {"startQuickGame", on(&InitMenuScript::startQuickGame)},
        {"showChangeDialog", on(&InitMenuScript::showChangeDialog)},
        {"hideChangeDialog", on(&InitMenuScript::hideChangeDialog)},
        {"changeUserName", on(&InitMenuScript::changeUserName)},
        {"registerDataNew", on(&InitMenuScript::registerDataNew)},
        {"terminos", on(&InitMenuScript::terminos)},
        {"llamarSoporte", on(&InitMenuScript::llamarSoporte)},
        {"closeDialog", on(&InitMenuScript::closeDialog)},
        {"clear",
         [p] {
             if (p) p->clear();
         }},
        {"showCueShop", through(&MenuLinks::openCueShop, "showCueShop")},
        {"showChatShop", through(&MenuLinks::openChatShop, "showChatShop")},
        {"showFacebookFriends", through(&MenuLinks::openFriends, "showFacebookFriends", "consultar friends")},
        {"showgetClubs", through(&MenuLinks::openClubs, "showgetClubs", "consultar club")},
    };
    // Runs after buildMenuDialogs, whose save, close and accept buttons are in this map as well.
    bindOperations(layout.buttons, operations);
    // The back buttons are not in the map just bound, so they get the handler here, under the same
    // key as in the table above.
    for (const Ref<Button>& back : layout.backButtons)
        if (Button* b = back.get()) b->onClick.addListener(operations["backToMenuFromTableSelect"]);
    // The table buttons are not in that map either; their handlers come from the script added to
    // each one, which carries its number and stake.
    bindTableButtons<SelectedTabluButtonClicked>(layout.tableButtons, menu);
    bindTableButtons<SelectedTournamentButtonClicked>(layout.tournamentButtons, menu);
}

}  // namespace verdalis
