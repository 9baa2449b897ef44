// CueController: the aiming step, the cue's rotation (swipe, tap on the cloth, fine turns) and the guide
// lines.
#include <cmath>

#include "engine/game_object.h"
#include "engine/input.h"
#include "engine/physics/physics_system.h"
#include "match/cue_ball_placement.h"
#include "match/cue_shot.h"
#include "match/game_manager.h"
#include "match/match_events.h"
#include "match/plain_display.h"
#include "table/cue_controller.h"
#include "table/shared_rules_state.h"
#include "table/shot_power_script.h"

namespace verdalis {

float CueController::aimAngle() const {
    GameObject* detector = posDetector.get();
    if (!detector) return 0;
    return cueplay::aimAngleDegrees(transform().position(), detector->transform().position());
}

void CueController::aimingStep() {
    GameManager& gm = GameManager::Instance();
    if (gm.sleepRequestUpdate.load()) {
        // A stored record is being updated: the step waits for it, polling every 0.1 s.
        if (!aimingWait_) {
            aimingWait_ = true;
            startRoutine([](CueController* self) -> Routine {
                while (GameManager::Instance().sleepRequestUpdate.load()) co_await seconds(0.1f);
                self->aimingWait_ = false;
            }(this));
        }
        return;
    }
    if (aimingWait_) return;
    if (!spinShowed && canCheckAnotherCueRotation) startRoutine(rotateCue());
    if (!isServer) drawTargetLines();
    Input& input = Input::get();
    if (input.pointerPressedThisFrame()) {
        steps = 0;
        displayTouched = true;
        isFirstTouch = true;
        touchMousePos = {};
        // A press on nothing but the table (no ball, button or slider under it) may be a tap to aim.
        tapStart_ = input.pressedObject() ? std::nullopt : std::optional<Vec2>(input.pointerScreen());
        swipeTurned_ = false;
    }
    if (input.pointerReleasedThisFrame()) {
        displayTouched = false;
        canRun = true;
        // A short swipe that turned the cue was a fine swipe, not a tap.
        if (tapStart_ && !swipeTurned_ && (input.pointerScreen() - *tapStart_).length() <= kTapSlopPixels)
            tapToAim(input.pointerWorld());
        tapStart_.reset();
    }
}

bool CueController::aimTakesInput() const {
    GameObject* c = cue.get();
    return c && c->activeInHierarchy() && isServer && !ballsInMovement && !movingWhiteBall && !spinShowed &&
           !shotMyTurnDone && !shouldShot;
}

void CueController::tapToAim(Vec3 at) {
    // Only a tap on the cloth: the bed the cue ball may roll on, as far as a ball's centre reaches.
    const bool onCloth = at.x >= cueplay::kAreaMinX - radius &&
                         at.x <= cueplay::kAreaMaxXAfterBreak + radius &&
                         at.y >= cueplay::kAreaMinY - radius && at.y <= cueplay::kAreaMaxY + radius;
    Vec3 ball = transform().position();
    float dx = at.x - ball.x, dy = at.y - ball.y;
    if (!onCloth || dx * dx + dy * dy < radius * radius) return;
    turnCueTo(std::atan2(dy, dx) * kRad2Deg);
}

void CueController::turnCueBy(float degrees) { turnCueTo(aimAngle() + degrees); }

void CueController::turnCueTo(float degrees) {
    if (!aimTakesInput()) return;
    Transform& t = cue->transform();
    // The cue turns about the cue ball, which it lies against while the player aims.
    Vec3 ball = transform().position(), at = t.position();
    t.setPosition({ball.x, ball.y, at.z});
    float turn = degrees - aimAngle();
    while (turn > 180.0f) turn -= 360.0f;
    while (turn < -180.0f) turn += 360.0f;
    Quat before = t.rotation();
    Quat rot = Quat::axisAngle({0, 0, 1}, turn * kDeg2Rad) * before;
    t.setRotation(rot);
    // The watcher turns its cue as the swipe's do: the same event, the same single retry.
    if (!(before.eulerAngles() == rot.eulerAngles()) && !GameManager::Instance().offlineMode)
        raiseMatchEventRetryOnce(MatchEvent::CueRotation, protocol::Value(rot));
    drawTargetLines();
}

Routine CueController::rotateCue() {
    canCheckAnotherCueRotation = false;
    GameManager& gm = GameManager::Instance();
    GameObject* c = cue.get();
    if (c && !movingWhiteBall && !ballsInMovement && isServer && isFirstTouch) {
        float ang = 0;
        Quat initRot = c->transform().rotation();
        Quat rot = initRot;
        ShotPowerScript* slider = ShotPowerIndicator.get();
        if (!(slider && slider->mouseDown) && displayTouched) {
            Input& input = Input::get();
            Vec3 pointer = input.pointerWorld();
            ang = cueplay::swipeTurnDegrees(input.getAxis("Mouse X"), input.getAxis("Mouse Y"), pointer,
                                            transform().position(), touchMousePos);
            touchMousePos = pointer;
        }
        co_await seconds(0.01f);
        if (displayTouched && cue) {
            // The turn applies to the cue as it is now: a fine-aim press or a tap may have turned it
            // during the wait.
            initRot = rot = cue->transform().rotation();
            Vec3 e = rot.eulerAngles();
            rot = Quat::euler(e.x, e.y, e.z + ang);
            cue->transform().setRotation(rot);
            if (ang != 0) swipeTurned_ = true;
            Vec3 before = initRot.eulerAngles(), after = rot.eulerAngles();
            if (isServer && !(before == after) && !gm.offlineMode)
                raiseMatchEventRetryOnce(MatchEvent::CueRotation, protocol::Value(rot));
        }
        canCheckAnotherCueRotation = true;
        drawTargetLines();
    } else {
        canCheckAnotherCueRotation = true;
        drawTargetLines();
    }
}

void CueController::drawTargetLines() {
    if (ballsInMovement) return;
    GameManager& gm = GameManager::Instance();
    GameObject* detector = posDetector.get();
    PhysicsSystem* world = PhysicsSystem::current();
    if (!detector) return;
    Vec3 ball = transform().position();
    Vec3 u = ball - detector->transform().position();
    u.z = 0;
    u = u.normalized();
    PlainLine* aimLine = lineRenderer.get();
    if (aimLine && gm.tableNumber <= 5) aimLine->setPosition(0, {ball.x, ball.y, kLineZ});

    rayOrigin = ball;
    rayDirection = u;
    hitInfo = world ? world->sphereCast(ball, radius, u, 20.0f, layerMask) : std::nullopt;
    if (!hitInfo) return;

    endPosition = rayOrigin + u * hitInfo->distance;
    endPosition.z = kLineZ;
    if (GameObject* ring = circle.get()) ring->transform().setPosition(endPosition);
    if (aimLine && gm.tableNumber <= 5) aimLine->setPosition(1, endPosition);

    bool hitBall = hitInfo->tag.find("Ball") != std::string::npos;
    bool refused = false;
    if (hitBall) {
        int J = rules::ballNumberOf(hitInfo->tag).value_or(0);
        bool allowed = rules::aimTargetAllowed(sharedFrameFacts(gm), J, isServer);
        if (allowed) {
            drawLine({ball.x, ball.y, kLineZ});
            return;
        }
        refused = true;
    }
    if (GameObject* marker = wrongBall.get()) {
        // The marker takes the ring's place, at the ghost ball beside the refused ball (it would otherwise
        // stand wherever the scene left it, with no ball near).
        if (refused) marker->transform().setPosition(endPosition);
        marker->setActive(refused);
    }
    if (GameObject* ring = circle.get()) {
        if (auto* ringLine = ring->getComponent<PlainLine>()) ringLine->enabled = !refused;
    }
    ballCollideFirst = false;
    if (lineRenderer2 && lineRenderer3) {
        lineRenderer2->enabled = false;
        lineRenderer3->enabled = false;
    }
}

void CueController::drawLine(Vec3 linePos) {
    GameManager& gm = GameManager::Instance();
    Vec3 O = hitInfo && hitInfo->object ? hitInfo->object->transform().position() : endPosition;
    O.z = kLineZ;
    if (GameObject* marker = wrongBall.get()) marker->setActive(false);
    if (GameObject* ring = circle.get()) {
        if (auto* ringLine = ring->getComponent<PlainLine>()) ringLine->enabled = true;
    }
    cueplay::GuideLines lines = cueplay::guideLines(linePos, endPosition, O, gm.cueAim);
    if (PlainLine* objectLine = lineRenderer3.get()) {
        objectLine->setPosition(0, lines.objectFrom);
        objectLine->setPosition(1, lines.objectTo);
    }
    if (PlainLine* deflection = lineRenderer2.get()) {
        deflection->setPosition(0, lines.deflectionFrom);
        deflection->setPosition(1, lines.deflectionTo);
    }
    ballCollideFirst = true;
    if (lineRenderer2) lineRenderer2->enabled = gm.showTargetLines;
    if (lineRenderer3) lineRenderer3->enabled = gm.showTargetLines;
}

float CueController::AngleBetweenThreePoints(Vec3 pointA, Vec3 pointB, Vec3 pointC) {
    return cueplay::angleBetweenThreePoints(pointA, pointB, pointC);
}

}  // namespace verdalis
