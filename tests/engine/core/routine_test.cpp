/*
 * Checks that routines and delayed calls resume on the right frame, in the right order, and never
 * after their owner is gone. Recorder's routines note when they resume, either as a frame and time
 * or as a list of events. The tests start them, step the engine frame by frame and compare those
 * notes and the routine's status. Game time moves only with frames, so the expected frame can be
 * computed exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/component.h"
#include "engine/time.h"
#include "engine_fixture.h"

namespace verdalis {
namespace {

using testing::EngineTest;

class Recorder : public Component {
public:
    std::vector<std::string> events;
    std::uint64_t resumedAtFrame = 0;
    // Stays negative until waitThenMark resumes, which is how the tests tell whether it did.
    double resumedAtTime = -1;
    bool flag = true;

    Routine waitThenMark(float s) {
        co_await seconds(s);
        resumedAtFrame = Time::frameCount();
        resumedAtTime = Time::time();
    }
    Routine child() {
        events.push_back("child-start");
        co_await nextFrame();
        events.push_back("child-end");
    }
    // Goes through each kind of wait in turn: a nested routine, a condition and a fixed step. The
    // event after each wait shows how far the routine has come.
    Routine parent() {
        events.push_back("parent-start");
        co_await child();
        events.push_back("parent-after-child");
        co_await waitWhile([this] { return flag; });
        events.push_back("flag-lowered");
        co_await nextFixedStep();
        events.push_back(Time::inFixedStep() ? "in-fixed-step" : "outside-fixed-step");
    }
};

struct WaitCase {
    float frameRate;
    float timeScale;
    float wait;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of WaitCase
// to describe a failing case readably.
void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.wait << "s at " << c.frameRate << "fps x" << c.timeScale;
}

class RoutineWaitTest : public EngineTest, public ::testing::WithParamInterface<WaitCase> {
protected:
    // SetUp calls this when it builds the engine, so the frame rate holds from the first frame.
    EngineOptions options() override {
        EngineOptions o;
        o.frameRate = GetParam().frameRate;
        return o;
    }
};

// The routine resumes on the first frame whose game time is at or after start + wait, never a frame late.
TEST_P(RoutineWaitTest, ResumesOnFirstFrameAtOrAfterTheWait) {
    const WaitCase c = GetParam();
    Time::setTimeScale(c.timeScale);
    auto& go = GameObject::create("r");
    auto& rec = go.addComponent<Recorder>();
    engine->frame();
    double started = Time::time();
    std::uint64_t startFrame = Time::frameCount();
    rec.startRoutine(rec.waitThenMark(c.wait));
    // The limit ends the test if the routine never resumes. The longest case, 2 s at 60 frames a
    // second, needs only 120 frames.
    for (int i = 0; i < 1000 && rec.resumedAtTime < 0; ++i) engine->frame();
    ASSERT_GE(rec.resumedAtTime, 0);
    // The first later frame whose time is at or after the wait (a routine never resumes in the frame that
    // started it).
    double step = c.timeScale / c.frameRate;
    // The small subtraction absorbs float rounding: 0.1 s at 50 frames a second divides to about
    // 5.0000002, which would round up to 6 instead of 5. At 60 frames and half speed a frame adds
    // 1/120 s, so 0.1 s takes 12 frames. A wait of 0 still takes one.
    std::uint64_t expectedFrames = std::max<std::uint64_t>(1, std::uint64_t(std::ceil(c.wait / step - 1e-6)));
    EXPECT_EQ(rec.resumedAtFrame - startFrame, expectedFrames);
    EXPECT_GE(rec.resumedAtTime - started, c.wait - 1e-6);
}

INSTANTIATE_TEST_SUITE_P(FrameRates, RoutineWaitTest,
                         ::testing::Values(WaitCase{60, 1, 0.1f}, WaitCase{240, 1, 0.1f},
                                           WaitCase{30, 1, 0.1f}, WaitCase{50, 1, 0.1f},
                                           WaitCase{60, 0.5f, 0.1f}, WaitCase{60, 1, 2.0f},
                                           WaitCase{60, 1, 0.0f}));

// Each round starts a 0.1 s wait, ends its owner in one way and checks that the routine is
// cancelled and gone from the scheduler.
TEST_F(EngineTest, RoutineStopsWithItsOwnerInEveryWayTheOwnerCanGo) {
    enum class End { DestroyObject, DestroyComponent, Deactivate, SceneLoad, StopAll };
    for (End end :
         {End::DestroyObject, End::DestroyComponent, End::Deactivate, End::SceneLoad, End::StopAll}) {
        auto& go = GameObject::create("owner");
        auto& rec = go.addComponent<Recorder>();
        RoutineHandle h = rec.startRoutine(rec.waitThenMark(0.1f));
        // startRoutine runs the body up to its first wait before it returns, so the status is
        // already Waiting.
        EXPECT_EQ(h.status(), RoutineStatus::Waiting);
        switch (end) {
            case End::DestroyObject: GameObject::destroy(&go); break;
            case End::DestroyComponent: GameObject::destroy(&rec); break;
            case End::Deactivate: go.setActive(false); break;
            case End::SceneLoad: engine->scenes().loadScene("Other"); break;
            case End::StopAll: rec.stopAllRoutines(); break;
        }
        // The wait would be over after 6 frames, so 30 leave ample time for a routine that was not
        // stopped to resume.
        engine->runFrames(30);
        EXPECT_EQ(h.status(), RoutineStatus::Cancelled) << int(end);
        EXPECT_EQ(engine->scheduler().activeRoutines(), 0u) << int(end);
        // Only in these two cases does the owner still exist. In the others rec has been freed and
        // must not be read. The survivor is destroyed here so that the next round starts without
        // it.
        if (end == End::Deactivate || end == End::StopAll) {
            EXPECT_LT(rec.resumedAtTime, 0) << int(end);
            GameObject::destroy(&go);
            engine->frame();
        }
        // The SceneLoad round ends in "Other", so "Test" is loaded again before the next round.
        // The load takes effect in the frame that follows.
        engine->scenes().loadScene("Test");
        engine->frame();
    }
}

TEST_F(EngineTest, NestedRoutinesConditionsAndFixedStepsRunInOrder) {
    auto& rec = GameObject::create("r").addComponent<Recorder>();
    RoutineHandle h = rec.startRoutine(rec.parent());
    // Awaiting the child starts it at once, so both start events are there before a frame has run.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"parent-start", "child-start"}));
    engine->frame();
    // The parent goes on in the same frame in which the child ends, then stops at the flag.
    EXPECT_EQ(rec.events.back(), "parent-after-child");
    engine->runFrames(5);
    EXPECT_EQ(rec.events.back(), "parent-after-child");  // still held by the flag
    rec.flag = false;
    engine->frame();
    EXPECT_EQ(rec.events.back(), "flag-lowered");
    // The flag was seen down after that frame's fixed steps, so the wait for a fixed step ends in
    // the next frame.
    engine->frame();
    EXPECT_EQ(rec.events.back(), "in-fixed-step");
    EXPECT_EQ(h.status(), RoutineStatus::Done);
}

// Stopping from inside does not cut the routine off mid-line: it runs on to its co_await and is
// not resumed from there. Code between the stop and the next wait therefore still runs.
TEST_F(EngineTest, RoutineStoppingItselfEndsAtItsNextWait) {
    struct SelfStopper : Component {
        int after = 0;
        Routine run() {
            stopAllRoutines();
            co_await nextFrame();
            ++after;
        }
    };
    auto& s = GameObject::create("s").addComponent<SelfStopper>();
    RoutineHandle h = s.startRoutine(s.run());
    engine->runFrames(3);
    EXPECT_EQ(s.after, 0);
    EXPECT_EQ(h.status(), RoutineStatus::Cancelled);
}

TEST_F(EngineTest, DelayedCallsByName) {
    auto& rec = GameObject::create("r").addComponent<Recorder>();
    rec.invoke("ShowBall", 0.5f, [&] { rec.events.push_back("ShowBall"); });
    rec.invoke("HideBall", 0.5f, [&] { rec.events.push_back("HideBall"); });
    // Added last but due first, so the order of events must follow the due times and not the order
    // of the calls.
    rec.invoke("Early", 0.25f, [&] { rec.events.push_back("Early"); });
    int ticks = 0;
    rec.invokeRepeating("Tick", 0.0f, 0.5f, [&] { ++ticks; });
    EXPECT_TRUE(rec.isInvoking("ShowBall"));
    // Cancels by name, so the other call due at the same time stays.
    rec.cancelInvoke("ShowBall");
    EXPECT_FALSE(rec.isInvoking("ShowBall"));
    EXPECT_TRUE(rec.isInvoking("HideBall"));
    engine->runFrames(60);  // one second
    EXPECT_EQ(rec.events, (std::vector<std::string>{"Early", "HideBall"}));
    EXPECT_EQ(ticks, 3);  // at 0, 0.5 and 1.0 s
    // Without a name it cancels every pending call of this component, the repeating one included.
    rec.cancelInvoke();
    engine->runFrames(60);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(rec.isInvoking());
}

// The owner goes before the first frame. The call would be due after 6 frames, well within the 30
// that run.
TEST_F(EngineTest, DelayedCallOfADestroyedOwnerNeverRuns) {
    auto& go = GameObject::create("r");
    auto& rec = go.addComponent<Recorder>();
    bool ran = false;
    rec.invoke("Later", 0.1f, [&] { ran = true; });
    GameObject::destroy(&go);
    engine->runFrames(30);
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace verdalis
