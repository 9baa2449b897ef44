#pragma once
// The "Menu" scene's controllers.
//
// `InitMenuScript` (on "MenuScript"): when the menu starts it registers the screen's shared elements in
// GameManager, shows the player's name, picture and balance, gives back the stake of a match cancelled by
// agreement, starts the check of a match the previous session left unfinished and the coin listener; every
// frame it writes the open-tables summary and asks a lost room connection back. Its operations move between
// the three pages, change the display name, send the registration data and start a search.
// `SelectedTabluButtonClicked` (one per table button) reads the balance afresh and checks it against the
// table's stake before a search or a challenge; `SelectedTournamentButtonClicked` (one per tournament
// button) checks the balance held. `ClearPlayerPrefs` deletes every stored setting.

#include "engine/component.h"
#include "engine/object.h"
#include "engine/routine.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "engine/ui/toggle.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace verdalis {

class Button;
class GameObject;

class InitMenuScript : public Component {
public:
    Ref<Text> playerName;
    Ref<Image> playerAvatar;
    Ref<GameObject> completePlayer;
    Ref<InputField> registercedula, registercelular, registerpassword;
    Ref<Toggle> registerTerminos;
    Ref<Text> registerInvalidInput;
    Ref<GameObject> changeDialog;
    Ref<InputField> inputNewName;
    Ref<Text> tooShortText;
    Ref<GameObject> menuCanvas, tablesCanvas, tournamentsCanvas;  // the three pages
    Ref<GameObject> fbFriendsMenu, clubsMenu;                     // set by the screens' owners
    Ref<GameObject> matchPlayer, backButtonMatchPlayers, MatchPlayersCanvas;
    Ref<GameObject> coinsText, coinsTextShop, coinsTab;
    std::vector<Ref<Text>> infoMesas;  // the open-tables summary, on each page that shows it
    Ref<GameObject> dialog, Ball, Loading;
    Ref<Text> dialogText;
    Ref<GameObject> dialogOk;
    Ref<Text> gameTitle;
    // The whole screen and its notice line, which the session manager shows.
    Ref<GameObject> screen;
    Ref<Text> menuNotice;
    // Sends a challenge to a friend ("fee;table"); the friends screen's owner sets it. Unset, a challenge
    // is logged and not sent.
    std::function<void(const std::string& friendId, const std::string& message)> challengeFriend;

    void start() override;
    void update() override;

    // ---- operations ----
    void showSelectTableScene(bool challengeFriend);
    void showSelectTournamentScene(bool challengeFriend);
    void backToMenuFromTableSelect();
    // The one-device match is the header's "Jugar sin conexión" (openOfflineMatch, scenes/).
    void switchUser();
    void llamarSoporte();
    void terminos();
    void showChangeDialog();
    void hideChangeDialog();
    void changeUserName();
    void startQuickGame();
    void startQuickGameTableNumer(int tableNumer, std::int64_t fee);
    void registerDataNew();
    void closeDialog();

    // The message dialog: a message with "Aceptar", or a busy state with the indicators and no button.
    void showMessage(const std::string& text);
    void showBusy(const std::string& text);

    // A table chosen: the balance checked (read afresh when `refreshBalance`) against `fee`, then a
    // challenge (when one is being arranged and `mayChallenge`) or a random search. One at a time.
    void playAt(int tableNumber, std::int64_t fee, bool refreshBalance, bool mayChallenge);
    bool choosingTable() const { return playing_.running(); }

private:
    void showPage(GameObject* page);
    void showNameProblem(const std::string& text);
    Routine playRoutine(int tableNumber, std::int64_t fee, bool refreshBalance, bool mayChallenge);
    Routine changeName();
    Routine registerData();
    RoutineHandle playing_, naming_, registering_;
};

class SelectedTabluButtonClicked : public Component {
public:
    int tableNumber = 0;
    std::int64_t fee = 0;
    Ref<InitMenuScript> menu;
    void pressed();
};

class SelectedTournamentButtonClicked : public Component {
public:
    int tableNumber = 0;
    std::int64_t fee = 0;
    Ref<InitMenuScript> menu;
    void pressed();
};

class ClearPlayerPrefs : public Component {
public:
    void clear();
};

}  // namespace verdalis
