#pragma once
// The objects of the running game: the active scene's and the persistent set (objects that survive scene
// loads). Scenes are registered by name with a builder that creates their objects; a load asked for during a
// frame happens at the end of that frame: the old scene's objects are destroyed (onDestroy), then the new
// scene is built.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace verdalis {

class Component;
class GameObject;

class Scenes {
public:
    using Builder = std::function<void()>;

    static Scenes* current();

    void registerScene(std::string name, Builder builder);
    bool hasScene(const std::string& name) const { return builders_.count(name) != 0; }
    // Asks for a load at the end of the frame; the last request of a frame wins. Unknown names are logged
    // and ignored.
    void loadScene(const std::string& name);
    const std::string& activeSceneName() const { return activeName_; }
    int activeSceneId() const { return activeId_; }
    bool loadPending() const { return !pendingLoad_.empty(); }

    // Engine internals.
    GameObject& createObject(std::string name, GameObject* parent);
    void registerComponent(Component& c) {
        components_.push_back(&c);
        pendingStart_.push_back(&c);
    }
    // Components that have not had start() yet; the engine takes them as they become active and enabled.
    std::vector<Component*>& pendingStart() { return pendingStart_; }
    const std::vector<Component*>& componentsSnapshot() const { return components_; }
    const std::vector<std::unique_ptr<GameObject>>& objects() const { return objects_; }
    void moveToPersistent(GameObject& root);
    // Frees objects and components marked destroyed; runs their onDisable/onDestroy first.
    void freeDestroyed();
    // Performs a pending load, if any. Returns true when a scene was loaded.
    bool applyPendingLoad();
    // Destroys every object, persistent ones included (engine shutdown).
    void destroyAll();

    std::function<void()> onSceneUnloaded;  // called between unloading the old scene and building the new one

private:
    friend class Engine;
    std::map<std::string, Builder> builders_;
    std::string activeName_;
    int activeId_ = 0;
    int nextSceneId_ = 1;
    std::string pendingLoad_;
    std::vector<std::unique_ptr<GameObject>> objects_;
    std::vector<Component*> components_;
    std::vector<Component*> pendingStart_;
    bool building_ = false;
};

}  // namespace verdalis
