#pragma once
// TableControls: what the head-up display asks of the table's controller. The clock hands the table over when
// a turn's time runs out and ends the frame when the opponent leaves; the table's controller (CueController,
// on "WhiteBall") implements these, so that the display, which sits below the table, never names it.
// Main thread only, like every component.

#include "engine/component.h"

namespace verdalis {

class TableControls : public Component {
public:
    // Hides the cue, the aim lines and the power indicator.
    virtual void HideAllControllers() = 0;
    // Shows the end-of-frame banner (the losing picture unless `winningPicture`) and plays its animation; the
    // bubble is cleared with it (GameControllerScript::frameOver).
    virtual void showResultBanner(bool winningPicture) = 0;
    virtual void playMatchSound(int index) = 0;
    // One device: judges the shot so far and hands the table to the next player.
    virtual void setTurnOffline(bool showTurnMessage) = 0;
    // Online: the opponent has the table now.
    virtual void setOpponentTurn() = 0;
    // Puts the power slider's cue back to rest.
    virtual void resetShotPower() = 0;
    // Hides the spin selector, the cue ball's placement limits and the hand marker.
    virtual void putAwayHandAndSpin() = 0;
};

}  // namespace verdalis
