#pragma once
// The sign-in splash and the menu as they stand until their own screens are built: each shows the game's
// name and one button that opens a match on this device, so the game can be played from the first window
// and again after every frame.

namespace verdalis {

inline constexpr const char* kOfflinePlayButton = "OfflinePlayButton";
// The menu's name for the operation of that button, which the driver presses it by.
inline constexpr const char* kOfflinePlayOperation = "playOffline";

// Builds the interim screen of a scene: its title line and the offline-play button.
void buildStartScreen(const char* subtitle);

// What the offline-play button does: a one-device match on table 0 that this device breaks.
void openOfflineMatch();

}  // namespace verdalis
