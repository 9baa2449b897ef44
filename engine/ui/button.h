#pragma once
// A button: its object's graphic (or `target`) shows the normal, pressed and disabled looks as colour tints;
// a press released over the button calls onClick (never while the button is not interactable or lies under
// a UiRect that is not, nor when the press turned into a scroll of an enclosing list). It names the operation
// it is bound to, so the driver can press it by what it does.

#include "engine/component.h"
#include "engine/object.h"
#include "engine/press_target.h"
#include "engine/render/color.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_event.h"

namespace verdalis {

class Button : public Component, public PressTarget {
public:
    bool interactable = true;
    Color normalColor = Color::white();
    Color pressedColor{0.75f, 0.75f, 0.75f, 1.0f};
    Color disabledColor{0.55f, 0.55f, 0.55f, 0.6f};
    Ref<Graphic> target;  // the graphic that shows the state; the object's first graphic when unset
    UiEvent<> onClick;
    // The operation onClick runs, by the name the screen's design gives it; empty when none is bound.
    std::string operation;
    Ref<Text> label;  // the text the button shows, if any
    // The operation's argument when several buttons share it (a table button's table number).
    std::optional<long> argument;

    const std::string& boundOperation() const override { return operation; }
    std::string shownLabel() const override;
    // Active, interactable (itself and every UiRect above it), under a canvas and not faded out (a faded-out
    // button takes no pointer either).
    bool acceptsPress() const override;
    std::optional<long> pressArgument() const override { return argument; }

    bool pressed() const { return pressed_; }
    // What a person's click does, for builders and tests.
    void click();

    void awake() override;
    void lateUpdate() override;
    void onDisable() override;
    void onPointerDown(const PointerEvent&) override;
    void onPointerUp(const PointerEvent&) override;
    void onPointerClick(const PointerEvent&) override;

private:
    bool pressed_ = false;
};

}  // namespace verdalis
