#pragma once

#include "engine/component.h"
#include "engine/object.h"

namespace verdalis {

class CueController;
class PlainAnimator;

// CueSpinShow: the small spin button that opens the selector.
class CueSpinShow : public Component {
public:
    Ref<GameObject> bigCueSpin;
    Ref<PlainAnimator> anim;
    Ref<GameObject> blackRect;
    Ref<PlainAnimator> anim2;
    Ref<CueController> cueControllerScript;

    void start() override;
    void onPointerClick(const PointerEvent& ev) override;
    void press();
};

}  // namespace verdalis
