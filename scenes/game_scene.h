#pragma once
// "GameScene": the match table and its head-up display, built as a scene editor would hold it: the cue ball
// with the table's controller, the rack spawner, the cue and guide lines, the power slider, the spin
// selector, the player plates with their clocks, the message bubble, the potted-ball tray, the pocket
// buttons, the end banner and the pot label. Pictures, sounds and animations are plain stand-ins until the
// window paints them; names, tags, positions, active states and texts are the scene's own.

namespace verdalis {

class Camera;

void buildGameScene();

// Sizes the match camera: 14.2 units across, 16.2 beyond an aspect of 1.8, half the height following; but
// never less than kMatchMinHalfHeight high, so on screens wider than about 2:1 (most phones held sideways)
// the view widens instead of cutting off the player plates above the table.
inline constexpr float kMatchMinHalfHeight = 14.2f * 9.0f / 16.0f * 0.5f;  // as much as 16:9 shows
void fitMatchCamera(Camera& camera);

}  // namespace verdalis
