/*
 * Holds the game's objects and components and carries out scene loads and destruction. A load
 * request only stores a name; applyPendingLoad later marks the old scene's objects, frees them
 * through freeDestroyed and runs the builder under a new scene id. Objects with scene id 0 are
 * persistent, so loads pass over them. Destroying takes two steps: objects are marked first, then
 * freeDestroyed runs the callbacks and releases the memory.
 */
#include "engine/scenes.h"

#include <algorithm>

#include "engine/component.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/log.h"

namespace verdalis {

Scenes* Scenes::current() {
    Engine* e = Engine::current();
    return e ? &e->scenes() : nullptr;
}

void Scenes::registerScene(std::string name, Builder builder) {
    builders_[std::move(name)] = std::move(builder);
}

void Scenes::loadScene(const std::string& name) {
    if (!hasScene(name)) {
        Log::error("Scene '" + name + "' is not registered");
        return;
    }
    pendingLoad_ = name;
}

GameObject& Scenes::createObject(std::string name, GameObject* parent) {
    // A child joins its parent's scene, so one created under a persistent object is persistent
    // too. Before the first load activeId_ is 0, which makes parentless objects persistent as
    // well.
    int sceneId = parent ? parent->sceneId() : activeId_;
    objects_.push_back(std::unique_ptr<GameObject>(new GameObject(std::move(name), sceneId)));
    GameObject& go = *objects_.back();
    if (parent) go.transform().setParent(&parent->transform(), false);
    return go;
}

void Scenes::moveToPersistent(GameObject& root) {
    std::vector<GameObject*> stack{&root};
    while (!stack.empty()) {
        GameObject* go = stack.back();
        stack.pop_back();
        go->sceneId_ = 0;
        // Each object carries its own scene id, so a descendant left with the old one would be
        // marked destroyed at the next load.
        for (Transform* c : go->transform().children()) stack.push_back(&c->gameObject());
    }
}

void Scenes::freeDestroyed() {
    // First let every dying component say goodbye while all of them still exist.
    for (;;) {
        // Collected first because the callbacks below may add components and so reallocate
        // components_.
        std::vector<Component*> dying;
        for (Component* c : components_) {
            if (!c->alive() && c->gameObject_) dying.push_back(c);
        }
        if (dying.empty()) break;
        for (Component* c : dying) {
            if (c->enableNotified_) {
                c->enableNotified_ = false;
                c->onDisable();
            }
            if (c->awoken_) c->onDestroy();
            // Stopped after onDestroy, so routines started there are cancelled too.
            if (Engine::current()) Engine::current()->scheduler().stopAll(*c);
            c->gameObject_ = nullptr;  // done; freed below
        }
        // onDestroy may destroy more: loop until quiet.
    }
    // These lists hold plain pointers, so they are purged before the erasures below free the
    // components.
    std::erase_if(components_, [](Component* c) { return c->gameObject_ == nullptr; });
    std::erase_if(pendingStart_, [](Component* c) { return c->gameObject_ == nullptr; });
    for (auto& go : objects_) {
        if (go->alive()) {
            std::erase_if(go->components_, [](const std::unique_ptr<Component>& c) { return !c->alive(); });
        }
    }
    // Children are freed with their parents: detach dead objects first so no transform points at freed
    // memory.
    for (auto& go : objects_) {
        if (!go->alive()) {
            go->transform().detachFromParent();
            for (Transform* child : std::vector<Transform*>(go->transform().children()))
                child->detachFromParent();
        }
    }
    std::erase_if(objects_, [](const std::unique_ptr<GameObject>& go) { return !go->alive(); });
}

bool Scenes::applyPendingLoad() {
    if (pendingLoad_.empty()) return false;
    std::string name = std::move(pendingLoad_);
    // Cleared before any callback or builder runs, so a load they ask for stays pending for the
    // next call.
    pendingLoad_.clear();
    for (auto& go : objects_) {
        if (go->alive() && go->sceneId() != 0) go->markDestroyedRecursive();
    }
    freeDestroyed();
    if (onSceneUnloaded) onSceneUnloaded();
    activeId_ = nextSceneId_++;
    activeName_ = name;
    building_ = true;
    builders_[name]();
    building_ = false;
    Log::info("Scene loaded: " + name);
    return true;
}

void Scenes::destroyAll() {
    for (auto& go : objects_) {
        if (go->alive()) go->markDestroyedRecursive();
    }
    freeDestroyed();
    objects_.clear();
    components_.clear();
    pendingStart_.clear();
}

}  // namespace verdalis
