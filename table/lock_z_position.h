#pragma once
// LockZPosition: the behaviour of every ball, the cue ball included. It puts slow balls to sleep so a shot
// can end, plays contact and pot sounds, hands each contact and pot to the frame's rules
// (match/eight_ball_rules.h), which record the facts a shot is judged by and fix the groups when the first
// object ball of the frame drops, and applies what they decide: the tray and the groups' announcement, and
// taking pocketed balls off the table into the return tray. The frame-wide first-pot state is
// LockZPositionState (shared by all balls).
//
// Tags: cue ball "WhiteBall", object balls "Ball" + number, cushions "bumper", pockets contain "Pot".
// Rule facts that only the shooter decides are recorded only while the table's CueController::isServer.

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/object.h"
#include "engine/physics/physics_types.h"

namespace verdalis {

class PlainSound;
class Rigidbody;
class PlainSprite;
class PotedBallsGUIController;

class LockZPosition : public Component {
public:
    // The return tray's entry, where a pocketed ball is placed to roll down (world units).
    static constexpr Vec3 kTrayEntry{5.61f, 1.317f, 5.45f};

    Ref<Rigidbody> rigid;
    bool ballActive = true;
    bool poted = false;
    float minVelocity = 0.005f;                   // squared linear speed below which the ball may sleep
    float minAngularVelocity = 0.25f;             // angular speed below which the ball may sleep
    physics::PhysicsMaterial material{0.9, 0.1};  // given to the collider once pocketed
    Ref<PotedBallsGUIController> potedBallsGUI;
    std::vector<Ref<PlainSound>> audioSources;  // 0 ball click, 1 pocket drop, 2 cushion hit, 3 tray roll
    bool ballMoved = false;
    bool audioDisabled = false;
    bool ballInactivePlayedAudio = false;
    int ballNumber = 0;  // cue ball only: number of the object ball it touched first

    void awake() override;
    void start() override;
    void update() override;
    void onTriggerEnter(const TriggerContact& trigger) override;
    void onCollisionEnter(const Collision& collision) override;

    void DisableBall(const std::string& tag);
    void DisableWhiteBall();
    void ValidatePotedBall();
    void showMessage();
    void movePosition();
    void setBallMoved();
    void deactiveWhite();
    void disableMeshRenderer();

    // The number in a ball tag ("Ball12" → 12); nothing when the tag has no number.
    static std::optional<int> ballNumberOf(const std::string& tag);
    // Whether the ball's mesh is drawn (hidden while it drops through a pocket, and on a watching device
    // until the breaker's rack has come).
    bool meshVisible() const;
    void setMeshVisible(bool visible);

private:
    Routine showMessageWithDelay(float seconds);
    void pocketed(const std::string& pocketTag);
    static float absSum(Vec3 v) { return std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z); }
};

}  // namespace verdalis
