#pragma once
// A renderer that keeps a frame's drawing instead of drawing it: the render system records each frame here,
// compares it with the frame last shown, and replays it into the window's renderer only when something
// differs. A still screen then costs the recording, not the rasterising and the present. Pictures are
// compared by id and version (a repainted picture is a change), vertices and text exactly.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/renderer.h"

namespace verdalis {

class FrameRecorder final : public Renderer {
public:
    // Sizes and text measures are asked of `target`, the renderer frames are replayed into.
    explicit FrameRecorder(Renderer& target) : target_(target) {}

    void beginFrame(Color background) override;
    void drawTriangles(const Picture* picture, Vec2 coveredPixels, const Vertex* vertices, int vertexCount,
                       const int* indices, int indexCount) override;
    void drawText(std::string_view text, const TextStyle& style, Vec2 topLeft, Color color) override;
    Vec2 measureText(std::string_view text, const TextStyle& style) override {
        return target_.measureText(text, style);
    }
    void setClip(const Rect* rect) override;
    void present() override {}
    int outputWidth() const override { return target_.outputWidth(); }
    int outputHeight() const override { return target_.outputHeight(); }
    bool screenshot(const std::string&, std::string& error) override {
        error = "a recorded frame has no pixels";
        return false;
    }

    // The same drawing, in the same order, at the same output size.
    bool sameAs(const FrameRecorder& other) const;
    // Draws the recorded frame into the target (beginFrame included; present is the caller's).
    void replay() const;
    void swap(FrameRecorder& other) noexcept;

private:
    enum class Kind : std::uint8_t { Begin, Triangles, Text, Clip, Unclip };
    struct Command {
        Kind kind;
        const Picture* picture = nullptr;  // for replay only: valid during the frame it was recorded in
        std::uint64_t pictureId = 0, pictureVersion = 0;
        Vec2 covered, topLeft;
        Color color;
        TextStyle style;
        Rect rect;
        std::size_t first = 0, count = 0, firstIndex = 0, indexCount = 0;  // into vertices_/indices_/text_
        bool operator==(const Command& o) const;
    };
    Renderer& target_;
    int width_ = 0, height_ = 0;
    std::vector<Command> commands_;
    std::vector<Vertex> vertices_;
    std::vector<int> indices_;
    std::string text_;
};

}  // namespace verdalis
