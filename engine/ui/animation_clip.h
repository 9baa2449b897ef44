#pragma once
// A named animation: tracks that move properties of the animated object (or of a child found by path)
// through keyframes, and events called at given times. Values between keys are eased; a track holds its
// first value before its first key and its last after its last.
//
// Properties: Position (local position; with `relative` the keys are offsets from where the object was when
// the clip started), Scale (local scale), Rotation (degrees about z), Alpha (0 to 1: the UiRect's opacity of
// a UI object, otherwise the opacity of every sprite, line, ball and label under it), Color (the
// colour of the object's graphic or sprite), Active (steps, no easing), Slide (offsets from the object's
// resting place: where it stood the first time its animator moved it, so a slide cut short by another clip
// leaves no drift behind) and Interactable (steps: whether the buttons under a UI object take presses).

#include <string>
#include <vector>

#include "base/math.h"
#include "engine/render/color.h"

namespace verdalis {

enum class AnimProperty { Position, Scale, Rotation, Alpha, Color, Active, Slide, Interactable };
enum class Ease { Linear, InQuad, OutQuad, InOutQuad, OutBack, Step };

struct Keyframe {
    float time = 0;                 // seconds from the clip's start
    float value[4] = {0, 0, 0, 0};  // x, y, z (position, scale), r, g, b, a (colour), [0] for the rest
    Ease ease = Ease::OutQuad;      // easing of the stretch that ends at this key
};

struct AnimationTrack {
    std::string path;  // child path below the animated object ("" for the object itself)
    AnimProperty property = AnimProperty::Position;
    bool relative = false;
    std::vector<Keyframe> keys;
};

struct AnimationEvent {
    float time = 0;
    std::string name;  // bound to a function with Animator::on(name, ...)
};

struct AnimationClip {
    std::string name;
    float duration = 0;  // seconds; events at `duration` fire when the clip ends
    bool loop = false;
    std::vector<AnimationTrack> tracks;
    std::vector<AnimationEvent> events;

    // Builders.
    AnimationClip& position(std::string path, std::vector<std::pair<float, Vec3>> keys, bool relative = false,
                            Ease ease = Ease::OutQuad);
    AnimationClip& scale(std::string path, std::vector<std::pair<float, float>> keys,
                         Ease ease = Ease::OutQuad);
    AnimationClip& rotation(std::string path, std::vector<std::pair<float, float>> keys,
                            Ease ease = Ease::Linear);
    AnimationClip& alpha(std::string path, std::vector<std::pair<float, float>> keys,
                         Ease ease = Ease::Linear);
    AnimationClip& color(std::string path, std::vector<std::pair<float, Color>> keys,
                         Ease ease = Ease::Linear);
    AnimationClip& active(std::string path, std::vector<std::pair<float, bool>> keys);
    AnimationClip& slide(std::string path, std::vector<std::pair<float, Vec3>> keys,
                         Ease ease = Ease::OutQuad);
    AnimationClip& interactable(std::string path, std::vector<std::pair<float, bool>> keys);
    AnimationClip& event(float time, std::string name);
};

float applyEase(Ease ease, float t);

}  // namespace verdalis
