#pragma once
// TablePhysicsWorld, on the match scene's "Table": the billiards physics world of the match table, as the
// table's bodies see it (TablePhysics). While it exists, every TableBody that wakes joins it.

#include "engine/component.h"

namespace verdalis {

class TablePhysicsWorld : public Component {
public:
    void awake() override;
    void onDestroy() override;
};

}  // namespace verdalis
