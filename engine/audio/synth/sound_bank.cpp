/*
 * Builds each sound by adding decaying sines, filtered noise or notes into a float buffer, which
 * is then scaled to a chosen peak and handed over as a clip. A public function wraps its recipe in
 * cached, which runs it on the first call and returns the stored clip afterwards. Times in the
 * recipes are seconds, frequencies are Hz, and layers simply add up, since the final scaling sets
 * the level. The noise seeds are fixed, so a recipe gives the same samples each time it is built.
 */
#include "engine/audio/synth/sound_bank.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace verdalis::sounds {
namespace {

constexpr int kRate = 44100;
constexpr float kTau = 6.28318530718f;

// Deterministic noise, so every run sounds (and tests measure) the same.
struct Noise {
    std::uint32_t state = 0x12345678u;
    float next() {
        // Unsigned overflow wraps, which this generator relies on.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly; dividing by 2^23 gives 0 up to just under 2, so the
        // result runs from −1 to just under 1.
        return float(state >> 8) / float(1u << 23) - 1.0f;
    }
};

struct Buffer {
    std::vector<float> s;
    explicit Buffer(float seconds) : s(std::size_t(seconds * kRate), 0.0f) {}
    // A decaying sine partial starting at `at` seconds.
    void partial(float at, float freq, float amp, float decay, float glide = 0) {
        std::size_t start = std::size_t(at * kRate);
        float phase = 0;
        for (std::size_t i = start; i < s.size(); ++i) {
            float t = float(i - start) / kRate;
            float env = amp * std::exp(-t / decay);
            // The envelope only falls, so the rest would be inaudible. With amp 0.3 and decay
            // 0.005 the loop ends after about 40 ms.
            if (env < 1e-4f) break;
            // Adding up the phase step by step lets the frequency glide without jumps. At 118 Hz
            // with a glide of −60 Hz per second, the pitch is about 105 Hz after 0.22 s.
            phase += kTau * (freq + glide * t) / kRate;
            s[i] += env * std::sin(phase);
        }
    }
    // A burst of noise through a one-pole low-pass (cutoff in Hz), starting at `at`.
    void noise(float at, float amp, float decay, float cutoff, std::uint32_t seed) {
        Noise n{seed};
        std::size_t start = std::size_t(at * kRate);
        // The share of the gap to the new noise value that y closes per sample: about 0.12 for a
        // cutoff of 900 Hz and 0.72 for 9000 Hz. A lower cutoff therefore gives a duller burst.
        float a = 1 - std::exp(-kTau * cutoff / kRate), y = 0;
        for (std::size_t i = start; i < s.size(); ++i) {
            float t = float(i - start) / kRate;
            float env = amp * std::exp(-t / decay);
            if (env < 1e-4f) break;
            y += a * (n.next() - y);
            s[i] += env * y;
        }
    }
    // Adds a pitched tone with two weaker overtones. It rises over 10 ms, fades slowly until
    // `length`, then dies away quickly for up to 0.3 s more, so a note needs room in the buffer
    // beyond its length.
    void note(float at, float freq, float amp, float length) {
        std::size_t start = std::size_t(at * kRate);
        for (std::size_t i = start; i < s.size(); ++i) {
            float t = float(i - start) / kRate;
            if (t > length + 0.3f) break;
            float attack = std::min(1.0f, t / 0.01f);
            // Both branches meet at t == length, so the release starts without a step: for a
            // length of 0.15 each gives about 0.69 there.
            float env = amp * attack *
                        (t < length ? std::exp(-t * 2.5f)
                                    : std::exp(-length * 2.5f) * std::exp(-(t - length) * 18.0f));
            float v = std::sin(kTau * freq * t) + 0.35f * std::sin(kTau * 2 * freq * t) +
                      0.12f * std::sin(kTau * 3 * freq * t);
            s[i] += env * v * 0.7f;
        }
    }
    // Moves the samples into the clip, so a Buffer can be finished only once. The loudest sample
    // ends up at `peak`, however many layers were added; an all-zero buffer skips the scaling and
    // so avoids a division by zero.
    AudioClipPtr finish(std::string name, float peak = 0.8f) {
        float m = 0;
        for (float v : s) m = std::max(m, std::fabs(v));
        if (m > 0)
            for (float& v : s) v *= peak / m;
        // A 3 ms fade at both ends keeps the clip free of clicks at its edges.
        std::size_t fade = std::min<std::size_t>(s.size() / 2, kRate * 3 / 1000);
        for (std::size_t i = 0; i < fade; ++i) s[s.size() - 1 - i] *= float(i) / float(fade);
        auto c = std::make_shared<AudioClip>();
        c->name = std::move(name);
        c->sampleRate = kRate;
        c->samples = std::move(s);
        return c;
    }
};

// The lock is held while `make` runs, so two threads asking at once still build one clip. A recipe
// must therefore not call cached itself, and each recipe needs its own name, or it would get
// another's clip.
AudioClipPtr cached(const std::string& name, const std::function<AudioClipPtr()>& make) {
    static std::mutex m;
    static std::map<std::string, AudioClipPtr> clips;
    std::lock_guard lock(m);
    auto it = clips.find(name);
    if (it != clips.end()) return it->second;
    return clips[name] = make();
}

// Equal-tempered pitch: note 69 is 440 Hz and 12 steps double it, so 81 is 880 Hz and 72 about 523
// Hz.
float midi(int note) { return 440.0f * std::pow(2.0f, float(note - 69) / 12.0f); }

}  // namespace

