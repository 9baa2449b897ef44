/*
 * Fills and runs a menu screen that lists friends and lets the player accept, challenge or remove
 * them. GetPlayfabFriends asks the database, polls shared flags in the game manager until the
 * answer or a deadline, and turns the rows into entries kept in friendsObjects. Accepting and
 * removing share one path: each sends its write and empties the list, and reload then waits for
 * the write before reading again. Reads append to friendsObjects, so it has to be emptied before
 * each of them. Pictures arrive later, through routines of their own.
 */
#include "online/facebook_friends_menu.h"

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/render/pictures/catalog.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/scroll_list.h"
#include "engine/ui/text.h"
#include "match/game_manager.h"
#include "match/static_strings.h"
#include "online/auth_controller.h"
#include "online/invitation_rules.h"
#include "online/picture_fetch.h"
#include "online/play_fab_manager.h"
#include "online/waits.h"
#include "records/friends.h"
#include "records/rest_client_firebase.h"

#include <algorithm>
#include <cctype>

namespace verdalis {
namespace {

Ref<FacebookFriendsMenu>& instance() {
    static Ref<FacebookFriendsMenu> current;
    return current;
}

template <class T>
T* childOf(GameObject& entry, const char* name) {
    Transform* t = entry.transform().find(name);
    return t ? t->gameObject().getComponent<T>() : nullptr;
}

void showChild(GameObject& entry, const char* name, bool shown) {
    if (Transform* t = entry.transform().find(name)) t->gameObject().setActive(shown);
}

// Replaces the button's action (never adds to it).
void bind(GameObject& entry, const char* name, std::function<void()> call) {
    if (Button* b = childOf<Button>(entry, name)) {
        b->onClick.removeAllListeners();
        b->onClick.addListener(std::move(call));
    }
}

std::string lower(std::string text) {
    // The lambda takes an unsigned char because std::tolower is undefined for most negative
    // values, which a plain char holding a byte above 127 can have.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string shownName(GameObject& entry) {
    Text* name = childOf<Text>(entry, "FriendName");
    return name ? name->text : "";
}

}  // namespace

FacebookFriendsMenu* FacebookFriendsMenu::current() { return instance().get(); }

void FacebookFriendsMenu::awake() {
    instance().reset(this);
    gm().facebookFriendsMenu.reset(this);
}

void FacebookFriendsMenu::onDestroy() {
    // A newer screen may have registered itself before this one is destroyed; the test keeps its
    // registration from being wiped.
    if (instance().get() == this) instance().reset();
}

// Fills the screen from up to two sources, one after the other: the database, then Facebook. Each
// wait has its own deadline, so a lost answer delays the screen but cannot hold the routine for
// good. Entries already present are not removed here; hideFriends and reload do that.
Routine FacebookFriendsMenu::GetPlayfabFriends() {
    auto& g = gm();
    Log::info("IND");
    PlayFabManager* session = g.playfabManager.get();
    RestClientFirebase* firebase = session ? session->firebase.get() : nullptr;
    if (friendsMenu) friendsMenu->setActive(true);
    g.Friends.clear();
    if (firebase) {
        firebase->GetAllFreinds(session->PlayFabId);
        auto deadline = session::deadlineIn(session::kAnswerLimit);
        while (g.sleepRequestUpdate && !session::passed(deadline)) co_await seconds(session::kPollSeconds);
    }
    // ResponseRequest decides whether the rows are used. Without it the game friends are left out,
    // and the routine still goes on to Facebook and opens the screen.
    if (firebase && g.ResponseRequest) {
        Log::info("DataManager: Read scores");
        std::vector<std::string> ids, names, urls, states;
        for (const auto& entry : g.Friends) {
            // A row with any other number of fields is dropped whole, which keeps the four lists
            // parallel: index i means the same friend in each.
            if (entry.size() != 4) continue;
            Log::info("Result Friend ID: " + entry[0]);
            ids.push_back(entry[0]);
            names.push_back(entry[1]);
            urls.push_back(entry[2]);
            states.push_back(entry[3]);
        }
        // Presence is followed for the friends (state 2); the chat service refuses anyone else.
        std::vector<std::string> followed;
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (states[i] == "2") followed.push_back(ids[i]);
        // This replaces the previous list instead of adding to it. With states 2, 1, 2 the first
        // and third ids are kept.
        g.friendsIDForStatus = followed;
        if (session->chatClient) session->chatClient->setFriends(followed);
        addPlayFabFriends(ids, names, urls, states);
    } else {
        Log::info("buscar friends " + std::to_string(g.LoggedType));
    }
    AuthController* auth = g.authController.get();
    if (g.LoggedType == StaticStrings::FB && auth && auth->hasFacebookToken()) {
        SocialFriendsOutcomePtr social = auth->getFacebookInvitableFriends();
        auto deadline = session::deadlineIn(session::kAnswerLimit);
        while (!social->done && !session::passed(deadline)) co_await seconds(session::kPollSeconds);
        if (social->ok) AddFacebookFriend(social->ids, social->names, social->pictures);
    }
    showFriends();
    Log::info("Friends shown: " + std::to_string(friendsObjects.size()));
}

std::string InviteRewardTextScript::label() {
    return "Invite Friend\nand get " + std::to_string(StaticStrings::rewardCoinsForFriendInvite) + " coins";
}

void InviteRewardTextScript::start() {
    if (text) text->setText(label());
}

// Makes one entry per index present in both ids and names: three ids with two names give two
// entries. A missing url counts as no picture, and a missing state as not pending.
void FacebookFriendsMenu::addPlayFabFriends(const std::vector<std::string>& ids,
                                            const std::vector<std::string>& names,
                                            const std::vector<std::string>& urls,
                                            const std::vector<std::string>& states) {
    if (!makeEntry || !listFriends) return;
    // The buttons keep a Ref rather than the bare pointer, and test it on each press, because a
    // press may come after this component is gone.
    Ref<FacebookFriendsMenu> self(this);
    for (std::size_t i = 0; i < ids.size() && i < names.size(); ++i) {
        // The third argument is the index the entry will have in friendsObjects, since the size is
        // read before the push_back below: with four entries present the new one gets 4.
        GameObject& entry = makeEntry(*listFriends, true, long(friendsObjects.size()));
        if (Text* name = childOf<Text>(entry, "FriendName")) name->setText(names[i]);
        auto* script = entry.getComponent<PlayFabFriendScript>();
        if (script) script->playfabID = ids[i];
        const std::string id = ids[i], name = names[i], url = i < urls.size() ? urls[i] : "";
        // State 1 alone counts as pending; any other text, or none, gives the friend's buttons.
        const bool pending = i < states.size() && states[i] == "1";
        showChild(entry, "InviteGameButton", !pending);
        showChild(entry, "GiftFriend", !pending);
        showChild(entry, "AceptFriendButton", pending);
        // Presence is followed for friends only.
        showChild(entry, "StatusIndicator", !pending);
        showChild(entry, "StatusText", !pending);
        if (pending) {
            bind(entry, "AceptFriendButton", [self, id, name, url] {
                if (self) self->aceptedFriend(id, name, url);
            });
        } else {
            bind(entry, "InviteGameButton", [self, id] {
                if (self) self->ChallengeFriend(id);
            });
            bind(entry, "GiftFriend", [self, id, name] {
                if (self) self->RemoveFriend(id, name);
            });
        }
        // Presence already reported for this friend shows at once.
        for (const auto& pair : gm().friendsStatuses)
            if (pair.size() == 2 && pair[0] == id && !pending)
                updateFriendStatus(std::atoi(pair[1].c_str()), id);
        startLoadImage(entry, url);
        // A friend without a name is hidden but still recorded, so the indices given to later
        // entries stay right and clearEntries removes it too.
        if (name.empty()) entry.setActive(false);
        friendsObjects.push_back(Ref<GameObject>(&entry));
        // A friend not reported yet is not connected as far as this device knows.
        if (!pending && script && script->statusIndicatorText && script->statusIndicatorText->text.empty())
            updateFriendStatus(invitation::kOffline, id);
    }
}

// Appends after the game friends, so with five of those the first entry here gets index 5. The
// invite button runs the same aceptedFriend as a pending request, which stores both sides as
// accepted.
void FacebookFriendsMenu::AddFacebookFriend(const std::vector<std::string>& ids,
                                            const std::vector<std::string>& names,
                                            const std::vector<std::string>& urls) {
    if (!makeEntry || !listFriends) return;
    Ref<FacebookFriendsMenu> self(this);
    for (std::size_t i = 0; i < ids.size() && i < names.size(); ++i) {
        GameObject& entry = makeEntry(*listFriends, false, long(friendsObjects.size()));
        if (Text* name = childOf<Text>(entry, "FriendName")) name->setText(names[i]);
        if (auto* script = entry.getComponent<PlayFabFriendScript>()) script->playfabID = ids[i];
        const std::string id = ids[i], name = names[i], url = i < urls.size() ? urls[i] : "";
        bind(entry, "InviteFriendButton", [self, id, name, url] {
            if (self) self->aceptedFriend(id, name, url);
        });
        startLoadImage(entry, url);
        friendsObjects.push_back(Ref<GameObject>(&entry));
    }
    if (list) list->scrollToTop();
}

void FacebookFriendsMenu::startLoadImage(GameObject& entry, const std::string& address) {
    if (address.empty()) return;
    Image* avatar = childOf<Image>(entry, "FriendAvatar");
    if (!avatar) return;
    Log::info("Get Image Friend");
    startRoutine(loadImage(address, Ref<Image>(avatar)));
}

// The address is taken by value because the routine outlives the call that started it, and a
// reference could dangle after the first wait.
Routine FacebookFriendsMenu::loadImage(std::string address, Ref<Image> picture) {
    std::shared_ptr<session::PictureFetch> fetch = session::startPictureFetch(address);
    if (!fetch) {
        Log::info("ERROR ::> A friend's picture address is not an http(s) address");
        co_return;
    }
    while (!fetch->finished()) co_await seconds(session::kPollSeconds);
    std::string error;
    PicturePtr photo = fetch->picture("FriendAvatar", error);
    if (!photo) {
        Log::info("ERROR ::> A friend's picture: " + error);
        co_return;
    }
    // The entry may have gone with the screen meanwhile.
    if (!picture) co_return;
    picture->picture = pictures::roundPortrait(photo);
    picture->color = Color::white();
    Log::info("Friend picture shown: " + address);
}

// Codes other than offline and online are ignored, so an entry keeps its last label and colour.
// The loop goes on after a match, so a person listed twice is updated in both entries.
void FacebookFriendsMenu::updateFriendStatus(int status, const std::string& id) {
    if (status != invitation::kOffline && status != invitation::kOnline) return;
    for (const Ref<GameObject>& entry : friendsObjects) {
        if (!entry) continue;
        auto* script = entry->getComponent<PlayFabFriendScript>();
        if (!script || script->playfabID != id) continue;
        const bool online = status == invitation::kOnline;
        if (script->statusIndicatorText)
            script->statusIndicatorText->setText(online ? "Conectado" : "Desconectado");
        if (script->statusIndicator)
            script->statusIndicator->color = online ? Color::hex(0x2fb35a) : Color::hex(0xd23c3c);
    }
}

void FacebookFriendsMenu::showFriends() {
    if (friendsMenu) friendsMenu->setActive(true);
    if (mainMenu) mainMenu->setActive(false);
    if (list) list->scrollToTop();
}

void FacebookFriendsMenu::clearEntries() {
    for (const Ref<GameObject>& entry : friendsObjects)
        if (entry) GameObject::destroy(entry.get());
    friendsObjects.clear();
}

void FacebookFriendsMenu::hideFriends() {
    if (filterInputField) filterInputField->setText("");
    clearEntries();
    if (confirmDialog) confirmDialog->setActive(false);
    if (friendsMenu) friendsMenu->setActive(false);
    if (mainMenu) mainMenu->setActive(true);
    gm().Friends.clear();
}

// Matches the filter anywhere in the name, ignoring case: "AN" becomes "an" and is found in
// "diana" at position 2. An empty filter is found at position 0, so all named entries return while
// unnamed ones stay hidden.
void FacebookFriendsMenu::FilterFriends() {
    const std::string filter = lower(filterInputField ? filterInputField->text() : "");
    for (const Ref<GameObject>& entry : friendsObjects) {
        if (!entry) continue;
        const std::string name = shownName(*entry);
        entry->setActive(!name.empty() && lower(name).find(filter) != std::string::npos);
    }
    if (list) list->scrollToTop();
}

// Stores an acceptance for both players and reloads the list. Without a session or database it
// returns before touching the screen.
void FacebookFriendsMenu::aceptedFriend(const std::string& id, const std::string& name,
                                        const std::string& url) {
    Log::info("Accept friend " + id);
    auto& g = gm();
    PlayFabManager* session = g.playfabManager.get();
    RestClientFirebase* firebase = session ? session->firebase.get() : nullptr;
    if (!firebase) return;
    clearEntries();
    Friends own{session->PlayFabId, g.nameMy, g.avatarMyUrl, stateReq::acepted};
    Friends other{id, name, url, stateReq::acepted};
    // Tells reload to close the busy dialog; a removal leaves the flag false and shows no such
    // dialog.
    busy_ = true;
    if (showBusy) showBusy("Actualizando Amigos!");
    Log::info("Busy dialog: Actualizando Amigos!");
    firebase->acceptFriendRequest(own, other);
    loading_ = startRoutine(reload());
}

Routine FacebookFriendsMenu::reload() {
    // The write (acceptance or removal) first, so the list read after it shows it.
    auto deadline = session::deadlineIn(session::kAnswerLimit);
    // Either flag keeps the loop waiting. After the deadline the list is read anyway, so the busy
    // dialog is not left open.
    while ((gm().sleepRequestCreate || gm().sleepRequestUpdate) && !session::passed(deadline))
        co_await seconds(session::kPollSeconds);
    if (busy_ && closeBusy) closeBusy();
    busy_ = false;
    // GetPlayfabFriends appends, so entries added while this routine waited would otherwise be
    // listed twice.
    clearEntries();
    co_await GetPlayfabFriends();
}

// The challenge is noted in the game manager before the table selection opens, so that what opens
// can already read whom it is for.
void FacebookFriendsMenu::ChallengeFriend(const std::string& id) {
    hideFriends();
    gm().inviteFriendActivated = true;
    gm().challengedFriendID = id;
    if (openChallengeTables)
        openChallengeTables();
    else
        Log::info("ChallengeFriend: no table selection to open");
}

// Removes nothing yet: the id waits in removing_ until confirmRemove uses it or cancelRemove drops
// it.
void FacebookFriendsMenu::RemoveFriend(const std::string& id, const std::string& name) {
    Log::info("click");
    removing_ = id;
    if (confirmDialogText) confirmDialogText->setText("Remove " + name + " from your friends?");
    if (confirmDialog) confirmDialog->setActive(true);
}

void FacebookFriendsMenu::confirmRemove() {
    Log::info("REMOVE CLICK");
    PlayFabManager* session = gm().playfabManager.get();
    RestClientFirebase* firebase = session ? session->firebase.get() : nullptr;
    if (confirmDialog) confirmDialog->setActive(false);
    // An empty id means nothing awaits confirmation, so a second press after the id was cleared
    // below sends no second removal.
    if (!firebase || removing_.empty()) return;
    firebase->removeFriend(session->PlayFabId, removing_);
    removing_.clear();
    clearEntries();
    loading_ = startRoutine(reload());
}

void FacebookFriendsMenu::cancelRemove() {
    removing_.clear();
    if (confirmDialog) confirmDialog->setActive(false);
}

}  // namespace verdalis
