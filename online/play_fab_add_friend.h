#pragma once
// `PlayFabAddFriend`: the in-match menu, a panel opened from the match scene's menu button. From it the
// player proposes to cancel the match (the other device is asked, event 85) or gives the match up (event 3:
// the other player wins the frame, this device goes back to "Menu"). The friend button only says so in the
// log until friends can be added from the match.

#include "engine/component.h"
#include "engine/object.h"

namespace verdalis {

class GameObject;

class PlayFabAddFriend : public Component {
public:
    Ref<GameObject> menuObject;  // the menu panel

    void showMenu();
    void hideMenu();
    void AddFriend();
    void CancelarPartida();
    void LeaveGame();
    bool menuShown() const;
};

}  // namespace verdalis
