#pragma once
// What the room service tells the coin ledger about a match it relays: a game began between two players at
// a table, its frame ended with a winner, or both players agreed to cancel it. The ledger (coin_ledger.h)
// turns these into what the players' and the house's balances may then rise by.

#include <cstdint>
#include <string>
#include <vector>

namespace verdalis::server {

struct MatchNote {
    enum class Kind {
        began,      // the game's id was announced in the room (the match start or an accepted rematch)
        won,        // the frame ended: "winner" won it
        cancelled,  // a cancel was asked, accepted and confirmed
    };
    Kind kind = Kind::began;
    std::string game;                  // the game's id (its record's key under "Games")
    std::string room;                  // the room it is played in
    std::vector<std::string> players;  // the two players' user ids
    std::string winner;                // for `won`
    std::int64_t stake = 0;            // each player's stake, from the room's table and the catalogue
};

}  // namespace verdalis::server
