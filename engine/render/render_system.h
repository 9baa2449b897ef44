#pragma once
// Draws the frame: the world's renderables through the camera, then the overlay passes (the UI canvases)
// in the order they were added, then presents. Registered with the engine as a system by its owner (the
// window), which keeps it alive while the engine runs.
//
// Each frame is first recorded (every renderable draws as always, so drawing-side state such as a ball's
// roll stays current) and handed to the renderer only when it differs from the frame on the screen, or
// when the screen asks for it (requestRedraw: the window was uncovered), or once every kRefreshFrames: a
// still table costs the recording, not the rasterising.

#include <functional>
#include <vector>

#include "engine/engine.h"
#include "engine/render/color.h"
#include "engine/render/frame_recorder.h"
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

    // Draws the whole frame on the renderer without presenting it (a screenshot reads it before present()).
    void drawFrame();
    void render() override;
    // The next frame goes to the screen even if nothing in it changed.
    void requestRedraw() { redraw_ = true; }
    // While off, frames are recorded (drawing-side state stays current) but not rasterised or presented; the
    // first frame after it is turned back on is shown. A window test's scripted frames run so.
    void setPresenting(bool presenting) {
        if (presenting && !presenting_) redraw_ = true;
        presenting_ = presenting;
    }

    // A still screen is drawn again at least this often (frames), in case what shows it lost it.
    static constexpr int kRefreshFrames = 60;

    std::uint64_t framesDrawn() const { return framesDrawn_; }
    // Frames handed to the renderer and presented, and frames left out because nothing had changed.
    std::uint64_t framesPresented() const { return framesPresented_; }
    std::uint64_t framesUnchanged() const { return framesUnchanged_; }

private:
    void drawInto(Renderer& target);

    Engine& engine_;
    Renderer& renderer_;
    FrameRecorder recording_{renderer_}, shown_{renderer_};
    bool shownValid_ = false, redraw_ = false, presenting_ = true;
    int sinceShown_ = 0;
    std::uint64_t framesPresented_ = 0, framesUnchanged_ = 0;
    std::vector<Pass> passes_;
    std::vector<Renderable*> order_;
    std::uint64_t framesDrawn_ = 0;
    RenderSystem* previous_ = nullptr;
};

}  // namespace verdalis
