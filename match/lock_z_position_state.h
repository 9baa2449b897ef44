#pragma once
// Frame-wide state shared by every ball's LockZPosition behaviour: what the first pocketed object ball of the
// frame decided. It lives for the whole process; GameManager::resetAllData clears all of it except isSolid,
// which keeps the last decision until the first drop of the next frame rewrites it. Main thread only.

#include <optional>
#include <string>

namespace verdalis {

struct LockZPositionState {
    // An object ball other than the 8 has been pocketed in this frame, which fixed the groups.
    static inline bool firstBallPot = false;
    // The local player's group as fixed by that first pot: true solids, false stripes; empty until decided.
    static inline std::optional<bool> isSolid;
    // Number of that first pocketed ball (1 to 15, never 8), -1 when none.
    static inline int firstBall = -1;
    // Player id of the shooter who pocketed it, "" when none.
    static inline std::string playerFirstBall = "";
};

}  // namespace verdalis
