#pragma once
// The game's typeface (DejaVu Sans, regular and bold, from the system's font folder), opened through
// SDL2_ttf at whole pixel sizes and kept open for the process. Main thread only. Fonts are looked up in
// $VERDALIS_FONT_DIR, then in the Debian folder of fonts-dejavu-core.

#include <string>
#include <string_view>

#include "engine/render/bitmap.h"

struct _TTF_Font;

namespace verdalis {

class Fonts {
public:
    // The font at `pixelSize` (clamped to 4–512), or null when the font files are missing (logged once).
    static _TTF_Font* font(int pixelSize, bool bold);
    // One line of text as a white bitmap whose alpha is the glyph coverage; empty when the font is missing.
    static Bitmap textMask(std::string_view text, int pixelSize, bool bold);
    // Width and height of one line, pixels; an estimate when the font is missing.
    static void measure(std::string_view text, int pixelSize, bool bold, int& width, int& height);
    // Closes every font (at process end, before TTF_Quit).
    static void shutdown();
};

}  // namespace verdalis
