#pragma once
// `ClubsMenu`: the menu's clubs screen. It lists the clubs ("nombres(area_operacion)"), marks the player's
// own ("unido") and joins another: the join is shown ("Unido") and the club becomes the match commission's
// club (`GameManager::club`) only once the player's record holds it; a club that cannot be read, or a write
// that fails, changes nothing and says so.

#include "engine/component.h"
#include "engine/object.h"
#include "engine/render/color.h"
#include "engine/routine.h"

#include <functional>
#include <string>
#include <vector>

namespace verdalis {

class Club;
class Clubs;
class GameObject;
class Image;
class InputField;
class ScrollList;
class Text;

// The per-entry part: the club's id and its status button.
class playFabClubScript : public Component {
public:
    std::string playfabID;
    Ref<Image> BtnIndicator;
    Ref<Text> statusIndicatorText;
};

class ClubsMenu : public Component {
public:
    Ref<GameObject> list;  // the entries' container (a ScrollList's content)
    Ref<ScrollList> scroll;
    Ref<GameObject> clubsMenu;
    Ref<GameObject> mainMenu;
    Ref<InputField> filterInputField;
    Ref<Text> notice;  // the screen's message line
    Color img1;        // the status button of the joined club
    Color img2;        // ... of a club not joined
    std::vector<Ref<GameObject>> clubsObjects;
    // Makes an entry ("ClubName", "InviteFriendButton", "DeleteFriend", a playFabClubScript) in `parent`;
    // `n` is its place in clubsObjects, which its join button answers the driver by.
    std::function<GameObject&(GameObject& parent, long n)> makeEntry;

    static ClubsMenu* current();
    void awake() override;
    void onDestroy() override;

    // Reads the clubs and opens the screen (the menu's clubs button).
    Routine GetPlayfabClubs();
    void addClubs(const Clubs& clubs);
    // The join button of club `clubId`.
    void unirAClub(const std::string& clubId);
    // The entries of `clubId` show "Unido".
    void updateStatus(const std::string& clubId);
    void hideClubs();
    bool joining() const { return joining_; }

private:
    Routine join(std::string clubId);
    void say(const std::string& text);
    bool joining_ = false;
    RoutineHandle routine_;
};

}  // namespace verdalis
