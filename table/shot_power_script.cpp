#include "table/shot_power_script.h"

#include <algorithm>
#include <cmath>

#include "engine/game_object.h"
#include "engine/input.h"
#include "engine/log.h"
#include "match/game_manager.h"
#include "match/match_events.h"
#include "match/plain_display.h"
#include "table/cue_controller.h"

namespace verdalis {
namespace {

// The slider loads and strikes only for the player at the table, and not while the turn waits for a named
// pocket (the controls are withheld then, the slider faded out).
bool controlsShown(const CueController& controller) {
    return controller.isServer && controller.canShowControllers;
}

}  // namespace

void ShotPowerScript::start() {
    if (GameObject* ball = GameObject::findAny("WhiteBall")) cueScript = ball->getComponent<CueController>();
    if (GameObject* handle = cue.get()) initialPos = handle->transform().position();
    if (!mainObject) mainObject = &gameObject();
    if (!anim) anim = mainObject->getComponent<PlainAnimator>();
    setIndicatorColor();
    if (PlainSprite* indicator = shotColorIndicator.get())
        std::copy(indicator->color, indicator->color + 4, initColor);
    if (PlainAnimator* a = anim.get())
        a->play(GameManager::Instance().roomOwner ? "MakeVisible" : "ShotPowerAnimation");
}

float ShotPowerScript::pullFraction() const {
    GameObject* handle = cue.get();
    GameObject* end = posEnd.get();
    if (!handle || !end) return 0;
    float travel = end->transform().position().y - initialPos.y;
    return travel == 0 ? 0 : std::fabs((handle->transform().position().y - initialPos.y) / travel);
}

void ShotPowerScript::onPointerDown(const PointerEvent& ev) {
    // While a pocket is being named the faded slider takes no press (nor hides the hand marker).
    if (CueController* controller = cueScript.get(); controller && !controller->canShowControllers) return;
    FinishPunch = false;
    mouseDown = true;
    initYPos = ev.world.y;
    deactivateDone = false;
    if (GameObject* c = cueMain.get()) initMainCuePos = c->transform().position();
    if (GameObject* m = cueMainMoveTo.get()) initMainCouPositionDetector = m->transform().position();
    if (GameObject* hand = GameManager::Instance().ballHand.get()) hand->setActive(false);
}

void ShotPowerScript::update() {
    CueController* controller = cueScript.get();
    GameObject* handle = cue.get();
    GameObject* end = posEnd.get();
    if (!mouseDown || deactivateDone || !controller || !controlsShown(*controller) || !handle || !end) return;
    float endY = end->transform().position().y;
    float y = initialPos.y + (Input::get().pointerWorld().y - initYPos);
    y = std::clamp(y, endY, initialPos.y);
    Vec3 at = handle->transform().position();
    handle->transform().setPosition({at.x, y, at.z});
    if (GameObject* table = cueMain.get()) {
        Vec3 toward = initMainCouPositionDetector - initMainCuePos;
        float room = toward.magnitude();
        float pull = std::min(room, (initialPos.y - y) * 0.5f);
        table->transform().setPosition(initMainCuePos + toward.normalized() * pull);
        if (!GameManager::Instance().offlineMode)
            raiseMatchEvent(MatchEvent::CuePull, protocol::Value(table->transform().position()));
    }
    setIndicatorColor();
}

void ShotPowerScript::onPointerUp(const PointerEvent&) {
    GameManager& gm = GameManager::Instance();
    CueController* controller = cueScript.get();
    if (!gm.stopTimer && controller && controlsShown(*controller)) {
        invoke("deactivate", 0.5f, [this] { deactivate(); });
        deactivateDone = true;
        controller->steps = int(pullFraction() * 50.0f);
        if (controller->steps < 1) {
            Log::info("no es mayor a cero");
        } else {
            Log::info("es mayor a cero");
            if (PlainAnimator* a = anim.get()) a->play("ShotPowerAnimation");
            controller->shouldShot = true;
            controller->startShoot = true;
            if (GameObject* table = cueMain.get()) table->setActive(false);
        }
        if (GameObject* handle = cue.get()) handle->transform().setPosition(initialPos);
        if (GameObject* table = cueMain.get()) table->transform().setPosition(initMainCuePos);
        if (PlainSprite* indicator = shotColorIndicator.get())
            std::copy(initColor, initColor + 4, indicator->color);
        invoke("FinishPunchs", 1.0f, [this] { FinishPunchs(); });
    } else {
        invoke("deactivate", 0.5f, [this] { deactivate(); });
        deactivateDone = true;
        resetCue();
    }
}

void ShotPowerScript::resetCue() {
    if (!mouseDown) return;
    if (GameObject* handle = cue.get()) {
        Vec3 at = handle->transform().position();
        handle->transform().setPosition({at.x, initialPos.y, at.z});
    }
    if (GameObject* table = cueMain.get()) table->transform().setPosition(initMainCuePos);
    if (PlainSprite* indicator = shotColorIndicator.get())
        std::copy(initColor, initColor + 4, indicator->color);
}

void ShotPowerScript::setIndicatorColor() {
    PlainSprite* indicator = shotColorIndicator.get();
    GameObject* handle = cue.get();
    if (!indicator || !handle) return;
    float g = (std::fabs(handle->transform().position().y - initialPos.y) * 45.0f + 80.0f) / 255.0f;
    indicator->color[0] = indicator->color[1] = indicator->color[2] = g;
}

}  // namespace verdalis
