#pragma once
// CallPocketButtonController: one of the six pocket buttons shown over the pockets when the shooter must name
// a pocket. A press names its pocket.

#include <vector>

#include "engine/component.h"
#include "engine/object.h"

namespace verdalis {

class CallPocketButtonController : public Component {
public:
    int potNumber = 1;                         // 1..6
    Ref<GameObject> calledPocket;              // this button's marker
    std::vector<Ref<GameObject>> callPockets;  // every object tagged "callPocket"

    void awake() override;
    void onPointerClick(const PointerEvent& ev) override;
    void press();
};

}  // namespace verdalis
