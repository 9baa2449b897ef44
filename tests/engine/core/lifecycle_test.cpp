/*
 * Checks when component hooks run and when objects stop being found, across activation,
 * destruction, scene loads, pausing and scaled time. Journal components append their hook calls to
 * one shared list, so tests read the order from its tail, while updates and fixed steps are only
 * counted. Many tests look both before and after a frame, because start, freeing and scene changes
 * wait for a frame while other effects show at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/time.h"
#include "engine_fixture.h"

namespace verdalis {
namespace {

using testing::EngineTest;

// Points at the running test's journal and is null between tests. It is global because components
// are built by addComponent and outlive the calls that made them.
std::vector<std::string>* gJournal = nullptr;

class Journal : public Component {
public:
    explicit Journal(std::string id) : id_(std::move(id)) {}
    void awake() override { log("awake"); }
    void onEnable() override { log("enable"); }
    void start() override { log("start"); }
    // Counted and not logged, or the per-frame calls would bury the hooks that tests look for at
    // the journal's end.
    void update() override { ++updates; }
    void fixedUpdate() override { ++fixedUpdates; }
    void onDisable() override { log("disable"); }
    void onDestroy() override { log("destroy"); }
    void onApplicationPause(bool paused) override { log(paused ? "pause" : "resume"); }
    int updates = 0;
    int fixedUpdates = 0;

private:
    void log(const char* what) {
        if (gJournal) gJournal->push_back(id_ + ":" + what);
    }
    std::string id_;
};

class LifecycleTest : public EngineTest {
protected:
    // The engine comes up first, so the journal is empty when the test body begins.
    void SetUp() override {
        EngineTest::SetUp();
        gJournal = &journal;
    }
    // The engine goes first, while gJournal still points at a live vector, since hooks of
    // remaining components may log as they are torn down. Clearing the pointer before that would
    // drop those entries, and leaving it set would let it dangle once the fixture is gone.
    void TearDown() override {
        EngineTest::TearDown();
        gJournal = nullptr;
    }
    std::vector<std::string> journal;
};

TEST_F(LifecycleTest, HooksRunInOrderAcrossActivationAndDestruction) {
    auto& go = GameObject::create("a");
    auto& j = go.addComponent<Journal>("a");
    // Awake and enable run inside addComponent, whereas start waits for the first frame.
    EXPECT_EQ(journal, (std::vector<std::string>{"a:awake", "a:enable"}));
    engine->frame();
    EXPECT_EQ(journal.back(), "a:start");
    EXPECT_EQ(j.updates, 1);
    EXPECT_EQ(j.fixedUpdates, 4);  // 60 frames a second, 240 steps a second

    go.setActive(false);
    EXPECT_EQ(journal.back(), "a:disable");
    engine->frame();
    // The frame ran while the object was inactive, so the count stays at 1.
    EXPECT_EQ(j.updates, 1);
    go.setActive(true);
    EXPECT_EQ(journal.back(), "a:enable");

    // A Ref tells whether its target still counts as present, so it turns false on destroy even
    // though the component's memory lasts until the frame ends. Later code must go by the Ref and
    // not by j.
    Ref<Journal> ref(&j);
    GameObject::destroy(&go);
    EXPECT_FALSE(ref);                       // absent at once
    EXPECT_NE(journal.back(), "a:destroy");  // but freed at the end of the frame
    engine->frame();
    EXPECT_EQ(journal[journal.size() - 2], "a:disable");
    EXPECT_EQ(journal.back(), "a:destroy");
}

// A child of an inactive parent is itself inactive in the hierarchy, so addComponent runs no hook.
// Activating the parent then runs awake and enable, in that order.
TEST_F(LifecycleTest, ComponentOnAnInactiveObjectAwakesWhenItIsFirstActivated) {
    auto& parent = GameObject::create("parent");
    parent.setActive(false);
    auto& child = GameObject::create("child", &parent);
    child.addComponent<Journal>("c");
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(child.activeInHierarchy());
    parent.setActive(true);
    EXPECT_EQ(journal, (std::vector<std::string>{"c:awake", "c:enable"}));
}

TEST_F(LifecycleTest, ControllerReferenceReadsAbsentAfterItsSceneIsUnloaded) {
    auto& persistent = GameObject::create("Manager");
    GameObject::dontDestroyOnLoad(persistent);
    Ref<Journal> keeper(&persistent.addComponent<Journal>("m"));
    Ref<Journal> controller(&GameObject::create("CueController").addComponent<Journal>("cue"));
    // Holds the object as well as its component, so both kinds of reference are checked across the
    // load.
    Ref<GameObject> ballObject(GameObject::find("CueController"));
    ASSERT_TRUE(controller);

    engine->scenes().loadScene("Other");
    EXPECT_EQ(engine->scenes().activeSceneName(), "Test");  // loads at the end of the frame
    // loadScene only asks for the change, so the old scene's objects stay valid until the frame
    // ends.
    EXPECT_TRUE(controller);
    engine->frame();
    EXPECT_EQ(engine->scenes().activeSceneName(), "Other");
    EXPECT_FALSE(controller);
    EXPECT_FALSE(ballObject);
    EXPECT_TRUE(keeper);
    EXPECT_EQ(GameObject::find("Manager"), &persistent);
    EXPECT_EQ(GameObject::find("CueController"), nullptr);
}

TEST_F(LifecycleTest, FindSeesActiveObjectsAndFindAnyAlsoInactiveOnes) {
    auto& a = GameObject::create("Ball1");
    a.setTag("Ball1");
    auto& b = GameObject::create("Ball2");
    b.setTag("Ball");
    auto& c = GameObject::create("Ball3");
    c.setTag("Ball");
    c.setActive(false);
    EXPECT_EQ(GameObject::find("Ball1"), &a);
    EXPECT_EQ(GameObject::find("Ball3"), nullptr);
    EXPECT_EQ(GameObject::findAny("Ball3"), &c);
    // The inactive third ball is passed over, and so is the first, because its tag "Ball1" is not
    // an exact match.
    EXPECT_EQ(GameObject::findWithTag("Ball"), &b);
    EXPECT_EQ(GameObject::findGameObjectsWithTag("Ball").size(), 1u);
    GameObject::destroy(&b);
    // No frame has run since destroy, so a destroyed object drops out of searches at once.
    EXPECT_EQ(GameObject::findWithTag("Ball"), nullptr);
}

TEST_F(LifecycleTest, DestroyingAParentDestroysItsChildren) {
    auto& parent = GameObject::create("p");
    auto& child = GameObject::create("c", &parent);
    child.addComponent<Journal>("c");
    Ref<GameObject> childRef(&child);
    EXPECT_EQ(parent.transform().find("c"), &child.transform());
    GameObject::destroy(&parent);
    engine->frame();
    EXPECT_FALSE(childRef);
    EXPECT_EQ(journal.back(), "c:destroy");
}

// At 240 steps per second of game time, 60 frames at scale 0.5 cover half a second and give 120
// steps, while 30 frames at scale 2 cover a full second and give 240. At scale 0 game time stands
// still and no step runs.
TEST_F(LifecycleTest, FixedStepsFollowScaledTime) {
    struct Case {
        float scale;
        int frames;
        int expectedSteps;
    };
    for (Case c : {Case{1.0f, 60, 240}, Case{0.5f, 60, 120}, Case{0.0f, 60, 0}, Case{2.0f, 30, 240}}) {
        Time::setTimeScale(c.scale);
        auto& j = GameObject::create("f").addComponent<Journal>("f");
        engine->frame();  // start
        // Taken after the first frame, so that steps run in it are left out of the count.
        int before = j.fixedUpdates;
        engine->runFrames(c.frames);
        EXPECT_EQ(j.fixedUpdates - before, c.expectedSteps) << c.scale;
        GameObject::destroy(&j.gameObject());
    }
    // The last case leaves the scale at 2.
    Time::setTimeScale(1.0f);
}

TEST_F(LifecycleTest, PauseAndResumeReachEveryComponentAndFreezeGameTime) {
    auto& j = GameObject::create("p").addComponent<Journal>("p");
    engine->frame();
    double t = Time::time();
    double real = Time::realtimeSinceStartup();
    engine->setApplicationPaused(true);
    engine->runFrames(60);
    // An exact comparison, since a paused frame must add nothing to game time. The real-time clock
    // still moves by one frame length per frame, so 60 frames add 1 s.
    EXPECT_EQ(Time::time(), t);
    EXPECT_NEAR(Time::realtimeSinceStartup() - real, 1.0, 1e-9);
    EXPECT_EQ(j.updates, 1);
    engine->setApplicationPaused(false);
    EXPECT_EQ(journal[journal.size() - 2], "p:pause");
    EXPECT_EQ(journal.back(), "p:resume");
}

TEST_F(LifecycleTest, TransformChildFollowsParent) {
    auto& parent = GameObject::create("p");
    auto& child = GameObject::create("c", &parent);
    child.transform().setLocalPosition({1, 0, 0});
    parent.transform().setPosition({2, 3, 0});
    parent.transform().setEulerAngles({0, 0, 90});
    // A quarter turn about z carries the local offset (1, 0, 0) to (0, 1, 0), and adding the
    // parent's (2, 3, 0) gives (2, 4, 0).
    Vec3 p = child.transform().position();
    EXPECT_NEAR(p.x, 2.0f, 1e-5f);
    EXPECT_NEAR(p.y, 4.0f, 1e-5f);
    // Detaching keeps the world position and rotation, so the child's own values must take over
    // what the parent gave it.
    child.transform().setParent(nullptr);
    EXPECT_NEAR(child.transform().position().y, 4.0f, 1e-5f);
    EXPECT_NEAR(child.transform().eulerAngles().z, 90.0f, 1e-3f);
}

}  // namespace
}  // namespace verdalis
