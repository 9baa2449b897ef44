#pragma once
// Reading screenshots in the window tests: colours compared, pixels counted in a rectangle.

#include <cmath>
#include <functional>

#include "base/math.h"
#include "engine/render/bitmap.h"

namespace verdalis::testing {

struct Size {
    int width, height;
};

inline float luminance(Color c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }
inline float distance(Color a, Color b) {
    return std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b);
}
inline float colourDistance(Color a, Color b) { return distance(a, b); }

// How many pixels of `r` (shrunk by `inset` on every side, clipped to the picture) pass `test`.
inline int countIn(const Bitmap& b, Rect r, const std::function<bool(Color)>& test, float inset = 0) {
    int n = 0;
    for (int y = int(r.y + inset); y < int(r.y + r.h - inset); ++y)
        for (int x = int(r.x + inset); x < int(r.x + r.w - inset); ++x)
            if (x >= 0 && y >= 0 && x < b.width() && y < b.height() && test(b.at(x, y))) ++n;
    return n;
}
inline int area(Rect r) { return int(r.w) * int(r.h); }
// A pixel test: within `tolerance` of `want`.
inline auto near(Color want, float tolerance = 0.12f) {
    return [want, tolerance](Color c) { return distance(c, want) < tolerance; };
}

}  // namespace verdalis::testing
