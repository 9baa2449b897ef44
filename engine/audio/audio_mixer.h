#pragma once
// Mixes the playing sounds. Two back ends: SDL2 audio (the window opens it with openDevice) and silence
// (headless and tests), in which a sound "plays" for its clip's length of the engine's clock, so
// `isPlaying` means the same thing in both. play/stop/volume are called on the main thread; the SDL audio
// thread only mixes, under the mixer's lock. At most kMaxVoices sounds play at once; a new one beyond that
// takes the place of the oldest.

#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/audio/audio_clip.h"

namespace verdalis {

using VoiceId = std::uint64_t;

class AudioMixer {
public:
    static AudioMixer& get();
    static constexpr std::size_t kMaxVoices = 32;
    static constexpr int kOutputRate = 44100;

    // Opens the default output device (SDL's audio subsystem must be initialised). False: stays silent.
    bool openDevice();
    void closeDevice();
    bool deviceOpen() const { return device_ != 0; }
    // Pauses output while the application is in the background.
    void setPaused(bool paused);

    VoiceId play(AudioClipPtr clip, float volume, bool loop);
    void stop(VoiceId id);
    void setVolume(VoiceId id, float volume);
    bool isPlaying(VoiceId id);
    void stopAll();
    float masterVolume = 1.0f;

    // Mixes `frames` stereo frames into `out` (interleaved floats). The SDL callback calls it; tests too.
    void mix(float* out, int frames);

private:
    struct Voice {
        VoiceId id;
        AudioClipPtr clip;
        float volume;
        bool loop;
        double position = 0;   // in clip samples
        double startTime = 0;  // engine clock when started (silent back end)
    };
    void purgeSilent();
    std::mutex mutex_;
    std::vector<Voice> voices_;
    VoiceId nextId_ = 1;
    std::uint32_t device_ = 0;
};

}  // namespace verdalis
