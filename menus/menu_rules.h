#pragma once
// The menu's plain rules, with no engine: which display names the name change takes, which tables the
// tournament page offers, and which table a quick game sits at.

#include "protocol/catalogue.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace verdalis::menu {

// A display name is 3 to 20 characters (counted as the sign-in's nickname is, in 16-bit units).
inline constexpr std::size_t kNameMin = 3, kNameMax = 20;

inline constexpr const char* kNameEmpty = "Escribe tu nuevo nombre";
inline constexpr const char* kNameTooShort = "El nombre debe tener al menos 3 caracteres";
inline constexpr const char* kNameTooLong = "El nombre puede tener como máximo 20 caracteres";
inline constexpr const char* kNameReserved = "Ese nombre no está permitido";
// A ";" would split the name in two inside a challenge message, whose fields are separated by ";".
inline constexpr const char* kNameSemicolon = "El nombre no puede llevar el carácter ;";
inline constexpr const char* kNameNotSaved = "No se pudo cambiar el nombre. Inténtalo de nuevo.";

// Why `name` cannot become the player's display name, or nothing when it can. `reserved` is the deployment's
// reserved text (refused when it is not empty); surrounding spaces count as written.
std::optional<std::string> nameProblem(std::string_view name, std::string_view reserved);

// The registration panel's refusals.
inline constexpr const char* kAcceptTerms = "Acepta Terminos y Condiciones";
inline constexpr const char* kFillEveryField = "Completa todos los campos";
inline constexpr const char* kRegistrationFailed = "Completa el registro";

// The tournament page's tables: the upper half of the price list, its highest stakes.
std::vector<catalogue::Table> tournamentTables();

// The table a quick game sits at: `tableNumber` when the price list holds it, else the first table.
catalogue::Table quickGameTable(int tableNumber);

}  // namespace verdalis::menu
