/*
 * Ties a component to its game object and to the current engine's scheduler. Name, tag and
 * transform come from the object, so those calls need an attached component. Routines and delayed
 * calls are passed on together with the component's liveness. Starting a call needs a current
 * engine, while cancelling or asking about one without an engine does nothing or answers false.
 */
#include "engine/component.h"

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/log.h"

namespace verdalis {

Component::~Component() = default;

Transform& Component::transform() const { return gameObject_->transform(); }
const std::string& Component::name() const { return gameObject_->name(); }
const std::string& Component::tag() const { return gameObject_->tag(); }

bool Component::isActiveAndEnabled() const {
    return enabled_ && gameObject_ && gameObject_->activeInHierarchy();
}

void Component::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // The new value is already stored, but on an inactive object no hook runs from here.
    if (!gameObject_ || !gameObject_->activeInHierarchy() || !alive()) return;
    if (enabled && !enableNotified_) {
        // A component that was disabled so far may not have had its awake yet; it must come before
        // the first onEnable.
        if (!awoken_) {
            awoken_ = true;
            awake();
        }
        // Set before the hook, so that if onEnable disables the component again, the nested call
        // sees the flag and runs onDisable.
        enableNotified_ = true;
        onEnable();
    } else if (!enabled && enableNotified_) {
        enableNotified_ = false;
        onDisable();
    }
}

RoutineHandle Component::startRoutine(Routine routine) {
    // Logs and returns an empty handle instead of throwing, so callers need no check beforehand.
    if (!gameObject_ || !gameObject_->activeInHierarchy() || !alive()) {
        Log::warning("Routine not started: '" + (gameObject_ ? gameObject_->name() : std::string("?")) +
                     "' is inactive or destroyed");
        return RoutineHandle();
    }
    return Engine::current()->scheduler().start(*this, liveness(), std::move(routine));
}

void Component::stopAllRoutines() {
    if (Engine* e = Engine::current()) e->scheduler().stopAll(*this);
}

void Component::invoke(std::string name, float delaySeconds, std::function<void()> call) {
    Engine::current()->scheduler().invoke(this, liveness(), std::move(name), delaySeconds, 0,
                                          std::move(call));
}

void Component::invokeRepeating(std::string name, float delaySeconds, float repeatSeconds,
                                std::function<void()> call) {
    // A zero or negative rate becomes 0, the value invoke passes for a call that runs once.
    Engine::current()->scheduler().invoke(this, liveness(), std::move(name), delaySeconds,
                                          repeatSeconds > 0 ? repeatSeconds : 0, std::move(call));
}

void Component::cancelInvoke(const std::string& name) {
    if (Engine* e = Engine::current()) e->scheduler().cancelInvoke(this, &name);
}

void Component::cancelInvoke() {
    if (Engine* e = Engine::current()) e->scheduler().cancelInvoke(this, nullptr);
}

bool Component::isInvoking(const std::string& name) const {
    Engine* e = Engine::current();
    return e && e->scheduler().isInvoking(this, &name);
}

bool Component::isInvoking() const {
    Engine* e = Engine::current();
    return e && e->scheduler().isInvoking(this, nullptr);
}

}  // namespace verdalis
