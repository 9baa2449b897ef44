#include "table/find_new_white_ball_position.h"

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/sphere_collider.h"
#include "match/game_manager.h"
#include "match/plain_display.h"
#include "table/lock_z_position.h"

namespace verdalis {
namespace {
bool isBall(const std::string& tag) { return tag.find("Ball") != std::string::npos; }
}  // namespace

void FindNewWhiteBallPosition::findNewPosition() {
    GameObject* white = GameManager::Instance().whiteBall.get();
    if (white) {
        if (auto* body = white->getComponent<Rigidbody>()) {
            body->setVelocity({});
            body->setAngularVelocity({});
            body->setConstraints(RigidbodyConstraints::FreezePositionZ);
        }
    }
    newPos = kStart;
    transform().setPosition(newPos);
    // Trigger notifications only tell changes; where the search starts, ask the world what the probe overlaps
    // (a probe that starts on a free spot would otherwise never hear that it is free).
    triggerCollides = overlapsBall();
    findNew = true;
}

bool FindNewWhiteBallPosition::overlapsBall() const {
    PhysicsSystem* physics = PhysicsSystem::current();
    if (!physics) return false;
    const GameObject* white = GameManager::Instance().whiteBall.get();
    const SphereCollider* probe = gameObject().getComponent<SphereCollider>();
    float r = probe ? probe->worldRadius() : 0.19f;
    for (const Ref<Component>& c : physics->overlapSphere(transform().position(), r)) {
        const GameObject* other = c ? &c->gameObject() : nullptr;
        if (other && other != &gameObject() && other != white && isBall(other->tag())) return true;
    }
    return false;
}

void FindNewWhiteBallPosition::update() {
    if (!findNew) return;
    if (!triggerCollides) {
        findNew = false;
        GameObject* white = GameManager::Instance().whiteBall.get();
        if (!white) return;
        white->transform().setPosition(newPos);
        if (auto* behaviour = white->getComponent<LockZPosition>()) behaviour->ballActive = true;
        if (auto* mesh = white->getComponent<PlainSprite>()) mesh->visible = true;
        if (GameObject* hand = ballHand.get()) {
            Vec3 at = hand->transform().position();
            hand->transform().setPosition({newPos.x, newPos.y, at.z});
        }
        return;
    }
    newPos.x -= 0.1f;
    transform().setPosition(newPos);
}

void FindNewWhiteBallPosition::onTriggerEnter(const TriggerContact& trigger) {
    if (!isBall(trigger.otherTag)) return;
    triggerCollides = true;
    Log::info("Trigger enter");
}

void FindNewWhiteBallPosition::onTriggerExit(const TriggerContact& trigger) {
    if (!isBall(trigger.otherTag)) return;
    // Leaving one ball while still over another is no free spot: ask the world again.
    triggerCollides = overlapsBall();
    Log::info("Trigger exit");
}

}  // namespace verdalis
