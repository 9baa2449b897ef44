#pragma once
// Base of every component that draws in the world (sprites, lines, balls). The render system draws the
// active ones once a frame, farthest first: larger depth() (world z) first, so smaller z ends up on top; at
// equal depth a higher sortingOrder is drawn later, then the later-created component. A component with a
// clip is drawn only inside that rectangle of the world (a frame masking what slides out of it).

#include <optional>

#include "engine/camera.h"
#include "engine/component.h"
#include "engine/render/renderer.h"
#include "engine/render/world_rect.h"

namespace verdalis {

struct RenderContext {
    Renderer& renderer;
    const Camera& camera;
};

class Renderable : public Component {
public:
    virtual void draw(RenderContext& context) = 0;
    // World z used for ordering; the object's position by default.
    virtual float depth() const;

    int sortingOrder = 0;
    // Multiplies the alpha of whatever the component draws (0 to 1); animators fade world objects through
    // it, so the component's own colour stays what its owner set.
    float opacity = 1.0f;
    // World units. The render system restricts the renderer to the screen pixels of this rectangle while the
    // component draws and lifts it afterwards; the rectangle stays where it is when the object moves.
    std::optional<WorldRect> clip;
};

}  // namespace verdalis
