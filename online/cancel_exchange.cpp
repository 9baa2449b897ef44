// The cancel exchange: both players agree to abandon the match. The proposer P sends 85; the responder R
// answers 86 (accepted or not); on an accepted answer P closes the match record, records its refund and
// confirms with 87, on which R records its own. Each end runs once (`aceptacionRecibida`): a repeated 86 or
// 87 changes nothing. The coins themselves come back when the menu opens with `partidaCancelada` set.
#include "engine/log.h"
#include "match/game_manager.h"
#include "online/photon_chat_listener2.h"
#include "online/play_fab_manager.h"
#include "online/waits.h"
#include "records/game.h"
#include "records/rest_client_firebase.h"

namespace verdalis {
namespace {

void notice(const std::string& text) {
    if (PhotonChatListener2* dialog = PhotonChatListener2::current()) dialog->showResquestDialog(text);
}

}  // namespace

bool PlayFabManager::raiseOrReportLoss(MatchEvent event, const protocol::Value& payload) {
    if (raiseMatchEventRetryOnce(event, payload)) return true;
    Log::info("ERROR ::> The event " + std::to_string(matchEventCode(event)) +
              " could not be sent; treating it as a lost connection");
    openConnectionLostDialog("the event " + std::to_string(matchEventCode(event)) + " was refused");
    return false;
}

void PlayFabManager::proposeCancel() {
    if (gm().offlineMode) return;
    aceptacionRecibida = false;
    raiseOrReportLoss(MatchEvent::CancelRequest, protocol::Value(true));
}

void PlayFabManager::answerCancel(bool accepted) {
    auto& g = gm();
    if (g.offlineMode) return;
    if (accepted) {
        aceptacionRecibida = false;
        g.partidaCancelada = true;
    }
    if (!raiseOrReportLoss(MatchEvent::CancelAnswer, protocol::Value(accepted))) {
        // The proposer never heard the answer: the match is not cancelled.
        if (accepted) g.partidaCancelada = false;
        return;
    }
    if (accepted) startRoutine(awaitCancelConfirmation());
}

Routine PlayFabManager::awaitCancelConfirmation() {
    auto& g = gm();
    auto deadline = session::deadlineIn(session::kAnswerLimit);
    while (!aceptacionRecibida && !session::passed(deadline)) co_await seconds(session::kPollSeconds);
    if (aceptacionRecibida || !g.partidaCancelada) co_return;
    Log::info("ERROR ::> The confirmation of the cancel (event 87) did not come; reading the match record");
    g.FinishGame = false;
    if (firebase) {
        firebase->startRoutine(firebase->FinishGame(g.RoomId));
        while (g.sleepRequestGet) co_await seconds(session::kPollSeconds);
    }
    if (aceptacionRecibida) co_return;  // it came meanwhile
    std::shared_ptr<Game> record = game();
    if (g.FinishGame && record && record->Id_Juego == g.RoomId && record->Apuesta == 0) {
        g.FinishGame = false;
        aceptacionRecibida = true;
        finishCancel("Timeout 87");
        co_return;
    }
    g.FinishGame = false;
    g.partidaCancelada = false;
    notice(" no confirmó la cancelación");
}

void PlayFabManager::finishCancel(const std::string& timeoutLine) {
    recordCancelRefund();
    leaveMatchRoom(timeoutLine);
    startRoutine(irAlMenu());
}

void PlayFabManager::recordCancelRefund() {
    auto& g = gm();
    registrarMovimiento("DEVOLUCION", "Devolución por cancelación de la partida " + g.RoomId, g.payoutCoins,
                        "admin", PlayFabId);
    registrarActividad("El jugador: " + g.nameMy + " y el jugador:" + g.nameOpponent +
                           " acordaron cancelar la partida " + g.RoomId,
                       PlayFabId);
    g.partidaCancelada = true;
}

void PlayFabManager::onCancelEvent(MatchEvent event, const protocol::Value& payload) {
    auto& g = gm();
    // Every payload of the exchange is one bool; anything else is not from a device of this game.
    const bool* value = payload.get<bool>();
    if (!value) {
        Log::info("ERROR ::> The cancel event " + std::to_string(matchEventCode(event)) +
                  " came without its true or false; ignored");
        return;
    }
    switch (event) {
        case MatchEvent::CancelRequest: {
            aceptacionRecibida = false;
            Log::info("LLEGO LLAMADO A CANCELAR JUEGO");
            if (PhotonChatListener2* dialog = PhotonChatListener2::current())
                dialog->showCancelarDialog(g.nameOpponent, playFabIdOponente, g.RoomId);
            break;
        }
        case MatchEvent::CancelAnswer: {
            if (aceptacionRecibida) return;
            if (!*value) {
                Log::info("RECHAZO CANCELAR EL JUEGO");
                notice(" rechazo cancelar partida");
                return;
            }
            aceptacionRecibida = true;
            Log::info("ACEPTARON CANCELAR EL JUEGO");
            notice(" aceptado cancelar partida");
            // Only the record of this match is closed: one left from an earlier match, or none (the joining
            // device may never have read it), is not rewritten.
            if (std::shared_ptr<Game> record = game(); record && record->Id_Juego == g.RoomId) {
                record->Estado = GameState::Cerrado;
                record->PlayerOpponnet =
                    record->PlayerOwner == playFabIdOponente ? PlayFabId : playFabIdOponente;
                record->Apuesta = 0;
                registrarPartida(record);
            } else {
                Log::info("ERROR ::> The record of the match " + g.RoomId +
                          " is not held; it stays as it is");
            }
            registrarMovimiento("PARTIDA", "Se ha cerrado la partida por Cancelacion" + g.RoomId, 0,
                                PlayFabId, playFabIdOponente);
            raiseOrReportLoss(MatchEvent::CancelConfirmed, protocol::Value(true));
            finishCancel("Timeout 86");
            break;
        }
        case MatchEvent::CancelConfirmed: {
            if (aceptacionRecibida || !*value) return;
            aceptacionRecibida = true;
            Log::info("FINALIZA EL CICLO DE CANCELAR EL JUEGO");
            finishCancel("Timeout 87");
            break;
        }
        default: break;
    }
}

}  // namespace verdalis
