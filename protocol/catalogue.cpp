#include "protocol/catalogue.h"

namespace verdalis::catalogue {

const std::vector<Table>& tables() {
    // A ladder that roughly doubles or more each step, so a player who wins a few frames can move up.
    static const std::vector<Table>* list = new std::vector<Table>{
        {0, 100}, {1, 500}, {2, 1000}, {3, 2500}, {4, 5000}, {5, 10000}, {6, 50000}, {7, 100000},
    };
    return *list;
}

std::optional<std::int64_t> stakeOfTable(int number) {
    for (const Table& t : tables()) {
        if (t.number == number) return t.stake;
    }
    return std::nullopt;
}

}  // namespace verdalis::catalogue
