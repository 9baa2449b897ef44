#pragma once
// What the menu opens that other screens own. Each owner sets its entry when its screen is built into the
// "Menu" scene; an unset entry leaves its button inert (logged).

#include <functional>

namespace verdalis {

struct MenuLinks {
    std::function<void()> openCueShop, openChatShop;
    std::function<void()> openFriends, openClubs;
};
MenuLinks& menuLinks();

}  // namespace verdalis
