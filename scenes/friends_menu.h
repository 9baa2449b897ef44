#pragma once
// The menu's social screens: the friends screen (`FacebookFriendsMenu`), the clubs screen (`ClubsMenu`)
// and the challenge dialog (`PhotonChatListener`), built hidden into the menu's canvas. Every button
// answers the driver by its operation: "hideFriends", "FilterFriends" (the filter field's button),
// "aceptedFriend", "ChallengeFriend" and "RemoveFriend" (with `n`, the entry's place in the list),
// "confirmRemove", "cancelRemove"; "hideClubs", "unirAClub" (with `n`); the dialog's "accept", "reject"
// and "ok".

namespace verdalis {

class GameObject;

// Builds the three into `menuCanvas`; `mainMenu` is what the screens hide while they show.
void buildFriendsScreens(GameObject& menuCanvas, GameObject& mainMenu);
// What the menu's friends and clubs buttons run (`showFacebookFriends`, `showgetClubs`).
void openFriendsScreen();
void openClubsScreen();

}  // namespace verdalis
