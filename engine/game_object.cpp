/*
 * Carries scene objects through creation, lookup, activation and destruction, on top of the
 * current Scenes that stores them. Attaching a component to an active object, or activating its
 * object later, leads it through awake() and then onEnable(); awoken_ and enableNotified_ record
 * what it has been told, so neither call is repeated by mistake. An object is active only when its
 * own flag and those of its ancestors are set, so changes travel down the tree. Destruction here
 * only marks things dead, which is why the walks test alive().
 */
#include "engine/game_object.h"

#include "engine/component.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scenes.h"

namespace verdalis {
namespace {
// Creating or attaching needs a scene to register with, so having none is fatal here, whereas the
// lookups below just report nothing found.
Scenes& scenesOrDie() {
    Scenes* s = Scenes::current();
    if (!s) {
        Log::error("GameObject used with no running engine");
        std::abort();
    }
    return *s;
}
}  // namespace

GameObject::GameObject(std::string name, int sceneId) : name_(std::move(name)), sceneId_(sceneId) {}

GameObject::~GameObject() = default;

GameObject& GameObject::create(std::string name, GameObject* parent) {
    return scenesOrDie().createObject(std::move(name), parent);
}

void GameObject::destroy(GameObject* object, float delaySeconds) {
    if (!object || !object->alive()) return;
    if (delaySeconds > 0) {
        // The object may already be gone when the delay ends, so the callback holds a Ref and
        // tests it instead of keeping a raw pointer.
        Ref<GameObject> target(object);
        Engine::current()->scheduler().invoke(nullptr, nullptr, "destroy", delaySeconds, 0, [target] {
            if (GameObject* go = target.get()) go->markDestroyedRecursive();
        });
        return;
    }
    object->markDestroyedRecursive();
}

void GameObject::destroy(Component* component) {
    if (!component || !component->alive()) return;
    component->markDead();
}

void GameObject::dontDestroyOnLoad(GameObject& object) {
    // Climbs to the topmost parent, so passing a child carries its whole tree over, not just the
    // child's branch.
    GameObject* root = &object;
    while (root->transform().parent()) root = &root->transform().parent()->gameObject();
    scenesOrDie().moveToPersistent(*root);
}

namespace {
// Takes the first match in the order of the scene's object list, so among objects of the same name
// or tag the earliest listed wins.
template <class Pred>
GameObject* findFirst(Pred pred) {
    Scenes* s = Scenes::current();
    if (!s) return nullptr;
    for (const auto& go : s->objects()) {
        if (go->alive() && pred(*go)) return go.get();
    }
    return nullptr;
}
}  // namespace

GameObject* GameObject::find(std::string_view name) {
    return findFirst([&](GameObject& go) { return go.name() == name && go.activeInHierarchy(); });
}

GameObject* GameObject::findAny(std::string_view name) {
    return findFirst([&](GameObject& go) { return go.name() == name; });
}

GameObject* GameObject::findWithTag(std::string_view tag) {
    return findFirst([&](GameObject& go) { return go.tag() == tag && go.activeInHierarchy(); });
}

std::vector<GameObject*> GameObject::findGameObjectsWithTag(std::string_view tag) {
    std::vector<GameObject*> out;
    if (Scenes* s = Scenes::current()) {
        for (const auto& go : s->objects()) {
            if (go->alive() && go->tag() == tag && go->activeInHierarchy()) out.push_back(go.get());
        }
    }
    return out;
}

bool GameObject::activeInHierarchy() const {
    for (const Transform* t = &transform_; t; t = t->parent()) {
        if (!t->gameObject().activeSelf_) return false;
    }
    return true;
}

void GameObject::setActive(bool active) {
    if (activeSelf_ == active) return;
    // Read before the flag changes. Under an inactive parent both readings are false, so nobody is
    // notified now; the components hear of it when the parent is activated.
    bool was = activeInHierarchy();
    activeSelf_ = active;
    applyActivation(was, activeInHierarchy());
}

void GameObject::onParentChanged() {
    // A new parent may change whether this object is active in the hierarchy; scene membership follows it.
    if (Transform* p = transform_.parent()) sceneId_ = p->gameObject().sceneId_;
}

bool GameObject::aliveComponent(const Component& c) { return c.alive(); }

void GameObject::applyActivation(bool wasActive, bool isActive) {
    if (wasActive == isActive) return;
    if (isActive) {
        // Indexed because awake() and onEnable() may attach components and reallocate the vector;
        // the size is read again each round, and the flags keep newly attached ones from being
        // told twice.
        for (std::size_t i = 0; i < components_.size(); ++i) {
            Component& c = *components_[i];
            if (!c.alive()) continue;
            if (!c.awoken_) {
                c.awoken_ = true;
                c.awake();
            }
            // The hierarchy is checked again because awake() or an earlier onEnable() may have
            // switched the object off.
            if (c.enabled_ && !c.enableNotified_ && activeInHierarchy()) {
                c.enableNotified_ = true;
                c.onEnable();
            }
        }
    } else {
        for (std::size_t i = 0; i < components_.size(); ++i) {
            Component& c = *components_[i];
            if (!c.alive()) continue;
            c.stopAllRoutines();
            if (c.enableNotified_) {
                c.enableNotified_ = false;
                c.onDisable();
            }
        }
    }
    // A child whose own flag is off is skipped with its subtree, since it was inactive before and
    // stays so. The list is copied because callbacks may reparent children.
    for (Transform* child : std::vector<Transform*>(transform_.children())) {
        GameObject& go = child->gameObject();
        if (go.alive() && go.activeSelf_) go.applyActivation(wasActive, isActive);
    }
}

void GameObject::markDestroyedRecursive() {
    if (!alive()) return;
    // Marked before the descent, so a repeated call on the same object returns at once.
    markDead();
    for (auto& c : components_) c->markDead();
    for (Transform* child : transform_.children()) child->gameObject().markDestroyedRecursive();
}

void GameObject::attach(std::unique_ptr<Component> component) {
    Component& c = *component;
    c.gameObject_ = this;
    components_.push_back(std::move(component));
    // Ownership, the back pointer and registration are all in place before awake(), which may
    // already use its object or look up sibling components.
    scenesOrDie().registerComponent(c);
    if (activeInHierarchy()) {
        c.awoken_ = true;
        c.awake();
        if (c.alive() && c.enabled_ && activeInHierarchy()) {
            c.enableNotified_ = true;
            c.onEnable();
        }
    }
}

void GameObject::broadcastApplicationPause(bool paused) {
    for (std::size_t i = 0; i < components_.size(); ++i) {
        // Neither the enabled flag nor activity is tested, so a disabled component that has been
        // awoken still hears of the pause.
        if (components_[i]->alive() && components_[i]->awoken_) components_[i]->onApplicationPause(paused);
    }
}

}  // namespace verdalis
