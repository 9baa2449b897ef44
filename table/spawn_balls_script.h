#pragma once
// SpawnBallsScript, on "SpawnBalls": creates the fifteen object balls and racks them (room owner) or takes
// the received rack (other device), then watches every shot to its end: the snapshot stream while balls
// move, the end-of-shot check, the hand-over to the rules, and a watchdog for a report that never comes.
//
// Rack: rows open towards +x from the template's position (the apex), rows 1.8 R apart, balls 2 R apart in a
// row (R the world radius of a ball). Ball 8 sits in the middle of the third row, 1 and 15 in the back
// corners, 9 beside 15; the rest are drawn at random.

#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/math.h"
#include "engine/component.h"
#include "engine/object.h"

namespace verdalis {

class CueController;
class LockZPosition;
class Rigidbody;

class SpawnBallsScript : public Component {
public:
    static constexpr int kBalls = 16;

    // Copies the object-ball template (with its Rigidbody, SphereCollider, LockZPosition and sprite); the
    // scene supplies it.
    std::function<GameObject&()> ballTemplate;
    Ref<GameObject> templatePosition;  // the template object: its position is the apex, its collider R
    Ref<GameObject> whiteBallObject;
    std::array<std::string, 15> texturesArray;
    std::array<Ref<GameObject>, kBalls> balls;
    std::array<Ref<Rigidbody>, kBalls> rigidbodies;
    std::array<Ref<LockZPosition>, kBalls> enabledScripts;
    Ref<CueController> cueControllerScript;
    int updateCount = 0;
    int a = 1;
    int updatesCount = 0;
    bool SendEvent = false;
    int StateFault = 0;
    bool isError = false;
    // Random draws of the rack; seeded from the device unless a test fixes it.
    std::mt19937 random{std::random_device{}()};
    // The last rack, element n-1 the position of ball n.
    std::vector<Vec3> rackMessage;

    void start() override;
    void update() override;
    void fixedUpdate() override;

    void sendData();
    void VerifyBalls();
    void showLines();
    void ValidtTurn();
    std::vector<Vec3> snapshot() const;

    // Slot (row, column) of each ball 1..15 in the last rack.
    static std::vector<std::pair<int, int>> rackSlots(std::mt19937& random);

private:
    void outcomeReport(bool logRaise);
    bool allActiveAtRest() const;
};

}  // namespace verdalis
