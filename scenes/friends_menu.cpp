/*
 * Builds the friends screen, the clubs screen and the challenge dialog, all hidden, and opens the
 * first two on request. Each is a modal on the menu canvas paired with a controller on a separate
 * object, which receives references to the parts it drives and a function that makes its list
 * entries. Two static Refs remember the friends and clubs controllers, so the open functions can
 * reach them without being passed anything. Building must come first; before that, opening only
 * writes to the log.
 */
#include "scenes/friends_menu.h"

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/render/pictures/catalog.h"
#include "engine/ui/animator.h"
#include "engine/ui/input_field.h"
#include "engine/ui/panel_motion.h"
#include "engine/ui/scroll_list.h"
#include "engine/ui/ui_factory.h"
#include "match/game_manager.h"
#include "online/clubs_menu.h"
#include "online/facebook_friends_menu.h"
#include "online/photon_chat_listener.h"
#include "scenes/screen_style.h"

#include <map>

namespace verdalis {

using namespace screens;

namespace {

// The lists are 860 wide, which leaves 20 on either side of the screen and of an 820-wide entry.
constexpr Vec2 kScreenSize{900, 620};
constexpr Vec2 kEntrySize{820, 78};

// Binds a button made inside a list entry to `operation`, with the entry's place as its argument.
Button& entryButton(GameObject& entry, const char* name, const char* label, const char* operation, float x,
                    Color fill, long n) {
    // Placed from the entry's right edge: x = -14 is the outer place, and -174 the one beside it,
    // 150 for the button and 10 for the gap. No listener is added here; operation and argument are
    // all the button carries.
    Button& b =
        ui::button(entry, name, {{x, 0}, {150, 54}, {1, 0.5f}, {1, 0.5f}}, label, fill, Color::white(), 22);
    b.operation = operation;
    b.argument = n;
    return b;
}

// Makes one of two kinds of row. A game friend gets a status dot and text and three buttons; a
// Facebook friend gets a source label and a single add button.
GameObject& friendEntry(GameObject& parent, bool gameFriend, long n) {
    GameObject& entry = ui::image(parent, gameFriend ? "GameFriend" : "FacebookFriend", {{0, 0}, kEntrySize},
                                  roundedBox(0.18f, kEntrySize), Color::hex(0xffffff))
                            .gameObject();
    // Everything up to the buttons is placed from the left edge: the name ends at 330 and the
    // status text at 490, just before the inner button, which starts at 820 - 174 - 150 = 496.
    Text& name =
        ui::text(entry, "FriendName", {{100, 0}, {230, 60}, {0, 0.5f}, {0, 0.5f}}, "", 28, palette::kInk);
    name.hAlign = HAlign::Left;
    name.bestFit = true;
    ui::image(entry, "FriendAvatar", {{46, 0}, {56, 56}, {0, 0.5f}, {0.5f, 0.5f}}, roundBadge({56, 56}),
              Color::hex(0xb8c4ca))
        .rect()
        ->raycastTarget = false;
    auto& script = entry.addComponent<PlayFabFriendScript>();
    if (gameFriend) {
        Image& dot = ui::image(entry, "StatusIndicator", {{350, 0}, {18, 18}, {0, 0.5f}, {0.5f, 0.5f}},
                               roundBadge({18, 18}), Color::hex(0x8a9aa3));
        Text& status = ui::text(entry, "StatusText", {{366, 0}, {124, 40}, {0, 0.5f}, {0, 0.5f}}, "", 18,
                                palette::kCaption);
        status.hAlign = HAlign::Left;
        // Set only for game friends; in a Facebook row both references stay empty.
        script.statusIndicator.reset(&dot);
        script.statusIndicatorText.reset(&status);
        entryButton(entry, "AceptFriendButton", "Aceptar", "aceptedFriend", -14, palette::kPrimary, n);
        entryButton(entry, "InviteGameButton", "Retar", "ChallengeFriend", -174, palette::kPrimary, n);
        // Shares its place with AceptFriendButton, so one of the two has to be hidden for the
        // other to be usable. This function leaves both active.
        entryButton(entry, "GiftFriend", "Quitar", "RemoveFriend", -14, palette::kError, n);
    } else {
        Text& from = ui::text(entry, "FromFacebook", {{350, 0}, {140, 40}, {0, 0.5f}, {0, 0.5f}}, "Facebook",
                              20, palette::kInfo);
        from.hAlign = HAlign::Left;
        // Uses the same operation as the accept button of a game friend, under another label.
        entryButton(entry, "InviteFriendButton", "Agregar", "aceptedFriend", -14, palette::kInfo, n);
    }
    return entry;
}

GameObject& clubEntry(GameObject& parent, long n) {
    GameObject& entry =
        ui::image(parent, "Club", {{0, 0}, kEntrySize}, roundedBox(0.18f, kEntrySize), Color::hex(0xffffff))
            .gameObject();
    Text& name =
        ui::text(entry, "ClubName", {{30, 0}, {480, 60}, {0, 0.5f}, {0, 0.5f}}, "", 28, palette::kInk);
    name.hAlign = HAlign::Left;
    name.bestFit = true;
    auto& script = entry.addComponent<playFabClubScript>();
    Button& join = entryButton(entry, "InviteFriendButton", "Unirme", "unirAClub", -14, palette::kPrimary, n);
    // Takes the Image on the join button's own object, so the script can change the button's look
    // as well as its label.
    script.BtnIndicator.reset(join.gameObject().getComponent<Image>());
    script.statusIndicatorText = join.label;
    // Kept for the entry's shape; it does nothing, so it is not shown.
    Button& other =
        ui::button(entry, "DeleteFriend", {{-180, 0}, {60, 54}, {1, 0.5f}, {1, 0.5f}}, "", palette::kError);
    other.gameObject().setActive(false);
    return entry;
}

// Starts empty and is replaced at each build, so the last clubs screen built is the one that
// opens. Callers must test it.
Ref<ClubsMenu>& clubsScreen() {
    static Ref<ClubsMenu> screen;
    return screen;
}

Ref<FacebookFriendsMenu>& friendsScreen() {
    static Ref<FacebookFriendsMenu> screen;
    return screen;
}

}  // namespace

// Both mainMenu and the modals are handed to the controllers by reference, so showing and hiding
// is left to them.
void buildFriendsScreens(GameObject& menuCanvas, GameObject& mainMenu) {
    // Lives only as long as this function; afterwards the buttons are found through their
    // operation or the controllers.
    std::map<std::string, Ref<Button>> buttons;
    // The friends screen.
    Modal friends = modal(menuCanvas, "FriendsMenu", kScreenSize, "Amigos");
    // The controllers stay active while their screens are hidden: their routines and notices go on.
    auto& controller = GameObject::create("FacebookFriendsMenu").addComponent<FacebookFriendsMenu>();
    Ref<FacebookFriendsMenu> screen(&controller);
    friendsScreen() = screen;
    controller.friendsMenu.reset(friends.root);
    controller.mainMenu.reset(&mainMenu);
    bindOperation(*friends.close, "hideFriends", buttons).onClick.addListener([screen] {
        if (screen) screen->hideFriends();
    });
    InputField& filter =
        ui::inputField(*friends.panel, "FilterInputField", fromTop(-90, 84, {600, 54}), "Buscar por nombre");
    controller.filterInputField.reset(&filter);
    // Filters at every change of the text; the button below runs the same method on demand.
    filter.onValueChanged.addListener([screen](const std::string&) {
        if (screen) screen->FilterFriends();
    });
    bindOperation(ui::button(*friends.panel, "FilterButton", fromTop(320, 84, {170, 54}), "Filtrar",
                             palette::kInfo, Color::white(), 22),
                  "FilterFriends", buttons)
        .onClick.addListener([screen] {
            if (screen) screen->FilterFriends();
        });
    ScrollList& list =
        ui::scrollList(*friends.panel, "FriendsMask", fromTop(0, 156, {860, 396}), Color::hex(0xdfe6ea));
    controller.list.reset(&list);
    // New entries go into the scrolling content, not into the list's frame.
    controller.listFriends = list.content;
    // The controller calls this with the parent, the kind of friend and the entry's number, which
    // becomes the argument of the row's buttons.
    controller.makeEntry = friendEntry;
    Text& reward =
        ui::text(*friends.panel, "InviteRewardText", fromTop(0, 558, {820, 52}), "", 20, palette::kCaption);
    // The script sits on the text's own object and is given that text to write to.
    reward.gameObject().addComponent<InviteRewardTextScript>().text.reset(&reward);

    // The removal's confirmation, above the list.
    Modal confirm = modal(*friends.root, "ConfirmDialog", {620, 260}, "Quitar amigo");
    Text& question = ui::text(*confirm.panel, "Text", fromTop(0, 80, {560, 70}), "", 26, palette::kInk);
    question.bestFit = true;
    // The confirmation is a child of the friends screen, so hiding the screen takes it out of
    // sight too.
    controller.confirmDialog.reset(confirm.root);
    controller.confirmDialogText.reset(&question);
    Button& yes = bindOperation(
        ui::button(*confirm.panel, "ConfirmButton", fromTop(-130, 170, {220, 60}), "Quitar", palette::kError),
        "confirmRemove", buttons);
    yes.onClick.addListener([screen] {
        if (screen) screen->confirmRemove();
    });
    controller.confirmDialogButton.reset(&yes.gameObject());
    bindOperation(ui::button(*confirm.panel, "CancelButton", fromTop(130, 170, {220, 60}), "Cancelar",
                             Color::hex(0x8a9aa3)),
                  "cancelRemove", buttons)
        .onClick.addListener([screen] {
            if (screen) screen->cancelRemove();
        });
    // The cross counts as a refusal, exactly like the cancel button.
    confirm.close->onClick.addListener([screen] {
        if (screen) screen->cancelRemove();
    });
    confirm.root->setActive(false);
    friends.root->setActive(false);

    // The clubs screen.
    Modal clubs = modal(menuCanvas, "ClubsMenu", kScreenSize, "Clubes");
    // Follows the pattern of the friends screen: own object for the controller, Ref stored for
    // openClubsScreen(), and listeners that test their Ref before calling.
    auto& clubsController = GameObject::create("ClubsMenu").addComponent<ClubsMenu>();
    Ref<ClubsMenu> clubsRef(&clubsController);
    clubsScreen() = clubsRef;
    clubsController.clubsMenu.reset(clubs.root);
    clubsController.mainMenu.reset(&mainMenu);
    clubsController.img1 = palette::kInfo;
    clubsController.img2 = palette::kPrimary;
    bindOperation(*clubs.close, "hideClubs", buttons).onClick.addListener([clubsRef] {
        if (clubsRef) clubsRef->hideClubs();
    });
    // A line between the title and the list for messages from the controller.
    Text& clubsNotice = notice(*clubs.panel, "ClubsNotice", fromTop(0, 84, {800, 44}), palette::kError);
    clubsController.notice.reset(&clubsNotice);
    ScrollList& clubList =
        ui::scrollList(*clubs.panel, "ClubsMask", fromTop(0, 140, {860, 456}), Color::hex(0xdfe6ea));
    clubsController.scroll.reset(&clubList);
    clubsController.list = clubList.content;
    // Unlike friendEntry, this takes no kind, as all club rows look the same.
    clubsController.makeEntry = clubEntry;
    clubs.root->setActive(false);

    // The challenge dialog, above every menu screen.
    Modal invitation = modal(menuCanvas, "InvitationDialog", {640, 300}, "Reto");
    auto& dialog = GameObject::create("PhotonChatListener").addComponent<PhotonChatListener>();
    Ref<PhotonChatListener> dialogRef(&dialog);
    dialog.panel.reset(invitation.root);
    dialog.animator.reset(&ui::withClips(*invitation.root, {"InvitationDialogShow", "InvitationDialogHide"}));
    Text& line = ui::text(*invitation.panel, "Text", fromTop(0, 80, {580, 60}), "", 28, palette::kInk);
    line.bestFit = true;
    dialog.text.reset(&line);
    Text& stake =
        ui::text(*invitation.panel, "PayoutCoins", fromTop(0, 142, {400, 44}), "", 30, palette::kGoldInk);
    stake.bold = true;
    dialog.payoutCoinsText.reset(&stake);
    // Accept covers -260 to -20 and reject 20 to 260, while Ok covers -120 to 120 and overlaps
    // both. The controller therefore gets all three, to show either the pair or Ok alone.
    Button& accept = bindOperation(ui::button(*invitation.panel, "AcceptButton",
                                              fromTop(-140, 206, {240, 62}), "Aceptar", palette::kPrimary),
                                   "accept", buttons);
    accept.onClick.addListener([dialogRef] {
        // The string is the answer passed on to the controller; the two used here are "accepted"
        // and "rejected".
        if (dialogRef) dialogRef->hideDialog("accepted");
    });
    Button& reject = bindOperation(ui::button(*invitation.panel, "RejectButton", fromTop(140, 206, {240, 62}),
                                              "Rechazar", palette::kError),
                                   "reject", buttons);
    reject.onClick.addListener([dialogRef] {
        if (dialogRef) dialogRef->hideDialog("rejected");
    });
    Button& ok = bindOperation(
        ui::button(*invitation.panel, "OkButton", fromTop(0, 206, {240, 62}), "Ok", palette::kInfo), "ok",
        buttons);
    ok.onClick.addListener([dialogRef] {
        if (dialogRef) dialogRef->ok();
    });
    // Closing by the cross gives the same answer as the reject button, so a challenge is not left
    // unanswered.
    invitation.close->onClick.addListener([dialogRef] {
        if (dialogRef) dialogRef->hideDialog("rejected");
    });
    dialog.okButton.reset(&ok);
    dialog.rejectButton.reset(&reject);
    dialog.acceptButton.reset(&accept);
    // Only the panel is switched off; the listener's own object stays active while no challenge
    // shows.
    invitation.root->setActive(false);
}

// Does not show the screen itself: it puts it back to hidden and starts the routine that fetches
// the friends. The routine runs on the controller, whose object stays active while the screen is
// hidden. With no controller it logs and returns.
void openFriendsScreen() {
    Log::info("consultar friends");
    FacebookFriendsMenu* screen = friendsScreen().get();
    if (!screen) {
        Log::info("No friends screen in this scene");
        return;
    }
    screen->hideFriends();
    screen->startRoutine(screen->GetPlayfabFriends());
}

// The same steps for clubs: hide first, then start the fetch on the controller, or log and return
// when there is none.
void openClubsScreen() {
    Log::info("consultar club");
    ClubsMenu* screen = clubsScreen().get();
    if (!screen) {
        Log::info("No clubs screen in this scene");
        return;
    }
    screen->hideClubs();
    screen->startRoutine(screen->GetPlayfabClubs());
}

}  // namespace verdalis
