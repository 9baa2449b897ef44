#include "table/table_physics_world.h"

#include "table/table_body.h"

namespace verdalis {

// The physics world joins this build with the engine's physics module; until then bodies keep their values.
void TablePhysicsWorld::awake() {}
void TablePhysicsWorld::onDestroy() {}

}  // namespace verdalis
