#include "scenes/start_screens.h"

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/render/pictures/catalog.h"
#include "engine/ui/ui_factory.h"
#include "match/game_manager.h"

namespace verdalis {

void openOfflineMatch() {
    GameManager& gm = GameManager::Instance();
    gm.tableNumber = 0;
    gm.offlineMode = true;
    gm.roomOwner = true;
    Engine::current()->scenes().loadScene("GameScene");
}

void buildStartScreen(const char* subtitle) {
    GameObject& canvas = ui::canvas("StartCanvas");
    ui::image(canvas, "Backdrop", {{0, 0}, {4000, 4000}}, pictures::white(), Color::hex(0x0d1b2a));
    ui::text(canvas, "Title", {{0, -120}, {900, 90}}, "Verdalis Billar", 64, Color::white()).bold = true;
    ui::text(canvas, "Subtitle", {{0, -50}, {900, 40}}, subtitle, 26, Color::hex(0x9fb3c8));
    Button& play = ui::button(canvas, kOfflinePlayButton, {{0, 60}, {420, 84}}, "Jugar sin conexión",
                              Color::hex(0x2e7d32), Color::white(), 34);
    play.operation = kOfflinePlayOperation;
    play.onClick.addListener([] { openOfflineMatch(); });
}

}  // namespace verdalis
