#pragma once
// The record slots that the database client's reads fill: the signed-in player (`jugador`), the opponent
// (`Oponente`), the match (`game`), a club (`club`), the club list (`listaClubes`) and the club reads' busy
// flag (`terminoGetClubs`). The session manager (PlayFabManager) carries these; it hands the same object to
// RestClientFirebase (RestClientFirebase::records), which writes it from completions on the main thread.
// Held by shared_ptr so completions that arrive after a sign-out still have somewhere to write.

#include "records/club.h"
#include "records/game.h"
#include "records/jugador.h"

#include <atomic>
#include <memory>

namespace verdalis {

struct PlayFabRecords {
    std::shared_ptr<Jugador> jugador;
    std::shared_ptr<Jugador> Oponente;
    std::shared_ptr<Game> game;
    std::shared_ptr<Club> club;
    std::shared_ptr<Clubs> listaClubes;
    std::atomic<bool> terminoGetClubs{false};
};

}  // namespace verdalis
