#pragma once
// The connection-lost dialog and its controller, made once with the other objects that survive scene loads:
// a canvas above every screen with a dimmed backdrop (so nothing behind takes presses while it shows), a
// panel with the state line and two windows: "reconnect or close" (`reconectarAplicacion`, `closeApp`) and
// "connecting".

namespace verdalis {

class ConnectionLostController;

ConnectionLostController& buildConnectionLostDialog();

}  // namespace verdalis
