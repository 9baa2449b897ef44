#pragma once
// Clubs the operator creates: a record under "clubs"/ID with the game's shape ("clubId", "nombres",
// "area_operacion", "comision" in whole percent of the house's commission, "saldo" and "ganancias" starting
// at 0). No client may create or rename a club (the database's rules let the game only raise a club's saldo
// and ganancias), so this is the one way a club comes to exist. An existing club is never overwritten: its
// balances are the club's money.
//
// Like the coin grant, the same code serves a running server (the route below, loopback and the operator's
// secret only, so the players' listeners see the new club) and the command line when no server runs.
//
// Route (server side): POST /operator/clubs/create {"id", "name", "area", "commission"} with
// "Authorization: Bearer <secret>", answered {"outcome": "created" | "exists" | "badArguments", "message"}.

#include "server/database/realtime_database.h"
#include "server/net/http_server.h"

#include <cstdint>
#include <string>

namespace verdalis::server {

struct ClubSpec {
    std::string id;
    std::string name;  // "nombres"
    std::string area;  // "area_operacion"
    std::int64_t commission = 0;
};

struct ClubOutcome {
    enum class Status { created, exists, badArguments };
    Status status = Status::created;
    std::string message;
};

// Checks a club's details (a database key of at most 64 bytes without control characters or . $ # [ ] /, a
// name and an area of 1 to 128 bytes, a commission of 0 to 100) and creates the club in one transaction.
ClubOutcome createClub(RealtimeDatabase& database, const ClubSpec& spec);

void registerClubRoutes(HttpServer& server, RealtimeDatabase& database, std::string secret);

// The command line's side: asks the server on loopback `port` to create the club. `reached` is false when
// the request never went out (no server answering on the port: try again or write locally).
struct ClubCall {
    bool reached = false;
    bool answered = false;
    ClubOutcome outcome;
    std::string error;
};
ClubCall requestClub(std::uint16_t port, const std::string& secret, const ClubSpec& spec);

}  // namespace verdalis::server
