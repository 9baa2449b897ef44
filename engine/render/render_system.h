#pragma once
// Draws the frame: the world's renderables through the camera, then the overlay passes (the UI canvases)
// in the order they were added, then presents. Registered with the engine as a system by its owner (the
// window), which keeps it alive while the engine runs.

#include <functional>
#include <vector>

#include "engine/engine.h"
#include "engine/render/color.h"
#include "engine/render/renderable.h"

namespace verdalis {

class RenderSystem final : public EngineSystem {
public:
    using Pass = std::function<void(RenderContext&)>;

    RenderSystem(Engine& engine, Renderer& renderer);
    ~RenderSystem() override;

    // The render system of the current engine, or null (headless).
    static RenderSystem* current();

    Renderer& renderer() { return renderer_; }
    // Colour behind everything: the camera's background.
    Color background = Color::hex(0x0d1b2a);

    void addOverlayPass(Pass pass) { passes_.push_back(std::move(pass)); }

    // Draws the whole frame without presenting it (a screenshot reads it before present()).
    void drawFrame();
    void render() override;

    std::uint64_t framesDrawn() const { return framesDrawn_; }

private:
    Engine& engine_;
    Renderer& renderer_;
    std::vector<Pass> passes_;
    std::vector<Renderable*> order_;
    std::uint64_t framesDrawn_ = 0;
    RenderSystem* previous_ = nullptr;
};

}  // namespace verdalis
