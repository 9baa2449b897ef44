/*
 * Answers the menu's questions from the price list and an ordered run of name checks, where the
 * first check that fails supplies the message.
 */
#include "menus/menu_rules.h"

#include "online/session_rules.h"

namespace verdalis::menu {

std::optional<std::string> nameProblem(std::string_view name, std::string_view reserved) {
    if (name.empty()) return std::string(kNameEmpty);
    if (!reserved.empty() && name == reserved) return std::string(kNameReserved);
    if (name.find(';') != std::string_view::npos) return std::string(kNameSemicolon);
    std::size_t length = session::utf16Length(name);
    if (length < kNameMin) return std::string(kNameTooShort);
    if (length > kNameMax) return std::string(kNameTooLong);
    return std::nullopt;
}

std::vector<catalogue::Table> tournamentTables() {
    const auto& all = catalogue::tables();
    // The half is rounded down, so of five tables the last three are returned, and of one table
    // that one.
    return {all.begin() + std::ptrdiff_t(all.size() / 2), all.end()};
}

catalogue::Table quickGameTable(int tableNumber) {
    const auto& all = catalogue::tables();
    for (const auto& t : all)
        if (t.number == tableNumber) return t;
    // An empty price list gives a default table, since front() needs an element.
    return all.empty() ? catalogue::Table{} : all.front();
}

}  // namespace verdalis::menu
