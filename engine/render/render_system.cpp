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

float Renderable::depth() const {
    return transform().position().z;
}

RenderSystem::RenderSystem(Engine& engine, Renderer& renderer) : engine_(engine), renderer_(renderer) {
    previous_ = currentRenderSystem();
    currentRenderSystem() = this;
    engine_.addSystem(*this);
}

RenderSystem::~RenderSystem() {
    engine_.removeSystem(*this);
    currentRenderSystem() = previous_;
}

RenderSystem* RenderSystem::current() {
    return currentRenderSystem();
}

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
    for (Renderable* r : order_) r->draw(context);
    for (Pass& pass : passes_) pass(context);
    renderer_.setClip(nullptr);
    ++framesDrawn_;
}

void RenderSystem::render() {
    drawFrame();
    renderer_.present();
}

}  // namespace verdalis
