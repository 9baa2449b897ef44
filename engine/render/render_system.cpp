/*
 * Builds one frame from the active renderables and the overlay passes, and decides whether the
 * screen needs it. drawInto draws on whichever renderer it is given: render passes it the
 * recorder, then replays and presents the result or skips it, while drawFrame goes straight to the
 * real renderer. Draw order and clips are worked out anew for each frame.
 */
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
    // The newest system becomes current and remembers the one before it, so nested systems must be
    // destroyed in reverse order of creation.
    previous_ = currentRenderSystem();
    currentRenderSystem() = this;
    engine_.addSystem(*this);
}

RenderSystem::~RenderSystem() {
    engine_.removeSystem(*this);
    currentRenderSystem() = previous_;
}

RenderSystem* RenderSystem::current() { return currentRenderSystem(); }

void RenderSystem::drawFrame() { drawInto(renderer_); }

void RenderSystem::drawInto(Renderer& target) {
    Camera& camera = engine_.camera();
    target.beginFrame(background);
    order_.clear();
    for (Component* c : engine_.scenes().componentsSnapshot()) {
        if (!c->alive() || !c->isActiveAndEnabled()) continue;
        if (auto* r = dynamic_cast<Renderable*>(c)) order_.push_back(r);
    }
    // Stable, so components equal in both depth and sortingOrder keep the snapshot's order.
    std::stable_sort(order_.begin(), order_.end(), [](const Renderable* a, const Renderable* b) {
        float da = a->depth(), db = b->depth();
        if (da != db) return da > db;
        return a->sortingOrder < b->sortingOrder;
    });
    RenderContext context{target, camera};
    bool clipped = false;
    for (Renderable* r : order_) {
        // Set for each clipped component (the next one may have its own), lifted once for the unclipped.
        // An empty clip still draws: renderables keep state across draws (a ball's roll), and the renderer
        // draws nothing outside the clip.
        if (r->clip) {
            Rect pixels = r->clip->screenPixels(camera);
            target.setClip(&pixels);
            clipped = true;
        } else if (clipped) {
            target.setClip(nullptr);
            clipped = false;
        }
        r->draw(context);
    }
    if (clipped) target.setClip(nullptr);
    for (Pass& pass : passes_) pass(context);
    target.setClip(nullptr);
    ++framesDrawn_;
}

void RenderSystem::render() {
    drawInto(recording_);
    // A redraw asked for while presenting is off stays pending, because redraw_ is cleared only
    // after a present.
    if (!presenting_) return;
    // After a present, up to 59 unchanged frames are skipped; with sinceShown_ at 59 the test 60 <
    // 60 fails and the 60th is shown.
    if (shownValid_ && !redraw_ && sinceShown_ + 1 < kRefreshFrames && recording_.sameAs(shown_)) {
        ++sinceShown_;
        ++framesUnchanged_;
        return;
    }
    recording_.replay();
    renderer_.present();
    recording_.swap(shown_);
    shownValid_ = true;
    redraw_ = false;
    sinceShown_ = 0;
    ++framesPresented_;
}

}  // namespace verdalis
