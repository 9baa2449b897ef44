#pragma once
// What the menu opens that other screens own. Each owner sets its entry when its screen is built into the
// "Menu" scene; an unset entry leaves its button inert (logged).

#include <functional>
#include <string>

namespace verdalis {

struct MenuLinks {
    std::function<void()> openCueShop, openChatShop;  // the cue shop and the chat shop
    std::function<void()> openFriends, openClubs;     // the friends list and the clubs
    // Sends a challenge to a friend: the message is the stake and the table, "fee;table".
    std::function<void(const std::string& friendId, const std::string& message)> challengeFriend;
};

// The menu scene's links: emptied each time the scene is built, before the screens set theirs.
MenuLinks& menuLinks();

}  // namespace verdalis
