/*
 * Checks which object a pointer press reaches and which callbacks follow. Each test places Target
 * components, turns world points into screen positions with the camera, feeds pointer actions
 * there and runs frames so that they are delivered. It then compares the callbacks logged by the
 * targets, in order, with the expected list.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/component.h"
#include "engine/input.h"
#include "engine_fixture.h"

namespace verdalis {
namespace {

using testing::EngineTest;

// A round target of the given radius around its object, in world units, or a UI rectangle in pixels.
class Target : public Component {
public:
    // For a UI target, size is half the side of a square: 20 covers 40 by 40 pixels. The depth is
    // returned unchanged on a hit, and the smaller one counts as nearer.
    Target(bool ui, float size, float depth) : ui_(ui), size_(size), depth_(depth) {}
    std::optional<float> hitTest(const PointerEvent& ev) const override {
        if (ui_) {
            // A UI target sits at a world position too, so its centre is projected to the screen
            // before the pixel distances are taken.
            Vec2 c = Engine::current()->camera().worldToScreen(transform().position());
            if (std::abs(ev.screen.x - c.x) <= size_ && std::abs(ev.screen.y - c.y) <= size_) return depth_;
            return std::nullopt;
        }
        Vec3 d = ev.world - transform().position();
        // Compares squared lengths, so no root is needed. The z offset is ignored and a point
        // exactly on the edge is a hit.
        if (d.x * d.x + d.y * d.y <= size_ * size_) return depth_;
        return std::nullopt;
    }
    bool isUiElement() const override { return ui_; }
    void onPointerDown(const PointerEvent&) override { log.push_back("down"); }
    void onPointerDrag(const PointerEvent&) override { log.push_back("drag"); }
    void onPointerUp(const PointerEvent&) override { log.push_back("up"); }
    void onPointerClick(const PointerEvent&) override { log.push_back("click"); }
    std::vector<std::string> log;

private:
    bool ui_;
    float size_;
    float depth_;
};

// The cloth, with radius 100, lies under all three points. At the origin the ball wins with depth
// 0 against 5, at (3, 0, 0) the button wins as UI, and at (-2, 1, 0) the ball is about 2.2 units
// away, so the cloth is left.
TEST_F(EngineTest, PressGoesToUiBeforeWorldAndToTheNearerWorldObject) {
    auto& ball = GameObject::create("WhiteBall").addComponent<Target>(false, 0.5f, 0.0f);
    auto& cloth = GameObject::create("Cloth").addComponent<Target>(false, 100.0f, 5.0f);
    auto& button = GameObject::create("Button").addComponent<Target>(true, 20.0f, 0.0f);
    button.transform().setPosition({3, 0, 0});
    Camera& cam = engine->camera();

    struct Case {
        Vec3 at;
        Target* expected;
    };
    for (Case c : {Case{{0, 0, 0}, &ball}, Case{{3, 0, 0}, &button}, Case{{-2, 1, 0}, &cloth}}) {
        for (Target* t : {&ball, &cloth, &button}) t->log.clear();
        // Down and up are fed before a frame runs, so this also shows that a quick tap between
        // frames loses neither event. Without movement no drag is logged.
        engine->input().feed(PointerAction::Down, cam.worldToScreen(c.at));
        engine->input().feed(PointerAction::Up, cam.worldToScreen(c.at));
        engine->runFrames(2);
        EXPECT_EQ(c.expected->log, (std::vector<std::string>{"down", "up", "click"}));
        for (Target* t : {&ball, &cloth, &button}) {
            if (t != c.expected) {
                EXPECT_TRUE(t->log.empty());
            }
        }
    }
}

// The press ties the pointer to the ball: drag and up still reach it after the pointer has moved
// off, where a fresh hit test would miss it.
TEST_F(EngineTest, DragStaysWithThePressedObjectAndAxesReportMovement) {
    auto& ball = GameObject::create("WhiteBall").addComponent<Target>(false, 0.5f, 0.0f);
    Camera& cam = engine->camera();
    Vec2 start = cam.worldToScreen({0, 0, 0});
    engine->input().feed(PointerAction::Down, start);
    engine->frame();
    engine->input().feed(PointerAction::Move, start + Vec2{72, 0});  // leaves the ball
    engine->frame();
    // The axis gives a tenth of the pixels moved, so 72 pixels read as 7.2. It is read straight
    // after the frame that took in the move.
    EXPECT_FLOAT_EQ(engine->input().getAxis("Mouse X"), 7.2f);
    EXPECT_FLOAT_EQ(engine->input().getAxis("Mouse Y"), 0.0f);
    engine->input().feed(PointerAction::Up, start + Vec2{72, 0});
    engine->frame();
    EXPECT_EQ(ball.log, (std::vector<std::string>{"down", "drag", "up"}));  // no click: released elsewhere
}

}  // namespace
}  // namespace verdalis