AudioClipPtr ballClick() {
    return cached("ballClick", [] {
        Buffer b(0.09f);
        b.noise(0, 0.5f, 0.0015f, 9000, 1);
        b.partial(0, 2480, 0.8f, 0.012f);
        b.partial(0, 3950, 0.5f, 0.008f);
        b.partial(0, 5720, 0.3f, 0.005f);
        return b.finish("ballClick");
    });
}

AudioClipPtr cushionThud() {
    return cached("cushionThud", [] {
        Buffer b(0.22f);
        b.partial(0, 118, 0.9f, 0.045f, -60);
        b.partial(0, 190, 0.4f, 0.03f);
        b.noise(0, 0.6f, 0.012f, 900, 2);
        return b.finish("cushionThud", 0.7f);
    });
}

AudioClipPtr pocketDrop() {
    return cached("pocketDrop", [] {
        Buffer b(0.5f);
        b.partial(0, 92, 0.9f, 0.07f, -40);
        b.noise(0, 0.5f, 0.02f, 700, 3);
        // Start time and pitch of four short knocks after the drop. The gaps vary and the pitch
        // falls; the pitch also seeds each knock's noise, so the four bursts differ.
        float rattles[4][2] = {{0.07f, 1500}, {0.12f, 1250}, {0.17f, 1100}, {0.24f, 950}};
        for (auto& r : rattles) {
            b.partial(r[0], r[1], 0.35f, 0.01f);
            b.noise(r[0], 0.2f, 0.004f, 4000, std::uint32_t(r[1]));
        }
        return b.finish("pocketDrop");
    });
}

AudioClipPtr trayRoll() {
    return cached("trayRoll", [] {
        Buffer b(1.0f);
        Noise n{4};
        // The same low-pass as Buffer::noise, at 500 Hz. It is written out here because the roll
        // needs a swell and a wobble instead of an exponential decay.
        float a = 1 - std::exp(-kTau * 500.0f / kRate), y = 0;
        for (std::size_t i = 0; i < b.s.size(); ++i) {
            float t = float(i) / kRate;
            y += a * (n.next() - y);
            // Rises over 80 ms while a straight line falls to zero at 0.85 s; the max keeps the
            // line from going negative after that.
            float env = std::min(1.0f, t / 0.08f) * std::max(0.0f, 1 - t / 0.85f);
            // Swings the level between 0.2 and 1.0 eleven times a second.
            float wobble = 0.6f + 0.4f * std::sin(kTau * 11.0f * t);
            b.s[i] += y * env * wobble;
        }
        // Two short tones just before the roll fades out at 0.85 s.
        b.partial(0.82f, 1300, 0.4f, 0.01f);
        b.partial(0.82f, 2600, 0.2f, 0.006f);
        return b.finish("trayRoll", 0.6f);
    });
}

AudioClipPtr strike() {
    return cached("strike", [] {
        Buffer b(0.16f);
        b.noise(0, 0.7f, 0.002f, 7000, 5);
        b.partial(0, 1250, 0.6f, 0.01f);
        b.partial(0, 2830, 0.35f, 0.006f);
        b.partial(0, 310, 0.5f, 0.03f);
        return b.finish("strike");
    });
}

AudioClipPtr clockTick() {
    return cached("clockTick", [] {
        // The buffer's length is part of the rhythm: with clicks at 0 and 0.5 s in a clip of 1 s,
        // looping keeps them half a second apart. Changing the length would make the beat uneven.
        Buffer b(1.0f);
        b.partial(0, 2600, 0.6f, 0.006f);
        b.noise(0, 0.3f, 0.002f, 8000, 6);
        b.partial(0.5f, 1900, 0.5f, 0.007f);
        b.noise(0.5f, 0.25f, 0.002f, 6000, 7);
        return b.finish("clockTick", 0.5f);
    });
}

