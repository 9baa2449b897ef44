#include "engine/render/render_system.h"

#include <algorithm>

#include "engine/game_object.h"

namespace verdalis {
namespace {
RenderSystem*& currentRenderSystem() {
    static RenderSystem* r = nullptr;
    return r;
}
}  // namespace

float Renderable::depth() const { return transform().position().z; }

RenderSystem::RenderSystem(Engine& engine, Renderer& renderer) : engine_(engine), renderer_(renderer) {
    previous_ = currentRenderSystem();
    currentRenderSystem() = this;
    engine_.addSystem(*this);
}

RenderSystem::~RenderSystem() {
    engine_.removeSystem(*this);
    currentRenderSystem() = previous_;
}

RenderSystem* RenderSystem::current() { return currentRenderSystem(); }

void RenderSystem::drawFrame() {
    Camera& camera = engine_.camera();
    renderer_.beginFrame(background);
    order_.clear();
    for (Component* c : engine_.scenes().componentsSnapshot()) {
        if (!c->alive() || !c->isActiveAndEnabled()) continue;
        if (auto* r = dynamic_cast<Renderable*>(c)) order_.push_back(r);
    }
    std::stable_sort(order_.begin(), order_.end(), [](const Renderable* a, const Renderable* b) {
        float da = a->depth(), db = b->depth();
        if (da != db) return da > db;
        return a->sortingOrder < b->sortingOrder;
    });
    RenderContext context{renderer_, camera};
    bool clipped = false;
    for (Renderable* r : order_) {
        // Set for each clipped component (the next one may have its own), lifted once for the unclipped.
        // An empty clip still draws: renderables keep state across draws (a ball's roll), and the renderer
        // draws nothing outside the clip.
        if (r->clip) {
            Rect pixels = r->clip->screenPixels(camera);
            renderer_.setClip(&pixels);
            clipped = true;
        } else if (clipped) {
            renderer_.setClip(nullptr);
            clipped = false;
        }
        r->draw(context);
    }
    if (clipped) renderer_.setClip(nullptr);
    for (Pass& pass : passes_) pass(context);
    renderer_.setClip(nullptr);
    ++framesDrawn_;
}

void RenderSystem::render() {
    drawFrame();
    renderer_.present();
}

}  // namespace verdalis
