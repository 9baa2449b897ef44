#pragma once
// "GameScene": the match table and its head-up display, built as a scene editor would hold it: the cue ball
// with the table's controller, the rack spawner, the cue and guide lines, the power slider, the spin
// selector, the player plates with their clocks, the message bubble, the potted-ball tray, the pocket
// buttons, the end banner and the pot label. Pictures, sounds and animations are plain stand-ins until the
// window paints them; names, tags, positions, active states and texts are the scene's own.

namespace verdalis {

void buildGameScene();

}  // namespace verdalis
