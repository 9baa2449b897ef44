/*
 * Keeps a list of voices, each a clip with a volume and a read position, and adds them into stereo
 * float frames. Calls from the game and the SDL callback take the same mutex before they touch the
 * list. With a device open, mix moves each position on and drops the voices that have run out.
 * Without one, the engine's clock decides when a sound is over, and purgeSilent drops it on the
 * next play or isPlaying.
 */
#include "engine/audio/audio_mixer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/log.h"
#include "engine/time.h"

namespace verdalis {

AudioMixer& AudioMixer::get() {
    static AudioMixer mixer;
    return mixer;
}

bool AudioMixer::openDevice() {
    if (device_) return true;
    SDL_AudioSpec want{}, have{};
    want.freq = kOutputRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 512;
    want.userdata = this;
    // SDL gives the length in bytes, and a stereo float frame takes 8 of them, so 4096 bytes ask
    // for 512 frames.
    want.callback = [](void* self, Uint8* stream, int len) {
        static_cast<AudioMixer*>(self)->mix(reinterpret_cast<float*>(stream), len / int(2 * sizeof(float)));
    };
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device_) {
        Log::warning(std::string("audio: no output device (") + SDL_GetError() + "); sounds are silent");
        return false;
    }
    // SDL opens a device paused, so the callback does not run until this call.
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void AudioMixer::closeDevice() {
    if (!device_) return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
}

void AudioMixer::setPaused(bool paused) {
    if (device_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

VoiceId AudioMixer::play(AudioClipPtr clip, float volume, bool loop) {
    // Ids start at 1, which leaves 0 free to mean "no voice"; isPlaying answers false for it.
    if (!clip || clip->samples.empty()) return 0;
    std::lock_guard lock(mutex_);
    if (!device_) purgeSilent();
    // Voices are appended as they start, so the front one is the oldest.
    if (voices_.size() >= kMaxVoices) voices_.erase(voices_.begin());
    VoiceId id = nextId_++;
    voices_.push_back(
        {id, std::move(clip), std::clamp(volume, 0.0f, 1.0f), loop, 0, Time::realtimeSinceStartup()});
    return id;
}

void AudioMixer::stop(VoiceId id) {
    std::lock_guard lock(mutex_);
    std::erase_if(voices_, [id](const Voice& v) { return v.id == id; });
}

void AudioMixer::stopAll() {
    std::lock_guard lock(mutex_);
    voices_.clear();
}

void AudioMixer::setVolume(VoiceId id, float volume) {
    std::lock_guard lock(mutex_);
    for (Voice& v : voices_)
        if (v.id == id) v.volume = std::clamp(volume, 0.0f, 1.0f);
}

// The caller must hold mutex_, which is not recursive, so locking it again here would be an error.
// Looping voices stay until they are stopped or pushed out.
void AudioMixer::purgeSilent() {
    double now = Time::realtimeSinceStartup();
    std::erase_if(voices_,
                  [now](const Voice& v) { return !v.loop && now - v.startTime >= double(v.clip->length()); });
}

bool AudioMixer::isPlaying(VoiceId id) {
    if (id == 0) return false;
    std::lock_guard lock(mutex_);
    if (!device_) purgeSilent();
    return std::any_of(voices_.begin(), voices_.end(), [id](const Voice& v) { return v.id == id; });
}

void AudioMixer::mix(float* out, int frames) {
    std::fill(out, out + std::size_t(frames) * 2, 0.0f);
    std::lock_guard lock(mutex_);
    for (Voice& v : voices_) {
        const auto& s = v.clip->samples;
        // Clip samples to advance per output frame: a 22050 Hz clip moves 0.5 each time, and the
        // interpolation below fills in between.
        double step = double(v.clip->sampleRate) / kOutputRate;
        float gain = v.volume * masterVolume;
        for (int i = 0; i < frames; ++i) {
            if (v.position >= double(s.size())) {
                if (!v.loop) break;
                // The remainder keeps the overshoot, so the loop stays in time: with 100 samples,
                // position 100.5 wraps to 0.5, not 0.
                v.position = std::fmod(v.position, double(s.size()));
            }
            std::size_t k = std::size_t(v.position);
            float frac = float(v.position - double(k));
            float a = s[k], b = k + 1 < s.size() ? s[k + 1] : (v.loop ? s[0] : 0.0f);
            float sample = (a + (b - a) * frac) * gain;
            out[2 * i] += sample;
            out[2 * i + 1] += sample;
            v.position += step;
        }
    }
    std::erase_if(voices_,
                  [](const Voice& v) { return !v.loop && v.position >= double(v.clip->samples.size()); });
    // Soft limit so a break's many clicks never clip harshly.
    for (int i = 0; i < frames * 2; ++i) out[i] = std::tanh(out[i]);
}

}  // namespace verdalis
