#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/game_object.h"
#include "engine/render/sprite_renderer.h"
#include "engine/ui/animator.h"
#include "engine/ui/standard_clips.h"
#include "engine/ui/ui_rect.h"
#include "engine_fixture.h"

namespace verdalis {
namespace {

using AnimatorTest = testing::EngineTest;  // 60 frames a second on the virtual clock

TEST_F(AnimatorTest, EventsFireWhenTheirTimeIsCrossedAndTheEndAfterTheFinalValues) {
    GameObject& go = GameObject::create("Banner");
    Animator& a = go.addComponent<Animator>();
    AnimationClip c;
    c.name = "Clip";
    c.position("", {{0, {0, 0, 0}}, {1.0f, {10, 0, 0}}}, false, Ease::Linear);
    c.event(0, "start").event(0.5f, "half").event(1.0f, "last");
    a.addClip(c);
    std::vector<std::string> log;
    for (const char* e : {"start", "half", "last"}) a.on(e, [&log, e] { log.push_back(e); });
    a.onEnd("Clip", [&] { log.push_back("end@" + std::to_string(int(go.transform().localPosition().x))); });
    a.play("Clip");
    EXPECT_EQ(log, (std::vector<std::string>{"start"}));
    engine->runFrames(29);  // 29/60 s
    EXPECT_EQ(log.size(), 1u);
    EXPECT_NEAR(go.transform().localPosition().x, 10.0f * 29 / 60, 1e-3f);
    engine->runFrames(1);
    EXPECT_EQ(log.back(), "half");
    engine->runFrames(30);
    EXPECT_EQ(log, (std::vector<std::string>{"start", "half", "last", "end@10"}));
    EXPECT_FALSE(a.isPlaying());
    engine->runFrames(60);
    EXPECT_EQ(log.size(), 4u) << "nothing more after the end";
}

TEST_F(AnimatorTest, LoopingClipsRepeatTheirEventsAndNeverEnd) {
    GameObject& go = GameObject::create("Pocket");
    Animator& a = go.addComponent<Animator>();
    a.addClip(*clips::byName("CallPocketShowAnimation"));
    AnimationClip beat;
    beat.name = "Beat";
    beat.loop = true;
    beat.duration = 0.5f;
    beat.event(0.25f, "tick");
    a.addClip(beat);
    int ticks = 0, ends = 0;
    a.on("tick", [&] { ++ticks; });
    a.onEnd("Beat", [&] { ++ends; });
    a.play("Beat");
    engine->runFrames(120);  // 2 s: four loops
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(a.isPlaying("Beat"));
}

TEST_F(AnimatorTest, StandardClipsEndInTheStateTheirNamesPromise) {
    struct Case {
        const char* clip;
        bool startActive;
        bool endActive;
        float endAlpha;
        float endScale;
        float seconds;
    };
    const Case cases[] = {
        {"ShowBubble", false, true, 1, 1, 0.3f},
        {"HideBubble", true, false, 0, 0.3f, 0.25f},
        {"MakeVisible", false, true, 1, 1, 0.3f},
        {"ShotPowerAnimation", true, false, 0, 1, 0.3f},
        {"CueSpinFade", false, true, 1, 1, 0.25f},
        {"CueSpinFadeOut", true, false, 0, 0.3f, 0.25f},
        {"ChangeAlphaBackwards", true, true, 0, 1, 0.25f},
        {"BallsMessageAnimation", false, false, 0, 1, 3.0f},
        {"YouWinMessageAnimation", false, true, 1, 1, 3.0f},
        {"PotedBallsGUIAnimation", true, true, 0, 0, 0.35f},
        {"showMessagesDialog", false, true, 1, 1, 0.25f},
        {"hideMessageDialog", true, false, 0, 0.85f, 0.25f},
    };
    for (const Case& c : cases) {
        auto clip = clips::byName(c.clip);
        ASSERT_TRUE(clip) << c.clip;
        EXPECT_NEAR(clip->duration, c.seconds, 1e-4f) << c.clip;
        GameObject& go = GameObject::create(c.clip);
        UiRect& r = go.addComponent<UiRect>();
        Animator& a = go.addComponent<Animator>();
        a.addClip(*clip);
        go.setActive(c.startActive);
        int ended = 0;
        a.onEnd(c.clip, [&] { ++ended; });
        a.play(c.clip);
        engine->runFrames(std::uint64_t(c.seconds * 60) + 2);
        EXPECT_EQ(ended, 1) << c.clip;
        EXPECT_EQ(go.activeSelf(), c.endActive) << c.clip;
        EXPECT_NEAR(r.opacity, c.endAlpha, 1e-3f) << c.clip;
        EXPECT_NEAR(go.transform().localScale().x, c.endScale, 1e-3f) << c.clip;
    }
    for (const std::string& name : clips::names()) EXPECT_TRUE(clips::byName(name)) << name;
    EXPECT_FALSE(clips::byName("NoSuchClip"));
}

TEST_F(AnimatorTest, AClipOnAnObjectThatStaysOffCompletesAtOnce) {
    // Playing the hide clip on an already hidden bubble must not leave its end waiting forever.
    GameObject& go = GameObject::create("MessageBubble");
    go.addComponent<UiRect>();
    Animator& a = go.addComponent<Animator>();
    a.addClip(*clips::byName("PotedBallsGUIAnimation"));
    int moved = 0;
    a.on("end", [&] { ++moved; });
    go.setActive(false);
    a.play("PotedBallsGUIAnimation");
    EXPECT_EQ(moved, 1);
    EXPECT_FALSE(a.isPlaying());
}

TEST_F(AnimatorTest, AlphaOfWorldObjectsFadesEverySpriteBelowAndKeepsTheirColours) {
    GameObject& power = GameObject::create("ShotPowerInd");
    SpriteRenderer& track = power.addComponent<SpriteRenderer>();
    track.color.a = 0.6f;
    GameObject& handle = GameObject::create("Handle", &power);
    SpriteRenderer& cue = handle.addComponent<SpriteRenderer>();
    Animator& a = power.addComponent<Animator>();
    a.addClip(*clips::byName("MakeVisible"));
    a.addClip(*clips::byName("ShotPowerAnimation"));
    a.play("ShotPowerAnimation");
    engine->runFrames(9);  // 0.15 s: half faded
    EXPECT_NEAR(track.opacity, 0.5f, 0.02f);
    EXPECT_NEAR(cue.opacity, 0.5f, 0.02f);
    EXPECT_FLOAT_EQ(track.color.a, 0.6f) << "the sprite's own alpha is left alone";
    engine->runFrames(20);
    EXPECT_FALSE(power.activeSelf());
    a.play("MakeVisible");
    engine->runFrames(30);
    EXPECT_TRUE(power.activeSelf());
    EXPECT_NEAR(track.opacity, 1.0f, 1e-3f);
    EXPECT_NEAR(cue.opacity, 1.0f, 1e-3f);
}

TEST_F(AnimatorTest, RelativePositionsStartFromWhereTheObjectIsAndChildrenAreFoundByPath) {
    GameObject& root = GameObject::create("Root");
    GameObject& child = GameObject::create("Icon", &root);
    child.transform().setLocalPosition({5, 1, 0});
    Animator& a = root.addComponent<Animator>();
    AnimationClip c;
    c.name = "Slide";
    c.position("Icon", {{0, {0, 0, 0}}, {0.5f, {-1, 0, 0}}}, true, Ease::Linear);
    a.addClip(c);
    a.play("Slide");
    engine->runFrames(31);
    EXPECT_NEAR(child.transform().localPosition().x, 4.0f, 1e-4f);
    a.play("Slide");
    engine->runFrames(31);
    EXPECT_NEAR(child.transform().localPosition().x, 3.0f, 1e-4f);
    a.play("Unknown");  // logged, ignored
    EXPECT_FALSE(a.isPlaying());
}

}  // namespace
}  // namespace verdalis