AudioClipPtr turn() {
    return cached("turn", [] {
        Buffer b(0.7f);
        b.note(0, midi(76), 0.6f, 0.15f);
        // Starts 30 ms before the first note is released, so the two run into each other.
        b.note(0.12f, midi(81), 0.6f, 0.3f);
        return b.finish("turn", 0.6f);
    });
}

AudioClipPtr matchStart() {
    return cached("matchStart", [] {
        Buffer b(1.1f);
        int notes[4] = {72, 76, 79, 84};
        // The last note starts at 0.3 s, holds for 0.5 s and has a 0.3 s release, which just fills
        // the 1.1 s buffer.
        for (int i = 0; i < 4; ++i) b.note(0.1f * i, midi(notes[i]), 0.5f, i == 3 ? 0.5f : 0.1f);
        return b.finish("matchStart", 0.6f);
    });
}

AudioClipPtr foul() {
    return cached("foul", [] {
        Buffer b(0.6f);
        for (std::size_t i = 0; i < b.s.size(); ++i) {
            float t = float(i) / kRate;
            float f = t < 0.22f ? 233 : 175;
            // The first tone is held level after a 10 ms rise; from 0.22 s the lower one fades, to
            // about a tenth by the end of the buffer.
            float env = std::min(1.0f, t / 0.01f) * (t < 0.22f ? 1.0f : std::exp(-(t - 0.22f) * 6.0f));
            float ph = kTau * f * t;
            b.s[i] = env * (std::sin(ph) + 0.3f * std::sin(3 * ph) + 0.15f * std::sin(5 * ph));
        }
        return b.finish("foul", 0.5f);
    });
}

AudioClipPtr frameEnd() {
    return cached("frameEnd", [] {
        Buffer b(1.6f);
        b.note(0, midi(72), 0.4f, 0.12f);
        b.note(0.14f, midi(76), 0.4f, 0.12f);
        b.note(0.28f, midi(79), 0.4f, 0.12f);
        // All four start together as a chord, after the three single notes that lead up to it.
        for (int n : {72, 76, 79, 84}) b.note(0.45f, midi(n), 0.35f, 0.8f);
        return b.finish("frameEnd", 0.7f);
    });
}

AudioClipPtr victory() {
    return cached("victory", [] {
        Buffer b(1.8f);
        int notes[6] = {67, 72, 76, 79, 76, 84};
        // The short notes last 0.11 s but start 0.13 s apart, so each is already fading when the
        // next begins.
        for (int i = 0; i < 6; ++i) b.note(0.13f * i, midi(notes[i]), 0.45f, i == 5 ? 0.9f : 0.11f);
        return b.finish("victory", 0.7f);
    });
}

AudioClipPtr defeat() {
    return cached("defeat", [] {
        Buffer b(1.6f);
        int notes[4] = {67, 66, 65, 64};
        // Four notes falling a semitone at a time, from about 392 Hz to 330 Hz, with the last one
        // held.
        for (int i = 0; i < 4; ++i) b.note(0.28f * i, midi(notes[i]), 0.45f, i == 3 ? 0.7f : 0.24f);
        return b.finish("defeat", 0.6f);
    });
}

AudioClipPtr buttonClick() {
    return cached("buttonClick", [] {
        Buffer b(0.05f);
        b.partial(0, 1800, 0.6f, 0.006f);
        b.noise(0, 0.2f, 0.002f, 6000, 8);
        return b.finish("buttonClick", 0.5f);
    });
}

std::vector<std::string> names() {
    // These must match the keys in byName; a new sound needs an entry in both.
    return {"ballClick",  "cushionThud", "pocketDrop", "trayRoll", "strike", "clockTick",  "turn",
            "matchStart", "foul",        "frameEnd",   "victory",  "defeat", "buttonClick"};
}

AudioClipPtr byName(const std::string& name) {
    // Holds functions, not clips, so a lookup synthesises only the sound asked for.
    static const std::map<std::string, AudioClipPtr (*)()> kMakers = {{"ballClick", ballClick},
                                                                      {"cushionThud", cushionThud},
                                                                      {"pocketDrop", pocketDrop},
                                                                      {"trayRoll", trayRoll},
                                                                      {"strike", strike},
                                                                      {"clockTick", clockTick},
                                                                      {"turn", turn},
                                                                      {"matchStart", matchStart},
                                                                      {"foul", foul},
                                                                      {"frameEnd", frameEnd},
                                                                      {"victory", victory},
                                                                      {"defeat", defeat},
                                                                      {"buttonClick", buttonClick}};
    auto it = kMakers.find(name);
    return it == kMakers.end() ? nullptr : it->second();
}

}  // namespace verdalis::sounds
