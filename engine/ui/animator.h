#pragma once
// Plays named clips on its object. play(name) starts a clip from its beginning (the first keys apply at
// once, so a clip that switches its object on works on an inactive object); the animator advances with game
// time after the frame's late updates. Clip events call the functions bound to their names; onEnd(clip)
// functions run when a non-looping clip finishes, after the clip's final values were applied. Playing
// another clip replaces the current one (its end functions do not run).

#include <functional>
#include <map>
#include <string>

#include "engine/component.h"
#include "engine/object.h"
#include "engine/ui/animation_clip.h"

namespace verdalis {

class Animator : public Component {
public:
    float speed = 1.0f;
    bool unscaledTime = false;

    void addClip(AnimationClip clip);
    bool hasClip(const std::string& name) const { return clips_.count(name) != 0; }
    const AnimationClip* clip(const std::string& name) const;

    // Starts `name` from the beginning; an unknown name is logged and ignored.
    void play(const std::string& name);
    void stop();
    bool isPlaying() const { return !current_.empty(); }
    bool isPlaying(const std::string& name) const { return current_ == name; }
    const std::string& currentClip() const { return current_; }
    float clipTime() const { return time_; }

    // Binds a clip event name to a function (several may share a name).
    void on(const std::string& eventName, std::function<void()> fn);
    void onEnd(const std::string& clipName, std::function<void()> fn);

    // Advances the current clip by `seconds` (the engine does this every frame).
    void advance(float seconds);
    void lateUpdate() override;

private:
    void sample(const AnimationClip& clip, float t);
    GameObject* target(const std::string& path) const;
    void setAlpha(GameObject& go, float alpha);
    void fire(const AnimationClip& clip, float from, float to, bool includeFrom);
    // Where the object at `path` rests: its place when a slide first moved it.
    Vec3 restOf(const std::string& path, const GameObject& go);

    std::map<std::string, AnimationClip> clips_;
    std::string current_;
    float time_ = 0;
    std::uint64_t lastFrame_ = ~0ull;
    std::multimap<std::string, std::function<void()>> events_;
    std::multimap<std::string, std::function<void()>> ends_;
    std::map<std::string, Vec3> relativeBase_;  // path → position when the clip started
    std::map<std::string, Vec3> rest_;          // path → resting place of the objects slides move
};

}  // namespace verdalis
