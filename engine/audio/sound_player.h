#pragma once
// A sound source on an object (the controllers' "audio source"): a clip, a volume from 0 to 1, play, stop,
// and whether it is playing. play() restarts the clip; playOneShot layers another clip without stopping
// this one. Sounds stop when the object is destroyed.

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_mixer.h"
#include "engine/component.h"

namespace verdalis {

class SoundPlayer : public Component {
public:
    SoundPlayer() = default;
    explicit SoundPlayer(AudioClipPtr clipIn, float volumeIn = 1.0f)
        : clip(std::move(clipIn)), volume_(volumeIn) {}

    AudioClipPtr clip;
    bool loop = false;
    bool playOnAwake = false;

    float volume() const { return volume_; }
    void setVolume(float v);
    void play();
    void stop();
    bool isPlaying() const;
    void playOneShot(AudioClipPtr other, float volumeScale = 1.0f);

    void awake() override;
    void onDestroy() override;

private:
    float volume_ = 1.0f;
    VoiceId voice_ = 0;
};

}  // namespace verdalis
