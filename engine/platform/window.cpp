#include "engine/platform/window.h"

#include <SDL.h>

#include <stdexcept>

#include "engine/platform/platform_events.h"
#include "engine/render/render_system.h"
#include "engine/render/sdl_renderer.h"
#include "engine/ui/canvas.h"

namespace verdalis {

Window::Window(Engine& engine, WindowOptions options) : engine_(engine) {
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "1");  // a finger is the primary pointer
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    SDL_SetHint(SDL_HINT_ORIENTATIONS, "LandscapeLeft LandscapeRight");
    // The screen may sleep as the system decides unless the game holds it awake (Engine::screenNeverSleeps).
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        throw std::runtime_error(std::string("cannot start the display: ") + SDL_GetError());
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                   (options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
    window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               options.width, options.height, flags);
    if (!window_) {
        std::string err = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        throw std::runtime_error("cannot open the window: " + err);
    }
    sdlRenderer_ = SDL_CreateRenderer(window_, -1, options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    if (!sdlRenderer_) sdlRenderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!sdlRenderer_) {
        std::string err = SDL_GetError();
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        throw std::runtime_error("cannot draw in the window: " + err);
    }
    renderer_ = std::make_unique<SdlRenderer>(sdlRenderer_);
    renderSystem_ = std::make_unique<RenderSystem>(engine_, *renderer_);
    renderSystem_->addOverlayPass([](RenderContext& c) { Canvas::drawAll(c); });
    events_ = std::make_unique<PlatformEvents>(engine_, [this] {
        syncSize();
        renderSystem_->requestRedraw();
    });
    syncSize();
}

Window::~Window() {
    events_.reset();
    renderSystem_.reset();
    renderer_.reset();
    if (sdlRenderer_) SDL_DestroyRenderer(sdlRenderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void Window::syncSize() {
    int pw = 0, ph = 0, ww = 0, wh = 0;
    SDL_GetRendererOutputSize(sdlRenderer_, &pw, &ph);
    SDL_GetWindowSize(window_, &ww, &wh);
    Camera& cam = engine_.camera();
    if (pw > 0 && ph > 0) {
        cam.screenWidth = pw;
        cam.screenHeight = ph;
    }
    if (events_ && ww > 0) events_->pixelsPerPoint = float(pw) / float(ww);
}

void Window::resize(int width, int height) {
    SDL_SetWindowSize(window_, width, height);
    syncSize();
}

bool Window::screenshot(const std::string& path, std::string& error) {
    syncSize();
    renderSystem_->drawFrame();
    bool ok = renderer_->screenshot(path, error);
    renderer_->present();
    return ok;
}

}  // namespace verdalis
