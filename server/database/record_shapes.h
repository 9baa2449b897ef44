#pragma once
// The shapes of the records the game decodes, as the server enforces them on every write: a write is refused
// when the record it leaves behind would no longer decode in the game (a member of the wrong type, an integer
// outside the 32 bits the game reads, a state outside its enumeration, a friend entry without its `state`).
// The table mirrors the records' readers (records/*.cpp); tests/server checks that what the game writes
// passes and what its readers refuse is refused.

#include "server/storage/storage.h"

#include <nlohmann/json.hpp>

#include <string>

namespace verdalis::server {

// Checks the records touched by writing `next` (already normalised; null removes) at `path`, reading the
// rest of a record from `tx` when only a part of it is written. Answers the reason for refusing, or "".
std::string checkRecordShapes(const TreePath& path, const nlohmann::json& next, TreeTransaction& tx);

// A record as it stands after `part` is written at `relative` below it (null removes that part); members
// left empty are dropped as the database drops them.
nlohmann::json recordAfterWrite(nlohmann::json stored, const TreePath& relative, const nlohmann::json& part);

// The balances that never go below zero (a player's "coins", a club's "saldo", the admin totals "Sales" and
// "Profit"): answers why writing `next` at `path` is refused when it would take one below 0, or lower one
// already below 0; "" otherwise. Honest clients check the balance before they spend, so only a faulty or
// modified client meets this; the database answers it with 403.
std::string checkBalanceFloors(const TreePath& path, const nlohmann::json& next, TreeTransaction& tx);

}  // namespace verdalis::server
