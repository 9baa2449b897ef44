#pragma once
// The match-making screen, as objects of "Menu".
//
// The screen ("matchPlayersCanvas", hidden until a search starts) covers the menu: the player's frame at
// the left (`SetMyData`), the opponent's at the right with the reel of avatar tiles, "VS" between them,
// the two stake piles under the frames and the pot that rises between them, the long-wait and
// cannot-play-now notices, the bubble that shows the opponent's pause, and "Cancelar" (cancelMatching).
// `ControlAvatars` sits on an object of its own ("ControlAvatars") that stays active, so its routines and
// delayed calls outlive the screen's hiding.

#include <map>
#include <string>

#include "engine/game_object.h"
#include "engine/object.h"
#include "engine/ui/button.h"
#include "engine/ui/text.h"

namespace verdalis {

class ControlAvatars;
class SetMyData;

struct MatchmakingScreen {
    Ref<GameObject> matchPlayersCanvas;
    Ref<ControlAvatars> controlAvatars;
    Ref<SetMyData> setMyData;
    // "cancelMatching".
    Ref<Button> cancelButton;
};

// Builds the screen into the menu's canvas and binds its button.
MatchmakingScreen buildMatchmakingScreen(GameObject& menuCanvas);

// The screen's places, in canvas units from the canvas's centre (y down), shared with the tests.
namespace matchscreen {
inline constexpr float kFrameX = 270, kFrameY = -20;
inline constexpr Vec2 kFrameSize{250, 300};
inline constexpr float kPileY = 200;
inline constexpr float kTileSpacing = 170;
}  // namespace matchscreen

}  // namespace verdalis
