#pragma once
// A vertical list that scrolls: the object's rectangle is the viewport (children outside it are clipped),
// `content` is a child whose rectangle holds the items and moves up as the list scrolls. Scrolling follows a
// drag that starts anywhere in the list (also on a button inside it: once the pointer moved more than
// kDragThresholdPixels the press no longer clicks) and the mouse wheel over the list; a released drag keeps
// its speed for a moment and slows down. With layoutChildren the content's active children are stacked
// from the top, `spacing` apart, and the content's height follows them.

#include "engine/component.h"
#include "engine/object.h"
#include "engine/ui/ui_rect.h"

namespace verdalis {

class ScrollList : public Component {
public:
    Ref<GameObject> content;
    bool layoutChildren = true;
    float spacing = 8;            // canvas units between stacked items
    float padding = 8;            // canvas units above the first and below the last item
    float wheelStep = 60;         // canvas units per wheel line
    float deceleration = 0.135f;  // fraction of the fling speed left after one second
    static constexpr float kDragThresholdPixels = 10;

    float scroll() const { return scroll_; }  // canvas units from the top, 0 to maxScroll()
    float maxScroll() const;
    void setScroll(float units);
    void scrollToTop() {
        setScroll(0);
        velocity_ = 0;
    }
    // Whether the current (or last) press moved far enough to be a scroll, not a click.
    bool dragMoved() const { return dragMoved_; }

    // The list whose viewport holds `go` (its nearest ancestor list, or the list on `go` itself).
    static ScrollList* enclosing(const GameObject& go);

    void awake() override;
    void update() override;
    void onPointerDown(const PointerEvent& ev) override { beginDrag(ev); }
    void onPointerDrag(const PointerEvent& ev) override { drag(ev); }
    void onPointerUp(const PointerEvent& ev) override { endDrag(ev); }

    // Forwarded by the items of the list (their UiRect) so a drag on an item scrolls the list.
    void beginDrag(const PointerEvent& ev);
    void drag(const PointerEvent& ev);
    void endDrag(const PointerEvent& ev);

private:
    void layout();
    void apply();
    float scroll_ = 0;
    float velocity_ = 0;  // canvas units per second
    bool dragging_ = false;
    bool dragMoved_ = false;
    float pressY_ = 0;
    float pressScroll_ = 0;
    float lastY_ = 0;
};

}  // namespace verdalis
