#pragma once
// Plain stand-ins for what the match scene only draws or plays: a sprite's visibility and picture, a text
// label, a line with its points, a named-state animation player and a sound player. They hold exactly the
// state the controllers set, so tests and the driver can read it, and draw nothing. The window layer replaces
// them with its own rendering, UI, animation and audio components under the same object names.

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/math.h"
#include "engine/component.h"

namespace verdalis {

// A picture on an object: shown or hidden, which picture (by name), tint (r, g, b, a in 0..1).
class PlainSprite : public Component {
public:
    bool visible = true;
    std::string picture;
    float color[4] = {1, 1, 1, 1};
    float fillAmount = 1.0f;  // radial fill of a clock face, 0 empty .. 1 full
};

// A text label, drawn at `alpha` (0 clear .. 1 opaque).
class PlainText : public Component {
public:
    std::string text;
    float alpha = 1.0f;
};

// A line through points (world units); `enabled` false hides it.
class PlainLine : public Component {
public:
    bool enabled = true;
    std::vector<Vec3> points = std::vector<Vec3>(2);
    void setPosition(std::size_t index, Vec3 p) {
        if (index >= points.size()) points.resize(index + 1);
        points[index] = p;
    }
};

// Plays named states. A state may be given a length and an end call (a clip event at its end), run that many
// seconds of game time after the state starts; playing another state first does not cancel it, as a clip
// event already scheduled by an animation is not cancelled either.
class PlainAnimator : public Component {
public:
    void play(const std::string& state) {
        current = state;
        played.push_back(state);
        auto it = endCalls_.find(state);
        if (it != endCalls_.end()) {
            auto call = it->second.second;
            invoke("clipEnd:" + state, it->second.first, [call] { call(); });
        }
    }
    void onClipEnd(const std::string& state, float lengthSeconds, std::function<void()> call) {
        endCalls_[state] = {lengthSeconds, std::move(call)};
    }
    std::string current;
    std::vector<std::string> played;

private:
    std::map<std::string, std::pair<float, std::function<void()>>> endCalls_;
};

// A sound player: clip name, volume 0..1, playing or not (headless there is nothing to hear).
class PlainSound : public Component {
public:
    std::string clip;
    float volume = 1.0f;
    bool playing = false;
    int plays = 0;
    void play() {
        playing = true;
        ++plays;
    }
    void stop() { playing = false; }
};

}  // namespace verdalis
