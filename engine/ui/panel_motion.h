#pragma once
// A panel that comes and goes through a pair of its animator's clips (engine/ui/standard_clips.h): showing
// plays the way in, hiding the way out, whose end switches the panel off; the clips themselves say when
// the panel takes presses. A panel with no animator is switched at once.

#include <initializer_list>
#include <string>

namespace verdalis {

class Animator;
class GameObject;

namespace ui {

// An animator on `panel` holding the standard clips `names`.
Animator& withClips(GameObject& panel, std::initializer_list<const char*> names);

// Plays `showClip` (the panel switched on first, so it plays at once).
void showPanel(GameObject* panel, Animator* animator, const std::string& showClip);
// Plays `hideClip` on a panel that is on; nothing for one already off.
void hidePanel(GameObject* panel, Animator* animator, const std::string& hideClip);
// On and not on its way out.
bool panelShown(const GameObject* panel, const Animator* animator, const std::string& hideClip);

}  // namespace ui
}  // namespace verdalis
