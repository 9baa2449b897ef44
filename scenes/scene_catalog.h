#pragma once
// Registers every scene of the game with the engine, by the names the controllers load.

namespace verdalis {

class Scenes;

void registerGameScenes(Scenes& scenes);

}  // namespace verdalis
