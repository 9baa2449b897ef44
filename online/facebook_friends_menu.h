#pragma once
// `FacebookFriendsMenu`: the menu's friends screen. Game friends come from the database ("gamefriends" of the
// player): a pending request (state 1) offers only "accept", a friend (state 2) "challenge" and "remove";
// the presence the chat reports is shown per entry ("Conectado" green, "Desconectado" red). The screen is
// filled afresh each time it opens and emptied when it closes, and the followed presence is renewed then.
// The entries are made by the scene (`makeEntry`), which names their children as the controller expects.

#include "engine/component.h"
#include "engine/object.h"
#include "engine/routine.h"

#include <functional>
#include <string>
#include <vector>

namespace verdalis {

class GameObject;
class Image;
class InputField;
class ScrollList;
class Text;

// The per-entry part: whose entry it is and where its presence shows.
class PlayFabFriendScript : public Component {
public:
    std::string playfabID;
    Ref<Image> statusIndicator;
    Ref<Text> statusIndicatorText;
};

// The label of the reward for inviting a friend, written when its screen starts.
class InviteRewardTextScript : public Component {
public:
    Ref<Text> text;
    void start() override;
    static std::string label();  // "Invite Friend", a line break, "and get N coins"
};

class FacebookFriendsMenu : public Component {
public:
    Ref<GameObject> listFriends;  // the entries' container (a ScrollList's content)
    Ref<ScrollList> list;
    Ref<GameObject> friendsMenu;
    Ref<GameObject> mainMenu;
    Ref<InputField> filterInputField;
    Ref<GameObject> confirmDialog;
    Ref<Text> confirmDialogText;
    Ref<GameObject> confirmDialogButton;
    std::vector<Ref<GameObject>> friendsObjects;
    // Makes an entry in `parent`: a game friend's ("FriendName", "AceptFriendButton", "InviteGameButton",
    // "GiftFriend") or a Facebook friend's ("FriendName", "InviteFriendButton"), each with a
    // PlayFabFriendScript; `n` is its place in friendsObjects, which its buttons answer the driver by.
    std::function<GameObject&(GameObject& parent, bool gameFriend, long n)> makeEntry;

    static FacebookFriendsMenu* current();
    void awake() override;
    void onDestroy() override;

    // Reads the friends and opens the screen (the menu's friends button).
    Routine GetPlayfabFriends();
    void addPlayFabFriends(const std::vector<std::string>& ids, const std::vector<std::string>& names,
                           const std::vector<std::string>& urls, const std::vector<std::string>& states);
    void AddFacebookFriend(const std::vector<std::string>& ids, const std::vector<std::string>& names,
                           const std::vector<std::string>& urls);
    void updateFriendStatus(int status, const std::string& id);
    void showFriends();
    void hideFriends();
    void FilterFriends();
    void aceptedFriend(const std::string& id, const std::string& name, const std::string& url);
    void ChallengeFriend(const std::string& id);
    void RemoveFriend(const std::string& id, const std::string& name);
    // The confirmation dialog's button: the friendship is removed from both lists, then the screen reloads.
    void confirmRemove();
    void cancelRemove();

    // Opens the table selection for a challenge (set by the menu; logged when unset).
    std::function<void()> openChallengeTables;
    // The menu's message dialog with its busy indicators and no button, while an acceptance is stored;
    // `closeBusy` hides it and gives it back its default content (set by the menu).
    std::function<void(const std::string& text)> showBusy;
    std::function<void()> closeBusy;

    // Downloads a friend's picture into `picture` (online/picture_fetch.h bounds the address and the
    // answer); until it arrives, and when it cannot be had, the entry keeps its placeholder.
    Routine loadImage(std::string address, Ref<Image> picture);

private:
    void clearEntries();
    Routine reload();
    void startLoadImage(GameObject& entry, const std::string& address);
    std::string removing_;
    bool busy_ = false;  // the busy dialog of an acceptance is shown
    RoutineHandle loading_;
};

}  // namespace verdalis
