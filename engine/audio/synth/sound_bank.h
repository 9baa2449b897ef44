#pragma once
// The game's sounds, synthesised at first use (no recorded assets): ball-on-ball click, cushion thud,
// pocket drop, tray roll, cue strike, clock tick (a one-second tick-tock that loops), turn chime, match
// start, foul, frame end, victory, defeat and a UI click. Each call returns the same shared clip.

#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"

namespace verdalis::sounds {

AudioClipPtr ballClick();
AudioClipPtr cushionThud();
AudioClipPtr pocketDrop();
AudioClipPtr trayRoll();
AudioClipPtr strike();
AudioClipPtr clockTick();
AudioClipPtr turn();
AudioClipPtr matchStart();
AudioClipPtr foul();
AudioClipPtr frameEnd();
AudioClipPtr victory();
AudioClipPtr defeat();
AudioClipPtr buttonClick();

// By name ("ballClick", "cushionThud", ...); null for an unknown name.
AudioClipPtr byName(const std::string& name);
std::vector<std::string> names();

}  // namespace verdalis::sounds
