#pragma once
// TablePhysicsWorld, on the match scene's "Table": the billiards physics world with the match table (cushions
// tagged "bumper", pockets "Pot1".."Pot6", the return tray), adapted to the table's bodies (TablePhysics).
// While it exists every TableBody that wakes joins it. Each fixed step it moves bodies whose objects were
// moved by the game (a set position), advances the world, writes the positions back to the objects, and after
// the fixed updates hands the step's contacts and pocket entries to the balls' components.
//
// Contact notifications name the other object: another ball's object, or the scene object that carries the
// cushion's or pocket's tag ("Cushions" for "bumper", "Pot1".."Pot6").

#include <array>
#include <memory>
#include <vector>

#include "engine/component.h"
#include "engine/engine.h"
#include "engine/physics/match_table.h"
#include "engine/physics/physics_world.h"
#include "table/table_body.h"

namespace verdalis {

class TablePhysicsWorld : public Component, public EngineSystem, public TablePhysics {
public:
    TablePhysicsWorld();
    ~TablePhysicsWorld() override;

    void awake() override;
    void onDestroy() override;

    // EngineSystem
    void fixedStep(float dt) override;
    void afterFixedUpdate() override;

    // TablePhysics
    std::unique_ptr<BodyBackend> createBody(TableBody& body) override;
    std::optional<TableCastHit> sphereCast(Vec3 origin, float radius, Vec3 direction, float maxDistance,
                                           unsigned layerMask) const override;

    Vec3 pocketCentre(int index) const;  // 0..5 for "Pot1".."Pot6"
    physics::PhysicsWorld& world() { return shared_->world; }
    const physics::StepStats& lastStepStats() const { return shared_->world.lastStepStats(); }

    // Shared with the bodies, which may outlive this component by a moment at scene unload.
    struct Entry {
        Ref<GameObject> object;
        TableBody* body = nullptr;
        physics::BodyId id;
        physics::ColliderId sphere;
        Vec3 written;  // position last written to the object
        std::string tag;
        int layer = 0;
        bool alive = true;
    };
    struct Shared {
        physics::PhysicsWorld world;
        std::vector<Entry> entries;
    };

private:
    GameObject* objectForTag(const std::string& tag) const;
    void deliver(GameObject* to, const Collision& c);
    void deliverTrigger(GameObject* to, const TriggerContact& t, bool enter);

    std::shared_ptr<Shared> shared_;
    physics::MatchTable table_;
    bool registered_ = false;
};

}  // namespace verdalis
