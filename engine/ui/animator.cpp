/*
 * Plays one clip at a time on an object and its children. play() records start positions, applies
 * the clip at time zero and fires its opening events; lateUpdate() then moves the clip on through
 * advance(), at most once per frame. Both write properties through sample() and call event
 * handlers through fire(). Handlers may start or stop clips, so advance() compares the current
 * name again after firing events.
 */
#include "engine/ui/animator.h"

#include <algorithm>

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/render/line_renderer.h"
#include "engine/render/renderable.h"
#include "engine/render/sprite_renderer.h"
#include "engine/time.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_rect.h"

namespace verdalis {
namespace {

// Interpolated value of a track at time t.
void valueAt(const AnimationTrack& tr, float t, float out[4]) {
    const auto& k = tr.keys;
    if (k.empty()) return;
    if (t <= k.front().time) {
        std::copy(k.front().value, k.front().value + 4, out);
        return;
    }
    // Keys must be sorted by time, which addClip() sees to. The first key later than t ends the
    // current stretch: value 0 at 0 s and 10 at 2 s with linear easing give 2.5 at 0.5 s.
    for (std::size_t i = 1; i < k.size(); ++i) {
        if (t < k[i].time) {
            const Keyframe& a = k[i - 1];
            const Keyframe& b = k[i];
            float span = b.time - a.time;
            float u = span > 0 ? applyEase(b.ease, (t - a.time) / span) : 1.0f;
            if (tr.property == AnimProperty::Active || tr.property == AnimProperty::Interactable)
                u = 0;  // steps hold until the next key
            for (int j = 0; j < 4; ++j) out[j] = a.value[j] + (b.value[j] - a.value[j]) * u;
            return;
        }
    }
    std::copy(k.back().value, k.back().value + 4, out);
}

}  // namespace

void Animator::addClip(AnimationClip clip) {
    std::sort(clip.events.begin(), clip.events.end(),
              [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
    // The stable sort keeps keys with equal times in the order given, so such a pair makes a jump
    // from the first value to the second.
    for (auto& tr : clip.tracks)
        std::stable_sort(tr.keys.begin(), tr.keys.end(),
                         [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
    std::string name = clip.name;
    clips_[name] = std::move(clip);
}

const AnimationClip* Animator::clip(const std::string& name) const {
    auto it = clips_.find(name);
    return it == clips_.end() ? nullptr : &it->second;
}

void Animator::on(const std::string& eventName, std::function<void()> fn) {
    events_.emplace(eventName, std::move(fn));
}
void Animator::onEnd(const std::string& clipName, std::function<void()> fn) {
    ends_.emplace(clipName, std::move(fn));
}

GameObject* Animator::target(const std::string& path) const {
    if (path.empty()) return &gameObject();
    // Looked up anew on each call, so sample() skips a child that is missing now and picks it up
    // once it exists.
    Transform* t = transform().find(path);
    return t ? &t->gameObject() : nullptr;
}

// A UI object needs one opacity on its UiRect; otherwise each Renderable on the object and below
// it gets the same value, replacing its own.
void Animator::setAlpha(GameObject& go, float alpha) {
    if (UiRect* r = UiRect::of(go)) {
        r->opacity = alpha;
        return;
    }
    auto visit = [&](auto&& self, GameObject& g) -> void {
        for (Renderable* r : g.getComponents<Renderable>()) r->opacity = alpha;
        for (Transform* child : g.transform().children()) self(self, child->gameObject());
    };
    visit(visit, go);
}

Vec3 Animator::restOf(const std::string& path, const GameObject& go) {
    // try_emplace keeps the first position seen: with rest at x = 100, a slide cut short at offset
    // 30 leaves the object at 130, yet the next slide still counts from 100.
    auto [it, added] = rest_.try_emplace(path, go.transform().localPosition());
    (void)added;
    return it->second;
}

void Animator::sample(const AnimationClip& c, float t) {
    for (const AnimationTrack& tr : c.tracks) {
        GameObject* go = target(tr.path);
        if (!go || tr.keys.empty()) continue;
        float v[4] = {0, 0, 0, 0};
        valueAt(tr, t, v);
        Transform& xf = go->transform();
        switch (tr.property) {
            case AnimProperty::Position: {
                Vec3 p{v[0], v[1], v[2]};
                if (tr.relative) p = relativeBase_[tr.path] + p;
                xf.setLocalPosition(p);
                break;
            }
            case AnimProperty::Scale: xf.setLocalScale({v[0], v[1], xf.localScale().z}); break;
            case AnimProperty::Rotation: xf.setLocalEulerAngles({0, 0, v[0]}); break;
            case AnimProperty::Alpha: setAlpha(*go, v[0]); break;
            case AnimProperty::Color: {
                Color col{v[0], v[1], v[2], v[3]};
                if (auto* g = go->getComponent<Graphic>())
                    g->color = col;
                else if (auto* s = go->getComponent<SpriteRenderer>())
                    s->color = col;
                else if (auto* l = go->getComponent<LineRenderer>())
                    l->setColor(col);
                break;
            }
            case AnimProperty::Active: {
                bool on = v[0] > 0.5f;
                if (go->activeSelf() != on) go->setActive(on);
                break;
            }
            case AnimProperty::Slide:
                xf.setLocalPosition(restOf(tr.path, *go) + Vec3{v[0], v[1], v[2]});
                break;
            case AnimProperty::Interactable:
                if (UiRect* r = UiRect::of(*go)) r->interactable = v[0] > 0.5f;
                break;
        }
    }
}

// Covers times after `from` up to and including `to`, so adjoining spans do not fire an event
// twice: one at 0.4 belongs to the span 0.3 to 0.4, not to 0.4 to 0.5. includeFrom is for events
// at time 0, which a span starting at 0 would otherwise miss.
void Animator::fire(const AnimationClip& c, float from, float to, bool includeFrom) {
    std::vector<std::string> due;
    for (const AnimationEvent& e : c.events)
        if ((e.time > from || (includeFrom && e.time >= from)) && e.time <= to) due.push_back(e.name);
    for (const std::string& name : due) {
        auto [a, b] = events_.equal_range(name);
        // Copied out first, so a handler that registers more handlers does not change the list
        // being run.
        std::vector<std::function<void()>> fns;
        for (auto it = a; it != b; ++it) fns.push_back(it->second);
        for (auto& fn : fns) fn();
    }
}

void Animator::play(const std::string& name) {
    const AnimationClip* c = clip(name);
    if (!c) {
        Log::warning("Animator on \"" + gameObject().name() + "\" has no clip \"" + name + "\"");
        return;
    }
    current_ = name;
    time_ = 0;
    lastFrame_ = Time::frameCount();  // the first advance comes with the next frame
    // Bases are taken afresh before sample() moves anything; taken later, they would already
    // contain the first key's offset.
    relativeBase_.clear();
    for (const AnimationTrack& tr : c->tracks)
        if (tr.relative)
            if (GameObject* go = target(tr.path)) relativeBase_[tr.path] = go->transform().localPosition();
    sample(*c, 0);
    fire(*c, 0, 0, true);
    // An animator whose object stays switched off cannot tick: the clip completes at once, so whoever
    // waits for its end is not left waiting.
    if (current_ == name && !gameObject().activeInHierarchy()) advance(c->duration + 1.0f);
}

// Leaves the properties as last sampled and does not call the end handlers.
void Animator::stop() { current_.clear(); }

void Animator::advance(float seconds) {
    if (current_.empty()) return;
    std::string name = current_;
    const AnimationClip* c = clip(name);
    if (!c) {
        current_.clear();
        return;
    }
    float from = time_;
    float to = time_ + seconds * speed;
    // A zero-length loop is kept out, since subtracting its duration would never end the loop
    // below.
    if (c->loop && c->duration > 0) {
        // Each wrap fires the tail and then the events at 0: with duration 1, moving from 0.9 by
        // 0.3 fires up to 1, wraps and goes on to 0.2. End handlers are not called on a wrap.
        while (to >= c->duration) {
            fire(*c, from, c->duration, false);
            if (current_ != name) return;
            to -= c->duration;
            from = 0;
            fire(*c, 0, 0, true);
            if (current_ != name) return;
        }
        time_ = to;
        sample(*c, time_);
        fire(*c, from, to, false);
        return;
    }
    // Frame times are floats: a clip whose end falls within a rounding error of this frame ends in it.
    constexpr float kEndTolerance = 1e-4f;
    bool finished = to >= c->duration - kEndTolerance;
    // Snapped to the exact end so that events placed at the duration fire.
    if (finished) to = c->duration;
    time_ = std::min(to, c->duration);
    sample(*c, time_);
    // A clip that switched its own object off cannot tick again: it ends now, with its final values.
    if (!finished && !gameObject().activeInHierarchy()) {
        finished = true;
        time_ = c->duration;
        sample(*c, time_);
    }
    fire(*c, from, time_, false);
    if (current_ != name) return;  // an event started another clip
    if (finished) {
        // Cleared before the end handlers run, so a clip started by one of them is kept.
        current_.clear();
        auto [a, b] = ends_.equal_range(name);
        std::vector<std::function<void()>> fns;
        for (auto it = a; it != b; ++it) fns.push_back(it->second);
        for (auto& fn : fns) fn();
    }
}

void Animator::lateUpdate() {
    // play() stores the current frame number, so a clip started this frame keeps its opening
    // values until the next.
    if (lastFrame_ == Time::frameCount()) return;
    lastFrame_ = Time::frameCount();
    advance(unscaledTime ? Time::unscaledDeltaTime() : Time::deltaTime());
}

}  // namespace verdalis
