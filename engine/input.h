#pragma once
// One primary pointer (mouse or first touch). The platform layer and the driver feed raw pointer actions;
// once a frame, at the input phase, the engine applies at most one press or release (so a press and its
// release never fall in the same frame), updates the per-frame state the controllers read, and delivers
// press / drag / release / over / enter / exit to the object under the pointer, UI elements first.

#include <cstdint>
#include <deque>
#include <string_view>

#include "base/math.h"
#include "engine/events.h"
#include "engine/object.h"

namespace verdalis {

class Camera;
class Component;
class GameObject;
class Scenes;

enum class PointerAction { Down, Move, Up };

class Input {
public:
    // Feeding (any code on the main thread: platform events, the driver).
    void feed(PointerAction action, Vec2 screen);
    // Mouse wheel or two-finger scroll, in lines (positive up), for scroll lists.
    void feedScroll(float lines) { pendingScroll_ += lines; }
    bool hasPendingActions() const { return !pending_.empty(); }
    // The platform's "back" (Esc on a keyboard, the back button on a phone), taken at the next input phase.
    void feedBack() { pendingBack_ = true; }

    // The engine's input phase.
    void process(Scenes& scenes, const Camera& camera);

    // Per-frame state, as the controllers read it.
    static Input& get();
    bool pointerHeld() const { return held_; }
    bool pointerPressedThisFrame() const { return pressedThisFrame_; }
    bool pointerReleasedThisFrame() const { return releasedThisFrame_; }
    Vec2 pointerScreen() const { return screen_; }
    Vec3 pointerWorld() const { return world_; }
    Vec2 pointerDelta() const { return delta_; }
    float scrollDelta() const { return scroll_; }
    bool backPressedThisFrame() const { return back_; }
    // "Mouse X" / "Mouse Y": pointer movement since the previous frame, in tenths of a pixel of a 720-pixel
    // high screen (so the feel does not change with resolution); y grows upwards. Other names read 0.
    float getAxis(std::string_view name) const;
    // Whether the object under the pointer at the last press was a UI element (buttons swallow presses).
    bool pressOverUi() const { return pressOverUi_; }
    GameObject* pressedObject() const;
    GameObject* hoveredObject() const;

    void reset();

private:
    GameObject* hitTest(Scenes& scenes, const PointerEvent& ev, bool& isUi) const;
    void deliver(GameObject* target, void (Component::*hook)(const PointerEvent&), const PointerEvent& ev);

    std::deque<std::pair<PointerAction, Vec2>> pending_;
    float pendingScroll_ = 0;
    bool pendingBack_ = false;
    bool back_ = false;
    bool held_ = false;
    bool pressedThisFrame_ = false;
    bool releasedThisFrame_ = false;
    bool pressOverUi_ = false;
    Vec2 screen_{};
    Vec2 lastScreen_{};
    Vec3 world_{};
    Vec2 delta_{};
    float scroll_ = 0;
    int screenHeight_ = 720;
    Ref<GameObject> pressed_;
    Ref<GameObject> hovered_;
};

}  // namespace verdalis
