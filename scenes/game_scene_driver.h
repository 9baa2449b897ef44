#pragma once
// Driver commands of the match table. Each acts through simulated pointer input on the paths a person uses
// (swipes, presses, drags); none calls a controller. The one exception is `rules`, which switches the match's
// called-pocket modes as choosing a mode would, since no control of the scene chooses one. Documented in
// docs/driver.md ("Table commands").

namespace verdalis {

class Driver;

void addGameSceneCommands(Driver& driver);

}  // namespace verdalis
