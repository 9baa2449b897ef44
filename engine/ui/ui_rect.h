#pragma once
// Where a UI object sits: the rectangle every widget on the object draws into and hit-tests against.
//
// Canvas units: a canvas is 720 units high whatever the window (so the UI scales with the window) and as
// wide as the window's aspect makes it (1280 at 16:9). x grows to the right and y DOWNWARDS, as on the
// screen. A rectangle is placed relative to its parent's rectangle: `anchor` picks a point of the parent
// (0, 0 its top-left, 1, 1 its bottom-right), the object's transform localPosition (x, y) moves it from there
// in canvas units, `pivot` is the point of this rectangle that lands there, `size` is its size. With
// `stretch` the rectangle instead fills the parent minus `margin` on every side. The transform's local scale
// scales the rectangle about its pivot, and everything below it.

#include <optional>

#include "engine/component.h"
#include "engine/render/renderer.h"

namespace verdalis {

class Canvas;

struct UiLayout {
    Rect rect;         // screen pixels
    float scaleX = 1;  // screen pixels per canvas unit for this object's children
    float scaleY = 1;
    float opacity = 1;         // product of the opacities up to the canvas
    bool interactable = true;  // and of the interactable flags
};

class UiRect : public Component {
public:
    UiRect() = default;
    explicit UiRect(Vec2 sizeIn, Vec2 anchorIn = {0.5f, 0.5f}, Vec2 pivotIn = {0.5f, 0.5f})
        : anchor(anchorIn), pivot(pivotIn), size(sizeIn) {}

    Vec2 anchor{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 size{100, 100};  // canvas units
    bool stretch = false;
    float margin = 0;   // canvas units, with stretch
    float opacity = 1;  // multiplies every graphic below (fades), 0 to 1
    // Whether presses stop here. Images, buttons, fields, toggles and lists set it on; text leaves it off.
    bool raycastTarget = false;
    // Off, the buttons on and under this object take no press (a panel sliding in or out): presses still
    // stop here as raycastTarget says, so a dialog not yet shown swallows them rather than let them through.
    bool interactable = true;
    // Children outside this rectangle are neither drawn nor hit (scroll lists).
    bool clipChildren = false;

    UiLayout layout() const;
    // This rectangle's layout inside a parent laid out as `parent`.
    UiLayout layoutIn(const UiLayout& parent) const;
    // The layout of the whole screen for a canvas.
    static UiLayout screenLayout();
    Rect screenRect() const { return layout().rect; }
    // Convenience for builders: position in canvas units from the anchor.
    void setPosition(Vec2 p);
    Vec2 position() const;

    std::optional<float> hitTest(const PointerEvent& ev) const override;
    bool isUiElement() const override { return true; }
    std::optional<Vec2> pointerAnchor() const override { return screenRect().centre(); }
    // Presses on an item of a scroll list also drive the list (the list on this object handles its own).
    void onPointerDown(const PointerEvent& ev) override;
    void onPointerDrag(const PointerEvent& ev) override;
    void onPointerUp(const PointerEvent& ev) override;

    // The rectangle of `go` (null when it has none).
    static UiRect* of(const GameObject& go);
};

}  // namespace verdalis
