#pragma once

#include "engine/component.h"
#include "engine/object.h"

namespace verdalis {

class PointerArea;

// CueSpinBackgroundController: the dark backdrop behind the open selector; its collider swallows presses.
class CueSpinBackgroundController : public Component {
public:
    Ref<PointerArea> coll;
    void awake() override;
    void enableCollider();
    void disableCollider();
};

}  // namespace verdalis
