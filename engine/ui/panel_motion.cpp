#include "engine/ui/panel_motion.h"

#include "engine/game_object.h"
#include "engine/ui/animator.h"
#include "engine/ui/standard_clips.h"

namespace verdalis::ui {

Animator& withClips(GameObject& panel, std::initializer_list<const char*> names) {
    Animator* animator = panel.getComponent<Animator>();
    if (!animator) animator = &panel.addComponent<Animator>();
    for (const char* name : names)
        if (auto clip = clips::byName(name)) animator->addClip(*clip);
    return *animator;
}

void showPanel(GameObject* panel, Animator* animator, const std::string& showClip) {
    if (!panel) return;
    panel->setActive(true);
    if (animator && animator->hasClip(showClip)) animator->play(showClip);
}

void hidePanel(GameObject* panel, Animator* animator, const std::string& hideClip) {
    if (!panel || !panel->activeSelf()) return;
    if (animator && animator->hasClip(hideClip)) {
        if (!animator->isPlaying(hideClip)) animator->play(hideClip);
    } else {
        panel->setActive(false);
    }
}

bool panelShown(const GameObject* panel, const Animator* animator, const std::string& hideClip) {
    return panel && panel->activeSelf() && !(animator && animator->isPlaying(hideClip));
}

}  // namespace verdalis::ui
