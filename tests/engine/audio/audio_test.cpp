/*
 * Checks the built-in sound clips, the mixer that sums playing voices and the component that plays
 * a clip on a game object. The tests pull samples out of the mixer themselves by calling mix into
 * a stereo buffer and compare them with sums worked out by hand. AudioMixer::get() is shared by
 * the tests, so each test that uses it calls stopAll first, or voices left playing elsewhere would
 * add to its sums.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/audio/sound_player.h"
#include "engine/audio/synth/sound_bank.h"
#include "engine/game_object.h"
#include "engine_fixture.h"

namespace verdalis {
namespace {

TEST(SoundBank, EveryClipIsAudibleAndNeverClips) {
    struct Range {
        const char* name;
        float minSeconds, maxSeconds;
    };
    // clockTick has equal bounds, so its length must be 1 s to within the 1e-3 slack used below.
    for (Range r :
         {Range{"ballClick", 0.03f, 0.15f}, Range{"cushionThud", 0.1f, 0.4f}, Range{"pocketDrop", 0.2f, 0.8f},
          Range{"trayRoll", 0.5f, 1.5f}, Range{"strike", 0.05f, 0.3f}, Range{"clockTick", 1.0f, 1.0f},
          Range{"turn", 0.3f, 1.0f}, Range{"matchStart", 0.5f, 1.5f}, Range{"foul", 0.3f, 1.0f},
          Range{"frameEnd", 1.0f, 2.0f}, Range{"victory", 1.0f, 2.5f}, Range{"defeat", 1.0f, 2.5f},
          Range{"buttonClick", 0.02f, 0.1f}}) {
        AudioClipPtr c = sounds::byName(r.name);
        ASSERT_TRUE(c) << r.name;
        EXPECT_GE(c->length(), r.minSeconds - 1e-3f) << r.name;
        EXPECT_LE(c->length(), r.maxSeconds + 1e-3f) << r.name;
        float peak = 0, energy = 0;
        for (float s : c->samples) {
            peak = std::max(peak, std::fabs(s));
            energy += s * s;
        }
        EXPECT_LE(peak, 1.0f) << r.name;
        EXPECT_GT(peak, 0.3f) << r.name;
        // The mean square must pass 1e-4, an RMS level of 0.01, so a clip with one loud spike and
        // near silence around it fails even though its peak passes.
        EXPECT_GT(energy / float(c->samples.size()), 1e-4f) << r.name;
        // A last sample far from zero would jump to silence when the voice ends, which is heard as
        // a click.
        EXPECT_NEAR(c->samples.back(), 0.0f, 1e-3f) << r.name << " ends without a click";
        EXPECT_EQ(sounds::byName(r.name).get(), c.get()) << "made once";
    }
    // Matches the 13 rows above, so a new sound needs a row there as well as a higher count here.
    EXPECT_EQ(sounds::names().size(), 13u);
    EXPECT_EQ(sounds::byName("nope"), nullptr);
}

TEST(AudioMixer, MixesVoicesAndLimitsSoftly) {
    AudioMixer& m = AudioMixer::get();
    m.stopAll();
    auto tone = std::make_shared<AudioClip>();
    // At the output rate one clip sample fills one output frame, so no resampling blurs the
    // expected values.
    tone->sampleRate = AudioMixer::kOutputRate;
    tone->samples.assign(100, 0.5f);
    VoiceId a = m.play(tone, 1.0f, false);
    std::vector<float> out(2 * 10);
    m.mix(out.data(), 10);
    EXPECT_NEAR(out[0], std::tanh(0.5f), 1e-5f);
    EXPECT_NEAR(out[1], out[0], 1e-6f) << "mono to both channels";
    m.play(tone, 1.0f, false);
    m.play(tone, 1.0f, false);
    m.mix(out.data(), 10);
    // Three voices of 0.5 add up to 1.5, and tanh brings that to about 0.905, below full scale.
    EXPECT_NEAR(out[0], std::tanh(1.5f), 1e-5f);
    EXPECT_LT(out[0], 1.0f);
    m.setVolume(a, 0);
    m.mix(out.data(), 10);
    // With the first voice at volume 0, the other two add up to 1.0.
    EXPECT_NEAR(out[0], std::tanh(1.0f), 1e-5f);
    // Past the clip's end the voice is gone.
    std::vector<float> rest(2 * 200);
    // The 200 frames run past the 100 samples of the tones, so the single frame mixed next starts
    // after their end.
    m.mix(rest.data(), 200);
    m.mix(rest.data(), 1);
    EXPECT_FLOAT_EQ(rest[0], 0.0f);
    for (std::size_t i = 0; i < AudioMixer::kMaxVoices + 5; ++i) m.play(tone, 1.0f, true);
    m.mix(out.data(), 1);
    EXPECT_NEAR(out[0], std::tanh(0.5f * float(AudioMixer::kMaxVoices)), 1e-4f) << "voices are capped";
    m.stopAll();
}

using SoundPlayerTest = testing::EngineTest;

TEST_F(SoundPlayerTest, HeadlessSoundsPlayForTheirLengthOfGameClock) {
    AudioMixer::get().stopAll();
    GameObject& go = GameObject::create("WhiteBall");
    SoundPlayer& strike = go.addComponent<SoundPlayer>(sounds::pocketDrop(), 0.5f);
    EXPECT_FALSE(strike.isPlaying());
    strike.play();
    EXPECT_TRUE(strike.isPlaying());
    // Stops just short of the end at 60 frames a second, and the four frames after it step past
    // it. A clip of 0.5 s lasts 30 frames: it still plays after 28 and has stopped after 32.
    engine->runFrames(std::uint64_t(sounds::pocketDrop()->length() * 60) - 2);
    EXPECT_TRUE(strike.isPlaying());
    engine->runFrames(4);
    EXPECT_FALSE(strike.isPlaying());
    SoundPlayer& tick = go.addComponent<SoundPlayer>(sounds::clockTick());
    tick.loop = true;
    tick.play();
    engine->runFrames(300);
    EXPECT_TRUE(tick.isPlaying()) << "a looping clock ticks until stopped";
    tick.stop();
    EXPECT_FALSE(tick.isPlaying());
    tick.play();
    // The tick is playing when its object goes. Destruction completes at the end of a frame, so
    // one frame runs before the mixer is read.
    GameObject::destroy(&go);
    engine->runFrames(1);
    std::vector<float> out(2);
    AudioMixer::get().mix(out.data(), 1);
    EXPECT_FLOAT_EQ(out[0], 0.0f) << "sounds stop with their object";
}

}  // namespace
}  // namespace verdalis
