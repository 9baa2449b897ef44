#pragma once
// A picture in main memory: width × height pixels of straight RGBA, 8 bits a channel, rows top to bottom.
// The generated pictures are painted into bitmaps with the coverage helpers below (anti-aliased shapes from
// signed distances in pixels), then uploaded by the renderer.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/color.h"

struct SDL_Surface;  // SDL's, kept opaque here

namespace verdalis {

class Bitmap {
public:
    Bitmap() = default;
    Bitmap(int width, int height, Color fill = Color::clear());

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ <= 0 || height_ <= 0; }
    // Bytes r, g, b, a per pixel.
    const std::uint8_t* data() const { return pixels_.data(); }
    std::uint8_t* data() { return pixels_.data(); }

    Color at(int x, int y) const;
    void set(int x, int y, Color c);
    // Source-over blend of `c` with its alpha multiplied by `coverage` (0 to 1). Out-of-range pixels are
    // ignored.
    void blend(int x, int y, Color c, float coverage = 1.0f);
    void fill(Color c);

    // Anti-aliased shapes, coordinates in pixels (pixel centres at +0.5).
    void fillCircle(float cx, float cy, float radius, Color c);
    void strokeCircle(float cx, float cy, float radius, float thickness, Color c);
    void fillRoundedRect(float x, float y, float w, float h, float radius, Color c);
    void fillCapsule(float x0, float y0, float x1, float y1, float radius, Color c);
    // Vertical gradient over the whole bitmap.
    void verticalGradient(Color top, Color bottom);

    // Alpha mask blit: `mask` alpha (0–255, mask.width × mask.height) tints `c` at (x, y).
    void blendMask(const Bitmap& mask, int x, int y, Color c);

    // Writes a PNG (through SDL2_image); false with a message on failure.
    bool savePng(const std::string& path, std::string& error) const;
    // Takes over `surface` (any SDL pixel format; freed here, also on failure) and returns its pixels as
    // RGBA, or an empty bitmap when it is null or cannot be converted. Declared with an opaque type so users
    // of bitmaps need no SDL headers.
    static Bitmap fromSurface(SDL_Surface* surface);
    static Bitmap loadPng(const std::string& path, std::string& error);

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> pixels_;
};

// Coverage of a pixel by a shape whose signed distance (pixels, negative inside) is `d`: a one-pixel ramp.
inline float coverageFromDistance(float d) { return d <= -0.5f ? 1.0f : d >= 0.5f ? 0.0f : 0.5f - d; }

}  // namespace verdalis
