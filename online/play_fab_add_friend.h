#pragma once
// `PlayFabAddFriend`: the in-match menu, a panel opened from the match scene's menu button. From it the
// player proposes to cancel the match (the other device is asked, event 85) or gives the match up (event 3:
// the other player wins the frame, this device goes back to "Menu"). The friend button stores a friend
// request in the opponent's list and, once it is stored, tells the opponent's device (event 84), which shows
// it in its `PhotonChatListener2`.

#include "engine/component.h"
#include "engine/object.h"
#include "engine/routine.h"

#include <memory>
#include <string>

namespace verdalis {

class GameObject;
struct RequestOutcome;

class PlayFabAddFriend : public Component {
public:
    // The menu panel; its animator's "ShowMenuAnimation" brings it in, "hideMenuAnimation" takes it away.
    Ref<GameObject> menuObject;

    void showMenu();
    void hideMenu();
    void AddFriend();
    void CancelarPartida();
    void LeaveGame();
    // Shown or on its way in; not once its way out has begun.
    bool menuShown() const;

private:
    Routine tellOpponent(std::shared_ptr<RequestOutcome> request, std::string room);
};

}  // namespace verdalis
