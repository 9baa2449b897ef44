#pragma once
// The root of a UI tree. Everything under a canvas object is laid out in canvas units (see UiRect) and
// drawn after the world, canvases in increasing sortingOrder, each tree depth-first in child order (later
// children on top). Hit-testing follows the same order: the topmost raycast target under the pointer wins.

#include <vector>

#include "engine/component.h"
#include "engine/render/renderable.h"

namespace verdalis {

class Canvas : public Component {
public:
    static constexpr float kReferenceHeight = 720.0f;

    int sortingOrder = 0;

    // Pixels per canvas unit on the current screen.
    static float scale();
    // The canvas's rectangle in canvas units (0, 0 to width × 720).
    static Vec2 sizeInUnits();

    void awake() override;
    void onDestroy() override;

    // The drawing pass the render system runs after the world (installed by the window).
    static void drawAll(RenderContext& context);
    // Position of an object in the UI drawing order (higher is on top), or -1 when it is not drawn.
    static int drawOrder(const GameObject& go);

    static const std::vector<Canvas*>& all();
};

}  // namespace verdalis
