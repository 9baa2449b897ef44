/*
 * Turns triangles and text into SDL geometry, keeping the textures they need in two caches, one
 * for pictures and one for text. A draw call looks up its entry, paints and uploads it if it is
 * missing or out of date, stamps it with the current frame number and renders it. beginFrame
 * advances that number, and present, after showing the frame, lets evict release entries whose
 * stamp has grown old. The caches own their textures, while the SDL_Renderer is borrowed and has
 * to outlive this object.
 */
#include "engine/render/sdl_renderer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/render/bitmap.h"
#include "engine/render/fonts.h"
#include "engine/render/picture.h"

namespace verdalis {
namespace {

SDL_Color toSdl(Color c) {
    return {Color::toByte(c.r), Color::toByte(c.g), Color::toByte(c.b), Color::toByte(c.a)};
}

// A cached painting is reused while the wanted size stays within these bounds of it; outside them the
// picture is painted again at the wanted size (a scale animation repaints a few times, not every frame).
bool sizeFits(int have, float want) {
    // For a wanted size of 100, paintings from 92 to 162 pixels fit: slight enlarging is accepted,
    // and shrinking down to well under full size.
    return float(have) >= want * 0.92f && float(have) <= want * 1.6f + 2.0f;
}

}  // namespace

SdlRenderer::SdlRenderer(SDL_Renderer* renderer) : renderer_(renderer) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
}

SdlRenderer::~SdlRenderer() {
    for (auto& [id, variants] : pictures_)
        for (Texture& t : variants) SDL_DestroyTexture(t.texture);
    for (auto& [key, t] : texts_) SDL_DestroyTexture(t.texture);
}

void SdlRenderer::beginFrame(Color background) {
    // The clock for lastFrame and evict. It counts beginFrame calls, not time, so entries do not
    // age while no frames are drawn.
    ++frame_;
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_Color c = toSdl(background);
    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, 255);
    SDL_RenderClear(renderer_);
}

// Copies the bitmap into a new texture that the caller must destroy, or returns null when SDL
// cannot create one. The pitch of width * 4 relies on rows of four-byte pixels with no padding.
SDL_Texture* SdlRenderer::upload(const Bitmap& bitmap) {
    SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                       bitmap.width(), bitmap.height());
    if (!t) return nullptr;
    SDL_UpdateTexture(t, nullptr, bitmap.data(), bitmap.width() * 4);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    return t;
}

// Finds or makes the texture for a picture at the size it covers. The result stays owned by the
// cache and is meant for immediate use, since a later call may replace it. Null means there is
// nothing to draw.
SDL_Texture* SdlRenderer::textureFor(const Picture& picture, Vec2 covered) {
    int nativeW = picture.nativeWidth(), nativeH = picture.nativeHeight();
    // A picture without a full native size is painted at whatever size is wanted; one with a
    // native size has a single painting that serves every size.
    bool scalable = nativeW <= 0 || nativeH <= 0;
    // Rounded up to whole pixels, so 100.3 asks for 101, and held between 2 and kMaxTextureSide;
    // anything larger is stretched from the biggest painting.
    float wantW = std::clamp(std::ceil(std::fabs(covered.x)), 2.0f, float(kMaxTextureSide));
    float wantH = std::clamp(std::ceil(std::fabs(covered.y)), 2.0f, float(kMaxTextureSide));
    // A picture shown at several sizes at once (one panel behind three controls) keeps a painting for each,
    // so no frame repaints what the last one painted.
    std::vector<Texture>& variants = pictures_[picture.id()];
    Texture* t = nullptr;
    for (Texture& v : variants) {
        if (!scalable || (sizeFits(v.width, wantW) && sizeFits(v.height, wantH))) {
            t = &v;
            break;
        }
    }
    const std::uint64_t version = picture.version() + 1;  // 0 means "never painted"
    if (t && t->texture && t->version == version) {
        t->lastFrame = frame_;
        return t->texture;
    }
    // A changed picture is repainted at the size its painting already has, so a rolling ball reuses its
    // texture; a size no painting suits gets one of its own, in place of the least recently drawn when the
    // picture already holds kMaxSizesPerPicture.
    int w = scalable ? int(wantW) : nativeW, h = scalable ? int(wantH) : nativeH;
    // Reaching this with t set means a painting of suitable size exists but is out of date or has
    // no texture.
    if (t) {
        w = t->width;
        h = t->height;
    } else if (variants.size() < kMaxSizesPerPicture) {
        t = &variants.emplace_back();
    } else {
        // The replaced entry keeps its old texture for now; below it is either overwritten in
        // place or destroyed, depending on its size.
        t = &*std::min_element(variants.begin(), variants.end(),
                               [](const Texture& a, const Texture& b) { return a.lastFrame < b.lastFrame; });
    }
    t->lastFrame = frame_;
    Bitmap b = picture.paint(w, h);
    ++paints_;
    // The stored version is left alone here, so the next request does not take this entry for up
    // to date and paints again.
    if (b.empty()) return nullptr;
    // Same size: the pixels are replaced in the existing texture, which saves creating a new one
    // for a picture that changes every frame.
    if (t->texture && t->width == b.width() && t->height == b.height()) {
        SDL_UpdateTexture(t->texture, nullptr, b.data(), b.width() * 4);
    } else {
        if (t->texture) SDL_DestroyTexture(t->texture);
        t->texture = upload(b);
    }
    t->width = b.width();
    t->height = b.height();
    t->version = version;
    return t->texture;
}

