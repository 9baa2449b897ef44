/*
 * Builds the connection-lost dialog on a canvas of its own and wires it to a
 * ConnectionLostController. The visible parts are made first, then handed to the controller, and
 * only then do the buttons get their listeners and the controller its first call.
 */
#include "scenes/connection_lost_dialog.h"

#include "engine/game_object.h"
#include "online/connection_lost_controller.h"
#include "scenes/screen_style.h"

#include <map>

namespace verdalis {

using namespace screens;

ConnectionLostController& buildConnectionLostDialog() {
    // Above the sign-in, menu and match canvases.
    GameObject& root = ui::canvas("ConnectionLostCanvas", 100);
    GameObject::dontDestroyOnLoad(root);
    const Vec2 size{620, 330};
    Modal m = modal(root, "ConnectionLostDialog", size, "Sin conexión");
    // Leaving the dialog is what its two buttons are for.
    m.close->gameObject().setActive(false);
    UiRect::of(*m.root)->stretch = true;

    Text& state = ui::text(*m.panel, "textConnect", fromTop(0, 92, {size.x - 60, 70}),
                           ConnectionLostController::kChecking, 26, palette::kInk);
    state.bestFit = true;

    // Local to this function: bindOperation() wants a map, but afterwards the buttons are reached
    // through the controller.
    std::map<std::string, Ref<Button>> buttons;
    GameObject& reconnect = ui::group(*m.panel, "WindowReconnect", fromTop(0, 190, {size.x, 90}));
    Button& again = bindOperation(
        ui::button(reconnect, "BtnReconect", {{-140, 0}, {250, 64}}, "Reconectar", palette::kPrimary),
        "reconectarAplicacion", buttons);
    Button& close = bindOperation(
        ui::button(reconnect, "BtnClosed", {{140, 0}, {250, 64}}, "Salir", Color::hex(0x8a9aa3)), "closeApp",
        buttons);
    // Takes the same place as WindowReconnect, so only one of the two can sensibly be active at a
    // time.
    GameObject& connecting = ui::group(*m.panel, "WindowConnect", fromTop(0, 190, {size.x, 90}));
    ui::text(connecting, "ConnectingText", {{0, 0}, {size.x - 60, 60}}, "Conectando...", 28, palette::kInfo);

    // The controller sits on its own object outside the canvas, so switching the canvas off does
    // not switch the controller off.
    GameObject& holder = GameObject::create("ConnectionLostController");
    ConnectionLostController& controller = holder.addComponent<ConnectionLostController>();
    controller.canvas.reset(&root);
    controller.WindowReconnect.reset(&reconnect);
    controller.WindowConnect.reset(&connecting);
    controller.BtnReconect.reset(&again);
    controller.BtnClosed.reset(&close);
    controller.textConnect.reset(&state);
    // Both listeners test this Ref before calling, so a press without a controller is ignored.
    Ref<ConnectionLostController> owner(&controller);
    again.onClick.addListener([owner] {
        if (owner) owner->reconectarAplicacion();
    });
    close.onClick.addListener([owner] {
        if (owner) owner->closeApp();
    });
    // Called last, when the canvas, both windows, the buttons and the text have been handed over.
    controller.Ocultar();
    return controller;
}

}  // namespace verdalis
