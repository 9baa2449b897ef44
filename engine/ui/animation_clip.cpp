/*
 * Builds animation clips through chained calls and supplies the easing curves used between keys.
 * The track builders pack their keys into one four-float layout, append a track and return the
 * clip; event() adds an event instead. Times passed in lengthen the clip as needed. Nothing is
 * sorted here, so keys and events keep the order in which they were given.
 */
#include "engine/ui/animation_clip.h"

#include <algorithm>

namespace verdalis {

float applyEase(Ease ease, float t) {
    // Times outside the stretch give the curve's end values.
    t = std::clamp(t, 0.0f, 1.0f);
    switch (ease) {
        case Ease::Linear: return t;
        case Ease::InQuad: return t * t;
        case Ease::OutQuad: return 1 - (1 - t) * (1 - t);
        // Two mirrored halves meet at 0.5: t = 0.25 gives 0.125 and t = 0.75 gives 0.875.
        case Ease::InOutQuad: return t < 0.5f ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
        case Ease::OutBack: {
            const float c1 = 1.70158f, c3 = c1 + 1;
            float u = t - 1;
            // Starts at 0 and ends at 1 but overshoots on the way: t = 0.5 gives about 1.09, so
            // eased values can pass the target key.
            return 1 + c3 * u * u * u + c1 * u * u;
        }
        case Ease::Step: return t < 1 ? 0.0f : 1.0f;
    }
    return t;
}

namespace {
// The returned reference points into the tracks vector and holds only until another track is
// added.
AnimationTrack& addTrack(AnimationClip& c, std::string path, AnimProperty p) {
    c.tracks.push_back({std::move(path), p, false, {}});
    return c.tracks.back();
}
// Only ever lengthens: a duration already beyond t stays.
void grow(AnimationClip& c, float t) { c.duration = std::max(c.duration, t); }
AnimationTrack& vectorTrack(AnimationClip& c, std::string path, AnimProperty p,
                            const std::vector<std::pair<float, Vec3>>& keys, Ease ease) {
    AnimationTrack& tr = addTrack(c, std::move(path), p);
    for (auto& [t, v] : keys) {
        tr.keys.push_back({t, {v.x, v.y, v.z, 0}, ease});
        grow(c, t);
    }
    return tr;
}
void stepTrack(AnimationClip& c, std::string path, AnimProperty p,
               const std::vector<std::pair<float, bool>>& keys) {
    AnimationTrack& tr = addTrack(c, std::move(path), p);
    for (auto& [t, on] : keys) {
        // Booleans become 1 and 0; the animator reads a value above 0.5 as on.
        tr.keys.push_back({t, {on ? 1.0f : 0.0f, 0, 0, 0}, Ease::Step});
        grow(c, t);
    }
}
}  // namespace

AnimationClip& AnimationClip::position(std::string path, std::vector<std::pair<float, Vec3>> keys,
                                       bool relative, Ease ease) {
    vectorTrack(*this, std::move(path), AnimProperty::Position, keys, ease).relative = relative;
    return *this;
}

AnimationClip& AnimationClip::scale(std::string path, std::vector<std::pair<float, float>> keys, Ease ease) {
    AnimationTrack& tr = addTrack(*this, std::move(path), AnimProperty::Scale);
    for (auto& [t, v] : keys) {
        // The z slot is filler, as the animator keeps the object's own z scale.
        tr.keys.push_back({t, {v, v, 1, 0}, ease});
        grow(*this, t);
    }
    return *this;
}

AnimationClip& AnimationClip::rotation(std::string path, std::vector<std::pair<float, float>> keys,
                                       Ease ease) {
    AnimationTrack& tr = addTrack(*this, std::move(path), AnimProperty::Rotation);
    for (auto& [t, v] : keys) {
        tr.keys.push_back({t, {v, 0, 0, 0}, ease});
        grow(*this, t);
    }
    return *this;
}

AnimationClip& AnimationClip::alpha(std::string path, std::vector<std::pair<float, float>> keys, Ease ease) {
    AnimationTrack& tr = addTrack(*this, std::move(path), AnimProperty::Alpha);
    for (auto& [t, v] : keys) {
        tr.keys.push_back({t, {v, 0, 0, 0}, ease});
        grow(*this, t);
    }
    return *this;
}

AnimationClip& AnimationClip::color(std::string path, std::vector<std::pair<float, Color>> keys, Ease ease) {
    AnimationTrack& tr = addTrack(*this, std::move(path), AnimProperty::Color);
    for (auto& [t, c] : keys) {
        tr.keys.push_back({t, {c.r, c.g, c.b, c.a}, ease});
        grow(*this, t);
    }
    return *this;
}

AnimationClip& AnimationClip::active(std::string path, std::vector<std::pair<float, bool>> keys) {
    stepTrack(*this, std::move(path), AnimProperty::Active, keys);
    return *this;
}

AnimationClip& AnimationClip::slide(std::string path, std::vector<std::pair<float, Vec3>> keys, Ease ease) {
    // Keys are stored as plain offsets; the animator adds the resting place when it samples.
    vectorTrack(*this, std::move(path), AnimProperty::Slide, keys, ease);
    return *this;
}

AnimationClip& AnimationClip::interactable(std::string path, std::vector<std::pair<float, bool>> keys) {
    stepTrack(*this, std::move(path), AnimProperty::Interactable, keys);
    return *this;
}

AnimationClip& AnimationClip::event(float time, std::string eventName) {
    events.push_back({time, std::move(eventName)});
    // An event after the last key lengthens the clip so that playback reaches it: keys up to 1.5
    // and an event at 2 give a duration of 2.
    grow(*this, time);
    return *this;
}

}  // namespace verdalis
