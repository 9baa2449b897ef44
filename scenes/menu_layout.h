#pragma once
// The menu scene's screen as objects: a header across the top with the player's picture, name and coin
// balance at the left and the offline match and sign-out buttons at the right, a notice line under it,
// and the body below (`MenuBody`, empty for now) where the tables and shops go. Objects and looks only:
// the controllers fill the name, picture and balance and bind the buttons. The picture sits in a round gold
// rim: give a downloaded photo as pictures::roundPortrait(photo), so it shows as a disc.

#include <map>
#include <string>

#include "engine/game_object.h"
#include "engine/object.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"

namespace verdalis {

struct MenuLayout {
    Ref<GameObject> menuCanvas;  // shown
    Ref<Text> playerName;        // the player's name
    Ref<Image> playerAvatar;     // the player's picture (a generated placeholder until one is set)
    Ref<Text> coinsTextMenu;     // the balance, already formatted by the caller
    Ref<Text> menuNotice;        // hidden; a line for messages ("Sin conexión…")
    Ref<GameObject> menuBody;    // the body below the header, for the tables and shops
    // "playOffline" (the one-device match), "switchUser" (sign out)
    std::map<std::string, Ref<Button>> buttons;
};

// Builds the screen into the active scene.
MenuLayout buildMenuLayout();

// The header's height in canvas units; the body starts below it.
inline constexpr float kMenuHeaderHeight = 112;

}  // namespace verdalis
