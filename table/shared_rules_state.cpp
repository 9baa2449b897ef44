#include "table/shared_rules_state.h"

#include "match/game_manager.h"
#include "match/lock_z_position_state.h"

namespace verdalis {

rules::FrameFacts sharedFrameFacts(const GameManager& gm) {
    rules::FrameFacts f;
    f.playersHaveTypes = gm.playersHaveTypes;
    f.ownSolids = gm.ownSolids;
    f.solidPoted = gm.solidPoted;
    f.stripedPoted = gm.stripedPoted;
    f.ballsStriked = gm.ballsStriked;
    f.validPotsCount = gm.validPotsCount;
    f.iWon = gm.iWon;
    f.iLost = gm.iLost;
    f.firstBallPot = LockZPositionState::firstBallPot;
    f.isSolid = LockZPositionState::isSolid;
    f.firstBall = LockZPositionState::firstBall;
    return f;
}

rules::RulesState sharedRulesState(const GameManager& gm) {
    rules::RulesState s;
    s.frame = sharedFrameFacts(gm);
    s.shot.firstBallTouched = gm.firstBallTouched;
    s.shot.ballTouchedBand = gm.ballTouchedBand;
    s.shot.ballTouchBeforeStrike = gm.ballTouchBeforeStrike;
    s.shot.wasFault = gm.wasFault;
    s.shot.foul = rules::foulOf(gm.faultMessage);
    s.shot.validPot = gm.validPot;
    s.call.callPocketAll = gm.callPocketAll;
    s.call.callPocketBlack = gm.callPocketBlack;
    s.call.calledPocketID = gm.calledPocketID;
    return s;
}

void storeRulesState(GameManager& gm, const rules::RulesState& s) {
    const rules::FrameFacts& f = s.frame;
    gm.playersHaveTypes = f.playersHaveTypes;
    gm.ownSolids = f.ownSolids;
    gm.solidPoted = f.solidPoted;
    gm.stripedPoted = f.stripedPoted;
    gm.ballsStriked = f.ballsStriked;
    gm.validPotsCount = f.validPotsCount;
    gm.iWon = f.iWon;
    gm.iLost = f.iLost;
    LockZPositionState::firstBallPot = f.firstBallPot;
    LockZPositionState::isSolid = f.isSolid;
    LockZPositionState::firstBall = f.firstBall;
    gm.firstBallTouched = s.shot.firstBallTouched;
    gm.ballTouchedBand = s.shot.ballTouchedBand;
    gm.ballTouchBeforeStrike = s.shot.ballTouchBeforeStrike;
    gm.wasFault = s.shot.wasFault;
    gm.faultMessage = rules::foulText(s.shot.foul);
    gm.validPot = s.shot.validPot;
}

}  // namespace verdalis
