#pragma once
// A text label in the world (names and labels placed on the table's plane): one line of UTF-8 text whose
// capital height is about `size` world units, aligned on the object's position.

#include <string>

#include "engine/render/renderable.h"

namespace verdalis {

class TextRenderer : public Renderable {
public:
    enum class Align { Left, Center, Right };
    TextRenderer() = default;
    explicit TextRenderer(std::string textIn, float sizeIn = 0.3f, Color colorIn = Color::white())
        : text(std::move(textIn)), color(colorIn), size(sizeIn) {}

    std::string text;
    Color color = Color::white();
    float size = 0.3f;  // world units (font size)
    bool bold = false;
    Align align = Align::Center;
    Color shadow = Color(0, 0, 0, 0.5f);  // drop shadow; alpha 0 for none

    void draw(RenderContext& context) override;
};

}  // namespace verdalis
