#pragma once
// The game's window: SDL video, a resizable high-DPI window (landscape 1280 × 720 points by default), the
// SDL renderer and our SdlRenderer over it, the render system with the UI pass, and the event pump. The
// camera's screen size follows the window's size in pixels. One per process, on the main thread; SDL's
// video subsystem is started and stopped by the Window itself.

#include <memory>
#include <string>

#include "engine/engine.h"

struct SDL_Window;
struct SDL_Renderer;

namespace verdalis {

class SdlRenderer;
class RenderSystem;
class PlatformEvents;

struct WindowOptions {
    std::string title = "Verdalis Billar";
    int width = 1280;  // points
    int height = 720;
    bool vsync = true;
    bool hidden = false;  // tests and benchmarks may run with the window unmapped
};

class Window {
public:
    // Opens the window; throws std::runtime_error with SDL's message when there is no display.
    Window(Engine& engine, WindowOptions options = {});
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    SdlRenderer& renderer() { return *renderer_; }
    RenderSystem& renderSystem() { return *renderSystem_; }
    SDL_Window* sdlWindow() const { return window_; }

    // Draws the current frame and writes it as a PNG (the driver's "screenshot"); presents it afterwards.
    bool screenshot(const std::string& path, std::string& error);
    // Re-reads the window's pixel size into the camera (after a resize).
    void syncSize();
    // Resizes the window (points); tests use it for the 2560 × 1440 check.
    void resize(int width, int height);

private:
    Engine& engine_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* sdlRenderer_ = nullptr;
    std::unique_ptr<SdlRenderer> renderer_;
    std::unique_ptr<RenderSystem> renderSystem_;
    std::unique_ptr<PlatformEvents> events_;
};

}  // namespace verdalis