void SdlRenderer::drawTriangles(const Picture* picture, Vec2 coveredPixels, const Vertex* vertices,
                                int vertexCount, const int* indices, int indexCount) {
    if (vertexCount <= 0 || indexCount <= 0) return;
    SDL_Texture* tex = picture ? textureFor(*picture, coveredPixels) : nullptr;
    // A picture that yields no texture is left out; passing null on would fill its triangles with
    // flat vertex colours.
    if (picture && !tex) return;
    // Kept between calls so its memory is reused instead of allocated for each draw.
    thread_local std::vector<SDL_Vertex> v;
    v.resize(std::size_t(vertexCount));
    for (int i = 0; i < vertexCount; ++i) {
        v[std::size_t(i)].position = {vertices[i].position.x, vertices[i].position.y};
        v[std::size_t(i)].color = toSdl(vertices[i].color);
        v[std::size_t(i)].tex_coord = {vertices[i].uv.x, vertices[i].uv.y};
    }
    SDL_RenderGeometry(renderer_, tex, v.data(), vertexCount, indices, indexCount);
}

void SdlRenderer::drawText(std::string_view text, const TextStyle& style, Vec2 topLeft, Color color) {
    if (text.empty() || color.a <= 0) return;
    // The same rounding and floor of 4 pixels as in measureText; the two must agree or layouts
    // would not match the drawn text.
    int px = std::max(4, int(std::lround(style.pixelSize)));
    // Size and weight are part of the key, so bold text at 24.4 pixels ends in "24b". Colour is
    // not: it is applied through the vertices, and recoloured text shares one texture.
    std::string key = std::string(text) + '\x1f' + std::to_string(px) + (style.bold ? "b" : "r");
    Texture& t = texts_[key];
    t.lastFrame = frame_;
    if (!t.texture) {
        Bitmap mask = Fonts::textMask(text, px, style.bold);
        if (mask.empty()) return;
        t.texture = upload(mask);
        t.width = mask.width();
        t.height = mask.height();
        if (!t.texture) return;
    }
    // Text is placed on whole pixels so glyphs stay sharp.
    float x = std::round(topLeft.x), y = std::round(topLeft.y);
    Vertex q[4] = {{{x, y}, color, {0, 0}},
                   {{x + float(t.width), y}, color, {1, 0}},
                   {{x + float(t.width), y + float(t.height)}, color, {1, 1}},
                   {{x, y + float(t.height)}, color, {0, 1}}};
    SDL_Vertex v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = {{q[i].position.x, q[i].position.y}, toSdl(color), {q[i].uv.x, q[i].uv.y}};
    static const int kIndices[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(renderer_, t.texture, v, 4, kIndices, 6);
}

Vec2 SdlRenderer::measureText(std::string_view text, const TextStyle& style) {
    int w = 0, h = 0;
    Fonts::measure(text, std::max(4, int(std::lround(style.pixelSize))), style.bold, w, h);
    return {float(w), float(h)};
}

void SdlRenderer::setClip(const Rect* rect) {
    if (!rect) {
        SDL_RenderSetClipRect(renderer_, nullptr);
        return;
    }
    SDL_Rect r{int(std::floor(rect->x)), int(std::floor(rect->y)), int(std::ceil(rect->w)),
               int(std::ceil(rect->h))};
    SDL_RenderSetClipRect(renderer_, &r);
}

void SdlRenderer::present() {
    SDL_RenderPresent(renderer_);
    evict();
}

void SdlRenderer::evict() {
    // Both caches are swept only on every 60th frame, so release comes a little after the limit:
    // an entry last drawn in frame 100 has age 200 at frame 300 and stays, then 260 at frame 360
    // and goes.
    if (frame_ % 60 != 0) return;
    auto stale = [this](const Texture& t) { return frame_ - t.lastFrame > kEvictAfterFrames; };
    for (auto it = pictures_.begin(); it != pictures_.end();) {
        std::vector<Texture>& variants = it->second;
        for (auto v = variants.begin(); v != variants.end();) {
            if (stale(*v)) {
                SDL_DestroyTexture(v->texture);
                v = variants.erase(v);
            } else {
                ++v;
            }
        }
        // A picture's map entry goes with its last painting, so pictures no longer drawn leave
        // nothing behind.
        it = variants.empty() ? pictures_.erase(it) : std::next(it);
    }
    for (auto it = texts_.begin(); it != texts_.end();) {
        if (stale(it->second)) {
            SDL_DestroyTexture(it->second.texture);
            it = texts_.erase(it);
        } else {
            ++it;
        }
    }
}

int SdlRenderer::outputWidth() const {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    return w;
}

int SdlRenderer::outputHeight() const {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    return h;
}

bool SdlRenderer::screenshot(const std::string& path, std::string& error) {
    // Reads the whole output with the clip lifted, and leaves it lifted. Call it after drawing and
    // before present, because SDL does not promise to keep the drawn pixels past that point.
    int w = outputWidth(), h = outputHeight();
    Bitmap b(w, h);
    SDL_RenderSetClipRect(renderer_, nullptr);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, b.data(), w * 4) != 0) {
        error = std::string("cannot read the window's pixels: ") + SDL_GetError();
        return false;
    }
    // The window has no alpha of its own: store it opaque.
    for (int i = 0; i < w * h; ++i) b.data()[std::size_t(i) * 4 + 3] = 255;
    return b.savePng(path, error);
}

}  // namespace verdalis
