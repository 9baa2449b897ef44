#include "engine/render/bitmap.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cmath>
#include <cstring>

namespace verdalis {

Bitmap::Bitmap(int width, int height, Color fillColor)
    : width_(std::max(0, width)), height_(std::max(0, height)), pixels_(std::size_t(width_) * height_ * 4) {
    fill(fillColor);
}

Color Bitmap::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return Color::clear();
    const std::uint8_t* p = &pixels_[(std::size_t(y) * width_ + x) * 4];
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

void Bitmap::set(int x, int y, Color c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    std::uint8_t* p = &pixels_[(std::size_t(y) * width_ + x) * 4];
    p[0] = Color::toByte(c.r);
    p[1] = Color::toByte(c.g);
    p[2] = Color::toByte(c.b);
    p[3] = Color::toByte(c.a);
}

void Bitmap::blend(int x, int y, Color c, float coverage) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    float sa = std::clamp(c.a * coverage, 0.0f, 1.0f);
    if (sa <= 0) return;
    std::uint8_t* p = &pixels_[(std::size_t(y) * width_ + x) * 4];
    float da = p[3] / 255.0f;
    float oa = sa + da * (1 - sa);
    auto mix = [&](float s, std::uint8_t d) { return (s * sa + d / 255.0f * da * (1 - sa)) / oa; };
    p[0] = Color::toByte(mix(c.r, p[0]));
    p[1] = Color::toByte(mix(c.g, p[1]));
    p[2] = Color::toByte(mix(c.b, p[2]));
    p[3] = Color::toByte(oa);
}

void Bitmap::fill(Color c) {
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) set(x, y, c);
}

void Bitmap::fillCircle(float cx, float cy, float radius, Color c) {
    int x0 = int(std::floor(cx - radius - 1)), x1 = int(std::ceil(cx + radius + 1));
    int y0 = int(std::floor(cy - radius - 1)), y1 = int(std::ceil(cy + radius + 1));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) - radius;
            blend(x, y, c, coverageFromDistance(d));
        }
}

void Bitmap::strokeCircle(float cx, float cy, float radius, float thickness, Color c) {
    float outer = radius + thickness * 0.5f;
    int x0 = int(std::floor(cx - outer - 1)), x1 = int(std::ceil(cx + outer + 1));
    int y0 = int(std::floor(cy - outer - 1)), y1 = int(std::ceil(cy + outer + 1));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            float d = std::fabs(std::hypot(x + 0.5f - cx, y + 0.5f - cy) - radius) - thickness * 0.5f;
            blend(x, y, c, coverageFromDistance(d));
        }
}

void Bitmap::fillRoundedRect(float x, float y, float w, float h, float radius, Color c) {
    radius = std::min({radius, w * 0.5f, h * 0.5f});
    float cx = x + w * 0.5f, cy = y + h * 0.5f;
    float hx = w * 0.5f - radius, hy = h * 0.5f - radius;
    for (int py = int(std::floor(y - 1)); py <= int(std::ceil(y + h + 1)); ++py)
        for (int px = int(std::floor(x - 1)); px <= int(std::ceil(x + w + 1)); ++px) {
            float qx = std::fabs(px + 0.5f - cx) - hx, qy = std::fabs(py + 0.5f - cy) - hy;
            float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
            float d = outside + std::min(std::max(qx, qy), 0.0f) - radius;
            blend(px, py, c, coverageFromDistance(d));
        }
}

void Bitmap::fillCapsule(float x0, float y0, float x1, float y1, float radius, Color c) {
    float minX = std::min(x0, x1) - radius - 1, maxX = std::max(x0, x1) + radius + 1;
    float minY = std::min(y0, y1) - radius - 1, maxY = std::max(y0, y1) + radius + 1;
    float dx = x1 - x0, dy = y1 - y0;
    float len2 = std::max(dx * dx + dy * dy, 1e-6f);
    for (int py = int(std::floor(minY)); py <= int(std::ceil(maxY)); ++py)
        for (int px = int(std::floor(minX)); px <= int(std::ceil(maxX)); ++px) {
            float qx = px + 0.5f - x0, qy = py + 0.5f - y0;
            float t = std::clamp((qx * dx + qy * dy) / len2, 0.0f, 1.0f);
            float d = std::hypot(qx - dx * t, qy - dy * t) - radius;
            blend(px, py, c, coverageFromDistance(d));
        }
}

void Bitmap::verticalGradient(Color top, Color bottom) {
    for (int y = 0; y < height_; ++y) {
        Color c = Color::lerp(top, bottom, height_ > 1 ? float(y) / float(height_ - 1) : 0.0f);
        for (int x = 0; x < width_; ++x) set(x, y, c);
    }
}

void Bitmap::blendMask(const Bitmap& mask, int x, int y, Color c) {
    for (int my = 0; my < mask.height(); ++my)
        for (int mx = 0; mx < mask.width(); ++mx) {
            float a = mask.data()[(std::size_t(my) * mask.width() + mx) * 4 + 3] / 255.0f;
            if (a > 0) blend(x + mx, y + my, c, a);
        }
}

bool Bitmap::savePng(const std::string& path, std::string& error) const {
    if (empty()) {
        error = "empty picture";
        return false;
    }
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(pixels_.data()), width_,
                                                        height_, 32, width_ * 4, SDL_PIXELFORMAT_RGBA32);
    if (!s) {
        error = SDL_GetError();
        return false;
    }
    int rc = IMG_SavePNG(s, path.c_str());
    SDL_FreeSurface(s);
    if (rc != 0) {
        error = std::string("cannot write ") + path + ": " + IMG_GetError();
        return false;
    }
    return true;
}

Bitmap Bitmap::fromSurface(SDL_Surface* surface) {
    if (!surface) return {};
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(surface);
    if (!rgba) return {};
    Bitmap b(rgba->w, rgba->h);
    for (int y = 0; y < rgba->h; ++y)
        std::memcpy(b.data() + std::size_t(y) * rgba->w * 4,
                    static_cast<std::uint8_t*>(rgba->pixels) + y * rgba->pitch, std::size_t(rgba->w) * 4);
    SDL_FreeSurface(rgba);
    return b;
}

Bitmap Bitmap::loadPng(const std::string& path, std::string& error) {
    SDL_Surface* s = IMG_Load(path.c_str());
    if (!s) {
        error = std::string("cannot read ") + path + ": " + IMG_GetError();
        return {};
    }
    Bitmap b = fromSurface(s);
    if (b.empty()) error = SDL_GetError();
    return b;
}

}  // namespace verdalis
