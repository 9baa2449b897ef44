#pragma once
// The menu scene's screen as objects. A header across the top with the player's picture, name ("Editar"
// beside the balance opens the name dialog) and coin balance at the left and the offline match and sign-out
// buttons at the right, a notice line under it, and the body below (`MenuBody`) holding three pages, one
// shown at a time:
//  - "menuPage": the game's title, "Mesas", "Torneos" and "Partida rápida", the open-tables summary, the
//    registration-data card ("completePlayer", hidden until the controller asks for it; the table's cloth
//    stands in its place) and a row of the screens around the game (cue shop, chat shop, friends, clubs,
//    support, clearing the stored settings);
//  - "tablesPage": a button a table of the price list, in that table's cloth, with its stake;
//  - "tournamentsPage": the tournament tables, the price list's highest stakes.
// Over everything the name dialog ("changeDialog") and the message dialog ("dialog", with the busy
// indicators "Ball" and "Loading"). Objects and looks only: the controllers fill the texts and bind the
// buttons. The picture sits in a round gold rim: give a downloaded photo as pictures::roundPortrait(photo).

#include <map>
#include <string>
#include <vector>

#include "engine/game_object.h"
#include "engine/object.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "engine/ui/toggle.h"

namespace verdalis {

struct MenuLayout {
    Ref<GameObject> menuCanvas;  // the whole screen, shown
    Ref<Text> playerName;        // the player's name
    Ref<Image> playerAvatar;     // the player's picture (a generated placeholder until one is set)
    Ref<Text> coinsTextMenu;     // the balance, already formatted by the caller
    Ref<Text> menuNotice;        // hidden; a line for messages ("Sin conexión…")
    Ref<GameObject> menuBody;    // the body below the header, holding the pages
    Ref<GameObject> menuPage, tablesPage, tournamentsPage;
    Ref<Text> gameTitle;
    // The open-tables summary, on the menu page and on the tables page.
    std::vector<Ref<Text>> openTables;
    // The registration-data card and its parts.
    Ref<GameObject> completePlayer;
    Ref<InputField> registercedula, registercelular, registerpassword;
    Ref<Toggle> registerTerminos;
    Ref<Text> registerInvalidInput;
    // The name dialog.
    Ref<GameObject> changeDialog;
    Ref<InputField> inputNewName;
    Ref<Text> tooShortText;
    // The message dialog, its text and its busy indicators.
    Ref<GameObject> dialog, Ball, Loading;
    Ref<Text> dialogText;
    Ref<Button> dialogOk;
    // "SelectedTabluButtonClicked" and "SelectedTournamentButtonClicked" buttons by table number.
    std::map<int, Ref<Button>> tableButtons, tournamentButtons;
    // Every other button by its operation. The two pages' "backToMenuFromTableSelect" are one operation;
    // only one of them is ever shown.
    std::map<std::string, Ref<Button>> buttons;
    std::vector<Ref<Button>> backButtons;
};

// Builds the header and the pages into the active scene.
MenuLayout buildMenuLayout();
// Builds the two dialogs, over whatever the canvas holds by then (the match-making screen included).
void buildMenuDialogs(MenuLayout& layout);

// The header's height in canvas units; the body starts below it.
inline constexpr float kMenuHeaderHeight = 112;

}  // namespace verdalis
