#pragma once
// The game's price list, which the game and the server read alike: the tables a player can sit at and the
// stake each one costs. The server checks coin changes against it, so the two must never disagree.

#include <cstdint>
#include <optional>
#include <vector>

namespace verdalis::catalogue {

struct Table {
    int number = 0;          // the table number the room's "tbl" property carries
    std::int64_t stake = 0;  // coins each player stakes
};

// Every table, by number from 0 upwards.
const std::vector<Table>& tables();
// The stake of table `number`; nothing for a number the list does not hold.
std::optional<std::int64_t> stakeOfTable(int number);

}  // namespace verdalis::catalogue
