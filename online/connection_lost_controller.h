#pragma once
// `ConnectionLostController`: the dialog that lives across scenes and brings a device back after it lost its
// connection. It notices the loss every frame (the device reports no internet) or hears it from the session
// manager (the room service timed out in the match), freezes the match's clock and shows the dialog while
// the connection is checked; once the room service's master server answers again its two buttons become
// usable: reconnect (rejoin the match's room within the player time-to-live and tell the other device, event
// 152) or close (back to the first scene, the session kept).
//
// Nothing here retries at once or for ever: the room service is asked to connect again at most at the
// session manager's backed-off pace, a refused rejoin is tried again after a growing pause on the steady
// clock, and after kMaxRejoinAttempts the device leaves the match for "Menu", which says why.

#include "engine/component.h"
#include "engine/object.h"
#include "engine/routine.h"
#include "services/room/room_listener.h"

#include <chrono>
#include <string>

namespace verdalis {

class Button;
class GameObject;
class PlayFabManager;
class Text;

namespace session {
// The pause before the next attempt after `failures` failed ones (1 s, doubling, at most 30 s).
std::chrono::milliseconds reconnectDelay(int failures);
}  // namespace session

class ConnectionLostController : public Component, public services::RoomListener {
public:
    // Rejoin attempts (each starting with the game check) before the device gives the match up.
    static constexpr int kMaxRejoinAttempts = 5;
    // Seconds between the room accepting the rejoin and raising 152.
    static constexpr float kSettleAfterRejoinSeconds = 1.0f;
    // Connects to the room service that fail before the checking dialog offers its buttons anyway.
    static constexpr int kMaxChecks = 6;

    static constexpr const char* kChecking = "verificando la conexión a internet...";
    static constexpr const char* kConnected = "Conectado !Vamos a Jugar¡";
    static constexpr const char* kNoServer = "No se pudo conectar con el servidor";
    static constexpr const char* kGaveUp = "No se pudo volver a la partida";

    Ref<GameObject> canvas;           // the dialog (a root of its own, kept across scenes)
    Ref<GameObject> WindowReconnect;  // offers to reconnect or close
    Ref<GameObject> WindowConnect;    // "connecting"
    Ref<Button> BtnReconect;
    Ref<Button> BtnClosed;
    Ref<Text> textConnect;
    // The internet was reachable when the player asked to reconnect.
    bool OnConnect = false;
    // The loss has been noticed and the dialog is up.
    bool SinConexion = false;

    void awake() override;
    void update() override;
    void onDestroy() override;

    void showDialog();
    void Ocultar();
    void reconectarAplicacion();
    void closeApp();
    // Destroys the controller and its dialog at once (the player switches account).
    void destroy();
    // The room service's own report of a loss (a time-out or failed connect in the match).
    void connectionLost();
    // The room service reached its master server: the buttons become usable.
    void masterReached();

    Routine LoadingConnect();
    Routine CheckRejoin();
    Routine sendEventReconect();

    // The room to rejoin for the match `roomId`: a rematch ("REVANCHA_PARTIDA" in it) was played in the
    // room of the first match, the second and third parts of its id split at "-".
    static std::string rejoinRoomName(const std::string& roomId);

    // ---- RoomListener: the rejoin's outcome ----
    void onJoinedRoom() override;
    void onJoinRoomFailed(int code, const std::string& message) override;
    void onDisconnected(const std::string& cause) override;

private:
    enum class Rejoin { None, Waiting, Joined, Refused };

    // Noticing the loss: the dialog, the frozen clock, the room service let go of.
    void noticeLoss(bool disconnect);
    void setButtonsUsable(bool usable);
    void setText(const std::string& text);
    // Keeps asking the room service to connect (at its backed-off pace) while the dialog checks.
    Routine checkConnection();
    // The game was found closed while this device was away: leave it for "Menu".
    void leaveClosedGame();
    // The rejoin could not be made: leave the match for "Menu" and say so there.
    Routine giveUp();
    // A match of two devices is in progress on this one.
    static bool matchInProgress();
    // The start of rejoin attempt `attempt_`: after a failed one a pause that grows with each failure, then
    // the check whether the game was closed meanwhile and `settleSeconds_` more. A closed game is left for
    // "Menu" (`gameClosed_`).
    Routine startAttempt();

    PlayFabManager* session() const;
    void listen(bool on);

    Rejoin rejoin_ = Rejoin::None;
    bool listening_ = false;
    bool buttonsUsable_ = false;
    RoutineHandle checking_;
    int attempt_ = 0;
    float settleSeconds_ = 0;
    bool gameClosed_ = false;
};

}  // namespace verdalis
