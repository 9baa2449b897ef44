#pragma once
// `Game`, the match record under "Games"/Id_Juego, and its state `GameState` (stored as its integer).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace verdalis {

enum class GameState : std::int32_t { Creado = 0, Jugando = 1, Cerrado = 2 };

class Game {
public:
    std::string Id_Juego = "";
    GameState Estado = GameState::Creado;
    std::string PlayerOwner = "";
    std::string PlayerOpponnet = "Not Found";
    std::string WinnerPlayer = "";  // the winner's display name, "" while there is none
    std::int32_t Apuesta = 0;       // the pot: twice the table's stake
    std::int32_t PlayersCount = 0;
    std::string PayCount = "";
    std::string created = "";  // device local time, "yyyy-MM-dd HH:mm:ss"
};

nlohmann::ordered_json toJson(const Game& record);
// Nothing when not an object, a key of the wrong type, or an Estado outside 0..2.
std::optional<Game> gameFromJson(const nlohmann::json& json);

}  // namespace verdalis
