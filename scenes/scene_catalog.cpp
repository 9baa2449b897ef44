#include "scenes/scene_catalog.h"

#include "engine/scenes.h"
#include "scenes/game_scene.h"
#include "scenes/start_screens.h"

namespace verdalis {

void registerGameScenes(Scenes& scenes) {
    // Interim screens until the sign-in and the menu exist: each offers a match on this device.
    scenes.registerScene("LoginSplash", [] { buildStartScreen("Dos jugadores en un mismo dispositivo"); });
    scenes.registerScene("Menu", [] { buildStartScreen("¿Otra partida?"); });
    scenes.registerScene("GameScene", [] { buildGameScene(); });
}

}  // namespace verdalis
