#pragma once
// The result scene ("WinnerScene") as objects: the two player plates with pictures, names and the winner's
// badge, the pot between them, the chat bubbles over the plates, the buttons (rematch, menu, chat, friend,
// share), the friend-request bubble and the quick-chat dialog, with `WinnerControllerScript` given them and
// every button bound by its operation. Laid out for a 720-unit-high canvas from 960 units wide (4:3) up.

#include <map>
#include <string>

#include "engine/object.h"
#include "engine/ui/button.h"

namespace verdalis {

class WinnerControllerScript;

struct WinnerLayout {
    Ref<WinnerControllerScript> controller;
    // "sendRematchRequest", "loadMenuScene", "sendMessageButton", "invitedUser", "share"; the phrase buttons
    // are made by the controller when it starts (operation "SendMessageEvent", label the phrase).
    std::map<std::string, Ref<Button>> buttons;
};

// Builds "WinnerScene" into the active scene.
WinnerLayout buildWinnerScene();

// The match scene's quick chat: a chat button, the phrase dialog and the two players' bubbles on a canvas of
// their own, with the `isGameScene` instance of the controller. Online only; offline it adds nothing.
void addMatchQuickChat();

}  // namespace verdalis
