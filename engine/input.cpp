#include "engine/input.h"

#include "engine/camera.h"
#include "engine/component.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/scenes.h"

namespace verdalis {

Input& Input::get() { return Engine::current()->input(); }

void Input::feed(PointerAction action, Vec2 screen) { pending_.emplace_back(action, screen); }

float Input::getAxis(std::string_view name) const {
    float scale = 0.1f * 720.0f / float(screenHeight_ > 0 ? screenHeight_ : 720);
    if (name == "Mouse X") return delta_.x * scale;
    if (name == "Mouse Y") return -delta_.y * scale;
    return 0.0f;
}

GameObject* Input::pressedObject() const { return pressed_.get(); }
GameObject* Input::hoveredObject() const { return hovered_.get(); }

void Input::reset() {
    pending_.clear();
    held_ = pressedThisFrame_ = releasedThisFrame_ = pressOverUi_ = false;
    pendingBack_ = back_ = false;
    delta_ = {};
    pressed_.reset();
    hovered_.reset();
}

GameObject* Input::hitTest(Scenes& scenes, const PointerEvent& ev, bool& isUi) const {
    GameObject* best = nullptr;
    bool bestUi = false;
    float bestDepth = 0;
    for (Component* c : scenes.componentsSnapshot()) {
        if (!c->alive() || !c->isActiveAndEnabled()) continue;
        std::optional<float> depth = c->hitTest(ev);
        if (!depth) continue;
        bool ui = c->isUiElement();
        // UI beats world; then the nearer (smaller depth); then the later-created (drawn on top).
        bool better = !best || (ui && !bestUi) || (ui == bestUi && *depth <= bestDepth);
        if (better) {
            best = &c->gameObject();
            bestUi = ui;
            bestDepth = *depth;
        }
    }
    isUi = bestUi;
    return best;
}

void Input::deliver(GameObject* target, void (Component::*hook)(const PointerEvent&),
                    const PointerEvent& ev) {
    if (!target || !target->alive() || !target->activeInHierarchy()) return;
    for (Component* c : target->getComponents<Component>()) {
        if (c->alive() && c->isActiveAndEnabled()) (c->*hook)(ev);
    }
}

void Input::process(Scenes& scenes, const Camera& camera) {
    screenHeight_ = camera.screenHeight;
    pressedThisFrame_ = releasedThisFrame_ = false;
    scroll_ = pendingScroll_;
    pendingScroll_ = 0;
    back_ = pendingBack_;
    pendingBack_ = false;
    lastScreen_ = screen_;

    // Moves before the next press/release are applied together; one transition per frame at most.
    bool transition = false;
    while (!pending_.empty()) {
        auto [action, pos] = pending_.front();
        if (action == PointerAction::Move) {
            screen_ = pos;
            pending_.pop_front();
            continue;
        }
        if (transition) break;
        transition = true;
        screen_ = pos;
        pending_.pop_front();
        if (action == PointerAction::Down && !held_) {
            held_ = true;
            pressedThisFrame_ = true;
            lastScreen_ = pos;  // a press starts a new stroke: no movement across the jump
        } else if (action == PointerAction::Up && held_) {
            held_ = false;
            releasedThisFrame_ = true;
        }
    }
    delta_ = screen_ - lastScreen_;
    world_ = camera.screenToWorld(screen_);

    PointerEvent ev{screen_, world_, delta_};
    bool isUi = false;
    GameObject* under = hitTest(scenes, ev, isUi);

    if (hovered_.get() != under) {
        deliver(hovered_.get(), &Component::onPointerExit, ev);
        hovered_.reset(under);
        deliver(under, &Component::onPointerEnter, ev);
    }
    if (pressedThisFrame_) {
        pressOverUi_ = isUi;
        pressed_.reset(under);
        deliver(under, &Component::onPointerDown, ev);
    } else if (held_ && pressed_) {
        deliver(pressed_.get(), &Component::onPointerDrag, ev);
    }
    if (under) deliver(under, &Component::onPointerOver, ev);
    if (releasedThisFrame_) {
        GameObject* wasPressed = pressed_.get();
        deliver(wasPressed, &Component::onPointerUp, ev);
        if (wasPressed && wasPressed == under) deliver(wasPressed, &Component::onPointerClick, ev);
        pressed_.reset();
    }
}

}  // namespace verdalis
