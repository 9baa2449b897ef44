#include "scenes/scene_catalog.h"

#include "engine/scenes.h"
#include "scenes/game_scene.h"

namespace verdalis {

void registerGameScenes(Scenes& scenes) {
    // Placeholders until their controllers exist: the sign-in splash and the menu.
    scenes.registerScene("LoginSplash", [] {});
    scenes.registerScene("Menu", [] {});
    scenes.registerScene("GameScene", [] { buildGameScene(); });
}

}  // namespace verdalis
