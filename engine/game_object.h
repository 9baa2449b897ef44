#pragma once
// A named, tagged object of a scene: a transform, an active flag, a layer, and the components it owns.
// Objects are created into the scene being built or played (GameObject::create) and destroyed by marking
// (GameObject::destroy); the scene frees them at the end of the frame, after their components' onDestroy.

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/object.h"
#include "engine/transform.h"

namespace verdalis {

class Component;
class Scenes;

class GameObject : public Object {
public:
    // Creates an active object in the active scene (or the persistent set when `parent` lives there).
    static GameObject& create(std::string name, GameObject* parent = nullptr);
    // Marks `object` (and its children) destroyed now; it is freed at the end of the frame. With a delay in
    // seconds of game time, the marking itself happens later.
    static void destroy(GameObject* object, float delaySeconds = 0.0f);
    static void destroy(Component* component);
    // Moves a root object and its children to the set that survives scene loads.
    static void dontDestroyOnLoad(GameObject& object);

    // Lookups over the active scene and the persistent set. `find` and the tag lookups see active objects
    // only (like a person looking at the scene); `findAny` also sees inactive ones.
    static GameObject* find(std::string_view name);
    static GameObject* findAny(std::string_view name);
    static GameObject* findWithTag(std::string_view tag);
    static std::vector<GameObject*> findGameObjectsWithTag(std::string_view tag);

    ~GameObject() override;

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& tag() const { return tag_; }
    void setTag(std::string tag) { tag_ = std::move(tag); }
    bool compareTag(std::string_view tag) const { return tag_ == tag; }
    int layer() const { return layer_; }
    void setLayer(int layer) { layer_ = layer; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const;
    void setActive(bool active);

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }
    // Id of the scene load that owns the object; 0 for the persistent set.
    int sceneId() const { return sceneId_; }

    template <class T, class... Args>
    T& addComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>, "components derive from Component");
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *owned;
        attach(std::move(owned));
        return ref;
    }
    template <class T>
    T* getComponent() const {
        for (const auto& c : components_) {
            if (auto* t = dynamic_cast<T*>(c.get()); t && aliveComponent(*c)) return t;
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> getComponents() const {
        std::vector<T*> out;
        for (const auto& c : components_) {
            if (auto* t = dynamic_cast<T*>(c.get()); t && aliveComponent(*c)) out.push_back(t);
        }
        return out;
    }
    // This object, then its children depth-first; inactive children only with includeInactive.
    template <class T>
    T* getComponentInChildren(bool includeInactive = false) const {
        if (T* t = getComponent<T>()) return t;
        for (Transform* child : transform_.children()) {
            GameObject& go = child->gameObject();
            if (!go.alive() || (!includeInactive && !go.activeSelf())) continue;
            if (T* t = go.getComponentInChildren<T>(includeInactive)) return t;
        }
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    // Lets every component know the application was paused or resumed.
    void broadcastApplicationPause(bool paused);

private:
    friend class Scenes;
    friend class Transform;
    GameObject(std::string name, int sceneId);

    void attach(std::unique_ptr<Component> component);
    static bool aliveComponent(const Component& c);
    void onParentChanged();
    // Propagates a change of activeInHierarchy to components (awake/enable/disable) and children.
    void applyActivation(bool wasActive, bool isActive);
    void markDestroyedRecursive();

    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
    int sceneId_ = 0;
    Transform transform_{*this};
    std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace verdalis
