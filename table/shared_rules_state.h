#pragma once
// The rules' plain state (match/eight_ball_rules.h) as the table shares it: GameManager's shot and frame
// facts and the frame-wide first-pot state of the ball behaviour (LockZPositionState). The table's
// components read it, let the rules decide, and store it back, so every rule lives in one place while the
// shared fields keep the names the rest of the game reads. Main thread.

#include "match/eight_ball_rules.h"

namespace verdalis {

class GameManager;

// The frame's facts alone (cheap: no shot lists), for checks that only read them.
rules::FrameFacts sharedFrameFacts(const GameManager& gm);
// Everything the rules read.
rules::RulesState sharedRulesState(const GameManager& gm);
// Writes back what the rules may change. The call rules are never written: only the player and the match
// start change them. The first pot's shooter (LockZPositionState::playerFirstBall) is the caller's to set.
void storeRulesState(GameManager& gm, const rules::RulesState& state);

}  // namespace verdalis
