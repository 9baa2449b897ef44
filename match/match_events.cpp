#include "match/match_events.h"

#include "services/room/room_client.h"

namespace verdalis {
namespace {
services::RoomClient*& client() {
    static services::RoomClient* c = nullptr;
    return c;
}
}  // namespace

void setMatchRoomClient(services::RoomClient* c) { client() = c; }
services::RoomClient* matchRoomClient() { return client(); }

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

bool raiseMatchEvent(MatchEvent event, const protocol::Value& payload) {
    services::RoomClient* c = client();
    return c != nullptr && c->raise(matchEventCode(event), payload);
}

bool raiseMatchEventRetryOnce(MatchEvent event, const protocol::Value& payload) {
    return raiseMatchEvent(event, payload) || raiseMatchEvent(event, payload);
}

}  // namespace verdalis
