/*
 * Gives an object one main voice in the shared mixer and remembers its id, where 0 means none.
 * Playing again stops the old voice first, so the main clip never overlaps itself, and destroying
 * the object stops it.
 */
#include "engine/audio/sound_player.h"

#include <algorithm>

namespace verdalis {

void SoundPlayer::setVolume(float v) {
    volume_ = std::clamp(v, 0.0f, 1.0f);
    if (voice_) AudioMixer::get().setVolume(voice_, volume_);
}

void SoundPlayer::play() {
    AudioMixer& m = AudioMixer::get();
    if (voice_) m.stop(voice_);
    voice_ = m.play(clip, volume_, loop);
}

void SoundPlayer::stop() {
    if (voice_) AudioMixer::get().stop(voice_);
    voice_ = 0;
}

bool SoundPlayer::isPlaying() const { return voice_ != 0 && AudioMixer::get().isPlaying(voice_); }

void SoundPlayer::playOneShot(AudioClipPtr other, float volumeScale) {
    // The new voice's id is not kept, so stop and setVolume do not reach a one-shot once it has
    // started.
    AudioMixer::get().play(std::move(other), volume_ * volumeScale, false);
}

void SoundPlayer::awake() {
    if (playOnAwake) play();
}

void SoundPlayer::onDestroy() { stop(); }

}  // namespace verdalis
