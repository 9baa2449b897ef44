#pragma once
// What the table's controllers ask of the online session while a match is played: the stake, the game
// record, the movement log and the room connection. The session manager (which owns the coin ledger and the
// room client) implements it and names itself here while it lives; offline, or with nobody signed in, there
// is none (null) and the table asks nothing. Main thread only.

#include <cstdint>
#include <string>

namespace verdalis {

class MatchSession {
public:
    virtual ~MatchSession() = default;

    // Takes `price` coins from the player's record (the stake at match start). removingCoins() is true until
    // it has finished; its outcome is then in GameManager::managerUpdatePay.
    virtual void removeCoinsRequest(std::int64_t price) = 0;
    virtual bool removingCoins() const = 0;
    // The last stake was refused because the stored balance does not cover it (nothing was taken): asking
    // again cannot succeed, so the table should leave the match rather than retry.
    virtual bool stakeRefused() const { return false; }
    // Starts the write of a movement document (kind, description, amount, people id, origin id); false when
    // it could not start.
    virtual bool registrarMovimiento(const std::string& tipo, const std::string& descripcion,
                                     std::int64_t monto, const std::string& people_id,
                                     const std::string& origin_id) = 0;
    virtual bool registrarActividad(const std::string& descripcion, const std::string& people_id) = 0;
    // Marks the match's game record as played by both (room owner only) once it has been read.
    virtual void GameUpdateRegister() = 0;
    // The app came back from the background during a match: leaves for the first scene when the game was
    // closed meanwhile, else tells the opponent (event 153).
    virtual void FinalizoPartida() = 0;
    // Back to the first scene without signing the player out (the app resumed without its connection).
    virtual void returnToFirstScene() = 0;
    // The room service connection is up (authenticated).
    virtual bool roomConnected() const = 0;
    // The player's own id and the opponent's.
    virtual std::string playerId() const = 0;
    virtual std::string opponentId() const = 0;
    // A raise that changes the frame on the other device was refused twice (match/match_events.h): the
    // devices no longer agree, which is handled as a lost connection.
    virtual void matchEventRefused(std::uint8_t /*code*/) {}
    // The frame was won because the opponent stayed away: this device leaves the match's room.
    virtual void leaveMatchRoom() {}
    // The stake could not be taken because the balance does not cover it: leaves the match for the menu,
    // which says so.
    virtual void leaveUnpaidMatch() {}
};

void setMatchSession(MatchSession* session);
MatchSession* matchSession();

}  // namespace verdalis
