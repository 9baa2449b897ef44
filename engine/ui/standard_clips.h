#pragma once
// The clips the game's scenes put on their animators, by the names the controllers play. Each acts on the
// animator's own object (path "") unless it says otherwise, and ends with the object in the state its name
// promises (shown clips leave it active at full alpha and scale 1; hiding clips switch it off at the end).
//
//   "ShowBubble" / "HideBubble"           message bubble: pops in (0.3 s) / shrinks away (0.25 s)
//   "ShowBubbleFriend" / "HideBubbleFriend" the same for the friend-request bubble
//   "MakeVisible"                         power indicator fades in (0.3 s)
//   "ShotPowerAnimation"                  power indicator fades out and switches off (0.3 s)
//   "CueSpinFade" / "CueSpinFadeOut"      spin selector grows in / shrinks out (0.25 s)
//   "ChangeAlphaBackwards"                spin backdrop fades to transparent (0.25 s)
//   "YouWinMessageAnimation"              result banner: drops in, holds, event "end" at 3 s
//   "BallsMessageAnimation"               group message: fades in, holds 2 s, fades out, off at 3 s
//   "PotedBallsGUIAnimation"              tray icon: pops and shrinks away (0.35 s), event "end"
//   "CallPocketShowAnimation"             pocket button: appears and pulses (loops)
//   "WinnerOpponentAnimation"             a winner's plate pulses twice (1.2 s)
//   "showMessagesDialog" / "hideMessageDialog" quick-chat dialog grows in / shrinks out (0.25 s)
//   "InvitationDialogShow" / "InvitationDialogHide" a dialog: its dim fades in while its children "Panel"
//                                         and "PanelShadow" rise 80 units into place (0.3 s) / all fades as
//                                         the panel sinks 60 units (0.25 s); presses only once it is in
//   "ShowMenuAnimation" / "hideMenuAnimation" the match's menu panel slides 80 units in from the left
//                                         and fades in (0.25 s) / back out (0.2 s); presses only once in
//   "MySelector" / "OpponentSelector"     match-making screen: a player's frame grows in (0.35 s)
//   "MySelectorMoveOut" / "OpponentFrameMoveOut" the frames move 60 units outwards (left / right), 20 up
//   "VsTextAnim"                          the "VS" between the frames swells and settles (0.7 s)
//   "CoinsCenter"                         the pot rises 350 units into view (0.6 s)
//   "OppontentCoins" / "MyCoinsA"         the left / right stake pile slides 40 units towards the pot
//                                         between 2 s and 3 s, while its coins count into the pot
//
// The end event of every non-looping clip is also reported through Animator::onEnd.

#include <optional>
#include <string>
#include <vector>

#include "engine/ui/animation_clip.h"

namespace verdalis::clips {

// The clip called `name`, or nothing for an unknown name.
std::optional<AnimationClip> byName(const std::string& name);
// Every name byName knows.
std::vector<std::string> names();

}  // namespace verdalis::clips
