/*
 * Carries match events both ways between the controllers and the room client. An outgoing event
 * goes to the capture function when one is set, otherwise to the registered client, and a state
 * event refused twice is reported to the registered session. An incoming code is turned into an
 * event and handed to the registered receivers. The client, session, capture and receiver list are
 * process-wide slots without a lock, so every function here belongs on the main thread.
 */
#include "match/match_events.h"
#include "match/match_session.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/log.h"

#include "services/room/room_client.h"

namespace verdalis {
namespace {
services::RoomClient*& client() {
    static services::RoomClient* c = nullptr;
    return c;
}
// The list is allocated once and never freed, so a receiver destroyed during program exit can
// still unregister itself.
std::vector<MatchEventReceiver*>& receivers() {
    static std::vector<MatchEventReceiver*>* r = new std::vector<MatchEventReceiver*>();
    return *r;
}
}  // namespace

void addMatchEventReceiver(MatchEventReceiver* receiver) {
    if (receiver && !isMatchEventReceiver(receiver)) receivers().push_back(receiver);
}

void removeMatchEventReceiver(MatchEventReceiver* receiver) {
    auto& list = receivers();
    // The remaining receivers keep their order, and removing one that was never added changes
    // nothing.
    list.erase(std::remove(list.begin(), list.end(), receiver), list.end());
}

// Compares addresses only and never looks inside the receiver, so deliverMatchEvent may ask about
// a snapshot entry that has been destroyed, provided it unregistered first.
bool isMatchEventReceiver(const MatchEventReceiver* receiver) {
    const auto& list = receivers();
    return std::find(list.begin(), list.end(), receiver) != list.end();
}

void deliverMatchEvent(std::uint8_t code, const protocol::Value& payload) {
    std::optional<MatchEvent> event = matchEventFromCode(code);
    if (!event) return;
    // A copy, so that a receiver may (un)register during the delivery; each one is checked again before its
    // turn, so one removed meanwhile is never called.
    const std::vector<MatchEventReceiver*> snapshot = receivers();
    for (MatchEventReceiver* r : snapshot) {
        if (isMatchEventReceiver(r)) r->onMatchEvent(*event, payload);
    }
}

void setMatchRoomClient(services::RoomClient* c) { client() = c; }

namespace {
MatchSession*& sessionSlot() {
    static MatchSession* s = nullptr;
    return s;
}
}  // namespace
void setMatchSession(MatchSession* session) { sessionSlot() = session; }
MatchSession* matchSession() { return sessionSlot(); }
services::RoomClient* matchRoomClient() { return client(); }

// A new event must be listed here as well as in the enum: without its case it could still be
// raised, but deliverMatchEvent would drop it on arrival. Unassigned codes such as 2 or 23 reach
// the end and give nullopt.
std::optional<MatchEvent> matchEventFromCode(std::uint8_t code) {
    switch (static_cast<MatchEvent>(code)) {
        case MatchEvent::Strike:
        case MatchEvent::WatchdogPositions:
        case MatchEvent::PlayerLeft:
        case MatchEvent::ShotSnapshot:
        case MatchEvent::RestSnapshot:
        case MatchEvent::CueRotation:
        case MatchEvent::CuePull:
        case MatchEvent::TurnPassed:
        case MatchEvent::ReplayAtRest:
        case MatchEvent::SpinMarker:
        case MatchEvent::TurnKept:
        case MatchEvent::FoulText:
        case MatchEvent::HandPickedBeforeBreak:
        case MatchEvent::HandDragged:
        case MatchEvent::HandReleased:
        case MatchEvent::HandPickedAfterBreak:
        case MatchEvent::ShotVerdict:
        case MatchEvent::ShooterWon:
        case MatchEvent::ShooterLost:
        case MatchEvent::GroupsDecided:
        case MatchEvent::PocketCalled:
        case MatchEvent::FrameState:
        case MatchEvent::FriendRequest:
        case MatchEvent::CancelRequest:
        case MatchEvent::CancelAnswer:
        case MatchEvent::CancelConfirmed:
        case MatchEvent::WatchdogStop:
        case MatchEvent::PausedMatchmaking:
        case MatchEvent::ResumedMatchmaking:
        case MatchEvent::PausedInMatch:
        case MatchEvent::Reconnected:
        case MatchEvent::ResumedInMatch:
        case MatchEvent::ChatPhrase:
        case MatchEvent::LeftResultScene:
        case MatchEvent::Rematch:
        case MatchEvent::Rack:
        case MatchEvent::MatchStart: return static_cast<MatchEvent>(code);
    }
    return std::nullopt;
}

namespace {
MatchEventCapture& captureSlot() {
    static MatchEventCapture* c = new MatchEventCapture();
    return *c;
}
}  // namespace

void setMatchEventCapture(MatchEventCapture capture) { captureSlot() = std::move(capture); }

bool raiseMatchEvent(MatchEvent event, const protocol::Value& payload) {
    // An empty function tests false, which is how a cleared capture lets raises reach the client
    // again.
    if (const MatchEventCapture& capture = captureSlot()) return capture(event, payload);
    services::RoomClient* c = client();
    return c != nullptr && c->raise(matchEventCode(event), payload);
}

bool raiseMatchEventRetryOnce(MatchEvent event, const protocol::Value& payload) {
    // The second raise runs only when the first returned false, so an accepted event is not queued
    // twice.
    return raiseMatchEvent(event, payload) || raiseMatchEvent(event, payload);
}

bool raiseStateMatchEvent(MatchEvent event, const protocol::Value& payload) {
    if (raiseMatchEventRetryOnce(event, payload)) return true;
    Log::error("El evento " + std::to_string(matchEventCode(event)) +
               " no se pudo enviar: la partida ya no coincide con la del oponente");
    // Without a session the refusal is only logged; the caller still gets false.
    if (MatchSession* session = matchSession()) session->matchEventRefused(matchEventCode(event));
    return false;
}

void flushMatchEvents() {
    // Captured events never entered the client's queue, so there is nothing to push out.
    if (captureSlot()) return;
    if (services::RoomClient* c = client()) c->flush();
}

}  // namespace verdalis
