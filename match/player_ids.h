#pragma once
// Player identifiers of the two sides of the current match, as the rules record them (the shooter of the
// first pocketed ball). They come from the session manager once it exists in this build; until then the
// local side is "local" and the other "opponent", which is all a one-device match needs.

#include <string>

namespace verdalis {

inline std::string localPlayerId() { return "local"; }
inline std::string opponentPlayerId() { return "opponent"; }

}  // namespace verdalis
