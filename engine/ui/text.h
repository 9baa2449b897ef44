#pragma once
// A text label in the UI: UTF-8 text (Spanish accents and "¡¿" included) in DejaVu Sans at `fontSize`
// canvas units, aligned in its rectangle, wrapped at spaces when `wrap` is on (explicit "\n" always breaks).
// With `bestFit` the size shrinks (down to minFontSize) until the text fits the rectangle.

#include <string>
#include <vector>

#include "engine/ui/graphic.h"

namespace verdalis {

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };

class Text : public Graphic {
public:
    Text() = default;
    explicit Text(std::string textIn, float size = 28, Color colorIn = Color::white())
        : text(std::move(textIn)), fontSize(size) {
        color = colorIn;
    }

    std::string text;
    float fontSize = 28;  // canvas units
    bool bold = false;
    HAlign hAlign = HAlign::Center;
    VAlign vAlign = VAlign::Middle;
    bool wrap = true;
    bool bestFit = false;
    float minFontSize = 12;
    float lineSpacing = 1.0f;
    Color shadow = Color::clear();  // a one-pixel drop shadow when its alpha is above 0

    void setText(std::string t) { text = std::move(t); }
    void drawUi(UiDrawContext& context) override;

    // The lines the text breaks into at `pixelSize` within `widthPixels` (wrap on).
    static std::vector<std::string> breakLines(Renderer& renderer, const std::string& text,
                                               const TextStyle& style, float widthPixels, bool wrap);
};

}  // namespace verdalis
