#pragma once
// What the render components draw through: triangles in screen pixels (optionally textured with a
// picture), text, and a clip rectangle. The window's renderer is SdlRenderer; headless processes and unit
// tests use NullRenderer, which draws nothing and measures text with a fixed advance.

#include <string>
#include <string_view>

#include "base/math.h"
#include "engine/render/color.h"

namespace verdalis {

class Picture;

struct Vertex {
    Vec2 position;  // screen pixels, origin top-left, y down
    Color color;    // multiplies the picture's colour
    Vec2 uv;        // picture coordinates, 0 to 1 from the top-left
};

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;  // screen pixels (or canvas units, where a widget says so)
    constexpr bool contains(Vec2 p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
    constexpr Vec2 centre() const { return {x + w * 0.5f, y + h * 0.5f}; }
    constexpr bool operator==(const Rect&) const = default;
};

struct TextStyle {
    float pixelSize = 24;  // font size in screen pixels
    bool bold = false;
};

class Renderer {
public:
    virtual ~Renderer() = default;

    virtual void beginFrame(Color background) = 0;
    // Indexed triangles. `picture` null draws flat vertex colours. `coveredPixels` is the size in screen
    // pixels the whole picture would cover, so generated pictures are painted at that resolution.
    virtual void drawTriangles(const Picture* picture, Vec2 coveredPixels, const Vertex* vertices,
                               int vertexCount, const int* indices, int indexCount) = 0;
    // One line of UTF-8 text with its top-left corner at `topLeft`.
    virtual void drawText(std::string_view text, const TextStyle& style, Vec2 topLeft, Color color) = 0;
    // Width and line height of one line of text, pixels.
    virtual Vec2 measureText(std::string_view text, const TextStyle& style) = 0;
    // Restricts drawing to `rect` (screen pixels); null lifts the restriction.
    virtual void setClip(const Rect* rect) = 0;
    virtual void present() = 0;

    virtual int outputWidth() const = 0;
    virtual int outputHeight() const = 0;
    // Reads the pixels drawn since beginFrame and writes them as a PNG.
    virtual bool screenshot(const std::string& path, std::string& error) = 0;

    // Convenience: a textured quad with corners in order top-left, top-right, bottom-right, bottom-left.
    void drawQuad(const Picture* picture, const Vec2 corners[4], Color color, Vec2 uvMin = {0, 0},
                  Vec2 uvMax = {1, 1});
};

class NullRenderer final : public Renderer {
public:
    NullRenderer(int width = 1280, int height = 720) : width_(width), height_(height) {}
    void beginFrame(Color) override {}
    void drawTriangles(const Picture*, Vec2, const Vertex*, int, const int*, int) override {}
    void drawText(std::string_view, const TextStyle&, Vec2, Color) override {}
    Vec2 measureText(std::string_view text, const TextStyle& style) override;
    void setClip(const Rect*) override {}
    void present() override {}
    int outputWidth() const override { return width_; }
    int outputHeight() const override { return height_; }
    bool screenshot(const std::string&, std::string& error) override {
        error = "screenshots need a window; this process is headless";
        return false;
    }

private:
    int width_, height_;
};

// Number of code points in UTF-8 text (continuation bytes are not counted).
std::size_t utf8Length(std::string_view text);

}  // namespace verdalis
