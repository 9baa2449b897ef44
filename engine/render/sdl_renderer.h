#pragma once
// The window's renderer over SDL2's 2D renderer: triangles through SDL_RenderGeometry with straight-alpha
// blending and linear filtering, textures kept per picture and size of use (a picture drawn at a size no
// painting of it suits gets one more, up to kMaxSizesPerPicture) and repainted when the picture changes,
// text through SDL2_ttf cached per string and size. Main thread only.
// Entries not drawn for kEvictAfterFrames frames are released.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/render/renderer.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace verdalis {

class SdlRenderer final : public Renderer {
public:
    explicit SdlRenderer(SDL_Renderer* renderer);
    ~SdlRenderer() override;

    void beginFrame(Color background) override;
    void drawTriangles(const Picture* picture, Vec2 coveredPixels, const Vertex* vertices, int vertexCount,
                       const int* indices, int indexCount) override;
    void drawText(std::string_view text, const TextStyle& style, Vec2 topLeft, Color color) override;
    Vec2 measureText(std::string_view text, const TextStyle& style) override;
    void setClip(const Rect* rect) override;
    void present() override;
    int outputWidth() const override;
    int outputHeight() const override;
    bool screenshot(const std::string& path, std::string& error) override;

    // Pictures painted since start-up (tests and benchmarks watch repaints).
    std::uint64_t paints() const { return paints_; }

    static constexpr std::uint64_t kEvictAfterFrames = 240;
    static constexpr int kMaxTextureSide = 4096;
    static constexpr std::size_t kMaxSizesPerPicture = 4;

private:
    struct Texture {
        SDL_Texture* texture = nullptr;
        std::uint64_t version = 0;
        int width = 0, height = 0;
        std::uint64_t lastFrame = 0;
    };
    SDL_Texture* textureFor(const Picture& picture, Vec2 coveredPixels);
    SDL_Texture* upload(const class Bitmap& bitmap);
    void evict();

    SDL_Renderer* renderer_;
    std::unordered_map<std::uint64_t, std::vector<Texture>> pictures_;
    std::unordered_map<std::string, Texture> texts_;
    std::uint64_t frame_ = 0;
    std::uint64_t paints_ = 0;
};

}  // namespace verdalis
