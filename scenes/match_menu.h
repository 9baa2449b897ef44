#pragma once
// The match scene's menu and the dialog for the other device's proposals: a menu button at the bottom left
// (`showMenu`, which also closes an open menu) opening a panel with "cancel the match" (`CancelarPartida`),
// "leave the match" (`LeaveGame`), "add friend" (`AddFriend`, hidden offline) and "close" (`hideMenu`); and
// the dialog of `PhotonChatListener2` with its `ok`, `hideDialog` and `accept` buttons.

namespace verdalis {

// Builds both into the active (match) scene. Esc or the back button opens and closes the menu; offline it
// offers leaving the match, the sound switch and closing.
void buildMatchMenu();

// The player's sound switch ("sound" in the settings, on unless turned off), kept across starts.
bool soundOn();
void setSoundOn(bool on);

}  // namespace verdalis
