// CueController: the cue ball's collider mode, the ball in hand and the return of the cue ball to the table.
#include <cmath>

#include "engine/game_object.h"
#include "engine/input.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/sphere_collider.h"
#include "match/cue_ball_placement.h"
#include "match/game_manager.h"
#include "match/match_events.h"
#include "match/plain_display.h"
#include "table/cue_controller.h"
#include "table/lock_z_position.h"
#include "table/shot_power_script.h"

namespace verdalis {
namespace {

float planeDistance(Vec3 a, Vec3 b) {
    float dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Where the object balls on the table (and in the return tray) are now.
std::vector<Vec3> objectBallPositions() {
    const GameManager& gm = GameManager::Instance();
    std::vector<Vec3> at;
    for (std::size_t i = 1; i < gm.balls.size(); ++i) {
        if (GameObject* ball = gm.balls[i].get()) at.push_back(ball->transform().position());
    }
    return at;
}

}  // namespace

void CueController::colliderMode() {
    SphereCollider* body = myCollider.get();
    if (!body) return;
    ShotPowerScript* slider = ShotPowerIndicator.get();
    bool sliderHeld = slider && slider->mouseDown && !slider->deactivateDone && !slider->FinishPunch;
    if (sliderHeld || !GameManager::Instance().hasCueInHand) {
        body->setTrigger(false);
        body->setRadius(0.5f);
    } else {
        body->setTrigger(true);
        body->setRadius(movingWhiteBall ? 0.5f : 1.0f);
    }
}

std::optional<float> CueController::hitTest(const PointerEvent& ev) const {
    const SphereCollider* sphere = myCollider.get();
    if (!sphere) return std::nullopt;
    Vec3 c = transform().position();
    float r = sphere->worldRadius();
    if (planeDistance({ev.world.x, ev.world.y, c.z}, c) > r) return std::nullopt;
    return c.z;
}

void CueController::onPointerDown(const PointerEvent&) {
    GameManager& gm = GameManager::Instance();
    if (!gm.hasCueInHand) return;
    if (GameObject* hand = ballHand.get()) hand->setActive(false);
    HideAllControllers();
    movingWhiteBall = true;
    if (!gm.ballsStriked) {
        if (GameObject* limits = whiteBallLimits.get()) limits->setActive(true);
    }
    if (!gm.offlineMode)
        raiseMatchEventRetryOnce(
            gm.ballsStriked ? MatchEvent::HandPickedAfterBreak : MatchEvent::HandPickedBeforeBreak,
            protocol::Value(std::int32_t(1)));
}

void CueController::onPointerDrag(const PointerEvent& ev) {
    GameManager& gm = GameManager::Instance();
    if (!gm.hasCueInHand || !isServer) return;
    std::optional<Vec3> placed =
        cueplay::handPlacement(ev.world, transform().position().z, gm.ballsStriked, objectBallPositions());
    // A spot the rules refuse (on another ball) leaves the ball where it was and says so under the pointer;
    // the mark goes as soon as the pointer reaches a spot the ball may take.
    if (GameObject* refused = placementRefused.get()) {
        if (!placed) {
            Vec3 at = refused->transform().position();
            refused->transform().setPosition({ev.world.x, ev.world.y, at.z});
        }
        refused->setActive(!placed);
    }
    if (!placed) return;
    Vec3 to = *placed;
    transform().setPosition(to);
    if (!gm.offlineMode) raiseMatchEventRetryOnce(MatchEvent::HandDragged, protocol::Value(to));
}

void CueController::onPointerUp(const PointerEvent&) {
    GameManager& gm = GameManager::Instance();
    if (!gm.hasCueInHand) return;
    ShowAllControllers();
    movingWhiteBall = false;
    if (GameObject* limits = whiteBallLimits.get()) limits->setActive(false);
    if (GameObject* refused = placementRefused.get()) refused->setActive(false);
    // The ball is still in hand until the strike: the marker comes back over it, so the player can see it
    // may be moved again (the press hid it).
    if (GameObject* hand = ballHand.get()) {
        Vec3 ball = transform().position();
        hand->transform().setPosition({ball.x, ball.y, hand->transform().position().z});
        hand->setActive(true);
    }
    if (!gm.offlineMode) raiseMatchEventRetryOnce(MatchEvent::HandReleased, protocol::Value(std::int32_t(1)));
}

void CueController::getNewWhiteBallPosition(bool center) {
    if (Rigidbody* body = myRigidbody.get()) {
        body->setVelocity({});
        body->setAngularVelocity({});
        body->setConstraints(RigidbodyConstraints::FreezePositionZ);
        body->setMaxAngularVelocity(150.0f);
    }
    Vec3 candidate = cueplay::returnSpot(center, objectBallPositions());
    transform().setPosition(candidate);
    LockZPosition* behaviour = whiteBallBehaviour();
    if (behaviour) behaviour->ballActive = true;
    if (auto* mesh = gameObject().getComponent<PlainSprite>()) mesh->visible = true;
    if (GameObject* hand = ballHand.get()) {
        Vec3 at = hand->transform().position();
        hand->transform().setPosition({candidate.x, candidate.y, at.z});
    }
    transform().setPosition(candidate);
    if (behaviour) behaviour->cancelInvoke();
}

}  // namespace verdalis
