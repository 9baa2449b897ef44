#pragma once
// Behaviour attached to a game object. The engine calls the lifecycle hooks below on the main thread:
// awake once when the object first becomes active, onEnable/onDisable as it (or the component) is switched,
// start before its first update, update every frame, fixedUpdate every fixed step, lateUpdate after the
// frame's routines, onDestroy when its object is freed. Routines and delayed calls started here die with it.

#include <functional>
#include <optional>
#include <string>

#include "engine/events.h"
#include "engine/object.h"
#include "engine/routine.h"

namespace verdalis {

class GameObject;
class Transform;

class Component : public Object {
public:
    Component() = default;
    ~Component() override;

    GameObject& gameObject() const { return *gameObject_; }
    Transform& transform() const;
    const std::string& name() const;
    const std::string& tag() const;

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isActiveAndEnabled() const;

    // Lifecycle.
    virtual void awake() {}
    virtual void onEnable() {}
    virtual void start() {}
    virtual void update() {}
    virtual void fixedUpdate() {}
    virtual void lateUpdate() {}
    virtual void onDisable() {}
    virtual void onDestroy() {}
    virtual void onApplicationPause(bool /*paused*/) {}

    // Physics notifications, delivered after the fixed step in which they happened.
    virtual void onCollisionEnter(const Collision&) {}
    virtual void onTriggerEnter(const TriggerContact&) {}
    virtual void onTriggerExit(const TriggerContact&) {}

    // Pointer notifications on this object (the object whose hit test won the press).
    virtual void onPointerDown(const PointerEvent&) {}
    virtual void onPointerDrag(const PointerEvent&) {}  // every frame while held after a press here
    virtual void onPointerUp(const PointerEvent&) {}
    virtual void onPointerClick(const PointerEvent&) {}  // released over the object it was pressed on
    virtual void onPointerOver(const PointerEvent&) {}   // every frame while the pointer is over it
    virtual void onPointerEnter(const PointerEvent&) {}
    virtual void onPointerExit(const PointerEvent&) {}

    // Hit test for pointer input: the depth of the hit (smaller is nearer the viewer) or nothing. UI elements
    // are tested before world objects.
    virtual std::optional<float> hitTest(const PointerEvent&) const { return std::nullopt; }
    virtual bool isUiElement() const { return false; }
    // Where, in screen pixels, a press aimed at this component should land (the driver's "press"); nothing
    // means "the object's world position through the camera".
    virtual std::optional<Vec2> pointerAnchor() const { return std::nullopt; }

    // Routines: run at once up to their first wait; resumed by the scheduler only; stopped when this
    // component is destroyed or its object deactivated.
    RoutineHandle startRoutine(Routine routine);
    void stopAllRoutines();

    // Delayed calls "by name": `name` identifies the call for cancelInvoke/isInvoking; delay in seconds of
    // game time. A repeat rate > 0 makes the call repeat every `repeatSeconds` until cancelled.
    void invoke(std::string name, float delaySeconds, std::function<void()> call);
    void invokeRepeating(std::string name, float delaySeconds, float repeatSeconds,
                         std::function<void()> call);
    void cancelInvoke(const std::string& name);
    void cancelInvoke();
    bool isInvoking(const std::string& name) const;
    bool isInvoking() const;

private:
    friend class GameObject;
    friend class Scenes;
    friend class Engine;
    GameObject* gameObject_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool enableNotified_ = false;  // onEnable called and not yet matched by onDisable
};

}  // namespace verdalis
