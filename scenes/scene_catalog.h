#pragma once
// Registers every scene of the game with the engine, by the names the controllers load: "LoginSplash" (the
// sign-in), "Menu" and "GameScene".

namespace verdalis {

class Driver;
class Scenes;

void registerGameScenes(Scenes& scenes);

// The scene builders, for tests that build one scene without the others.
void buildLoginSplashScene();
void buildMenuScene();

// The driver's "text" command: what an object's text shows, and whether the object is shown.
void addScreenCommands(Driver& driver);

}  // namespace verdalis
