#pragma once
// Base of the UI components that draw (images, text). They draw into their object's UiRect, with their
// colour multiplied by the opacity of the tree above them.

#include "engine/component.h"
#include "engine/render/color.h"
#include "engine/ui/ui_rect.h"

namespace verdalis {

struct UiDrawContext {
    Renderer& renderer;
    UiLayout layout;
};

class Graphic : public Component {
public:
    Color color = Color::white();
    // Multiplies `color` while drawing; set by a button to show its pressed or disabled look, so the
    // graphic's own colour stays what the scene gave it.
    Color stateTint = Color::white();

    virtual void drawUi(UiDrawContext& context) = 0;
    void awake() override;
    UiRect* rect() const { return UiRect::of(gameObject()); }
};

}  // namespace verdalis
