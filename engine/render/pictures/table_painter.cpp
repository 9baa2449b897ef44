#include "engine/render/pictures/table_painter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace verdalis::pictures {
namespace {

float hash2(int x, int y) {
    std::uint32_t h = std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float(h ^ (h >> 16)) / 4294967295.0f;
}

// Smooth value noise on a unit lattice.
float valueNoise(float x, float y) {
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    float fx = x - x0, fy = y - y0;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    float a = hash2(x0, y0), b = hash2(x0 + 1, y0), c = hash2(x0, y0 + 1), d = hash2(x0 + 1, y0 + 1);
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
}

float sdRoundBox(float px, float py, float cx, float cy, float hx, float hy, float r) {
    float qx = std::fabs(px - cx) - hx + r, qy = std::fabs(py - cy) - hy + r;
    return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
}

float smooth01(float e0, float e1, float v) {
    float t = std::clamp((v - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

}  // namespace

void TableLayout::pocketCentre(int k, float& x, float& y) const {
    float inset = cushionWidth * 0.35f;
    float xs[3] = {bedLeft - inset, centreX(), bedRight + inset};
    int col = k % 3;
    bool top = k < 3;
    x = xs[col];
    float sideOut = cushionWidth * 0.55f;
    y = top ? (col == 1 ? bedTop + sideOut : bedTop + inset)
            : (col == 1 ? bedBottom - sideOut : bedBottom - inset);
}

Color clothColor(int tableNumber) {
    static const std::array<Color, 8> kCloth = {
        Color::hex(0x1f7a44),  // tournament green
        Color::hex(0x1e5ea8),  // blue
        Color::hex(0x8c2433),  // wine
        Color::hex(0x5b3a94),  // purple
        Color::hex(0x137a78),  // teal
        Color::hex(0x3a464d),  // slate
        Color::hex(0xa35a1f),  // burnt orange
        Color::hex(0x2f8a2f),  // bright green
    };
    int n = tableNumber < 0 ? 0 : tableNumber;
    return kCloth[std::size_t(n) % kCloth.size()];
}

void paintTable(Bitmap& canvas, const TableLayout& L, Color cloth) {
    int W = canvas.width(), H = canvas.height();
    if (W <= 0 || H <= 0) return;
    float unitsPerPx = L.outerWidth() / float(W);
    float pxPerUnit = 1.0f / unitsPerPx;
    float uy = L.outerHeight() / float(H);
    float cx = L.centreX(), cy = L.centreY();
    float bedHx = (L.bedRight - L.bedLeft) * 0.5f, bedHy = (L.bedTop - L.bedBottom) * 0.5f;
    float cushHx = bedHx + L.cushionWidth, cushHy = bedHy + L.cushionWidth;
    float outHx = cushHx + L.railWidth, outHy = cushHy + L.railWidth;
    Color wood = Color::hex(0x5a2f17), woodDark = Color::hex(0x3a1c0c), woodLight = Color::hex(0x8a4e27);
    Color cushion = cloth.scaledRgb(0.80f);
    float pockets[6][3];
    for (int k = 0; k < 6; ++k) {
        L.pocketCentre(k, pockets[k][0], pockets[k][1]);
        pockets[k][2] = (k % 3 == 1) ? L.sidePocketRadius : L.cornerPocketRadius;
    }
    // Sights: three between pockets on each long rail half, three on each short rail.
    std::vector<std::pair<float, float>> sights;
    float railMidX = cushHx + L.railWidth * 0.5f, railMidY = cushHy + L.railWidth * 0.5f;
    for (int i = 1; i < 8; ++i) {
        if (i == 4) continue;
        float x = cx - bedHx + (2 * bedHx) * i / 8.0f;
        sights.push_back({x, cy + railMidY});
        sights.push_back({x, cy - railMidY});
    }
    for (int i = 1; i < 4; ++i) {
        float y = cy - bedHy + (2 * bedHy) * i / 4.0f;
        sights.push_back({cx - railMidX, y});
        sights.push_back({cx + railMidX, y});
    }

    for (int py = 0; py < H; ++py) {
        float wy = L.outerTop() - (py + 0.5f) * uy;
        for (int px = 0; px < W; ++px) {
            float wx = L.outerLeft() + (px + 0.5f) * unitsPerPx;
            float dOuter = sdRoundBox(wx, wy, cx, cy, outHx, outHy, 0.32f) * pxPerUnit;
            float cover = coverageFromDistance(dOuter);
            if (cover <= 0) continue;
            float dCush = sdRoundBox(wx, wy, cx, cy, cushHx, cushHy, 0.02f);
            float dBed = sdRoundBox(wx, wy, cx, cy, bedHx, bedHy, 0.0f);
            Color c;
            if (dCush > 0) {
                // Rail wood: grain runs along the rail, lighter bevel towards the cushion.
                bool longRail = std::fabs(wy - cy) - cushHy > std::fabs(wx - cx) - cushHx;
                float along = longRail ? wx : wy, across = longRail ? wy : wx;
                float grain = valueNoise(along * 1.2f, across * 14.0f) * 0.6f +
                              valueNoise(along * 5.0f, across * 40.0f) * 0.4f;
                float rings = 0.5f + 0.5f * std::sin((across * 22.0f + grain * 6.0f));
                c = Color::lerp(woodDark, wood, 0.55f + 0.45f * rings);
                c = Color::lerp(c, woodLight, 0.25f * grain);
                float t = std::clamp(dCush / L.railWidth, 0.0f, 1.0f);
                float bevel = 1.18f - 0.38f * t + 0.25f * (1 - smooth01(0.0f, 0.06f, dCush));
                bevel *= 1.0f - 0.35f * smooth01(0.75f, 1.0f, t);  // rounded outer edge falls into shade
                c = c.scaledRgb(bevel);
                // Varnish sheen from the lamp above the table.
                float sheen = std::exp(-std::pow((wx - cx) / (bedHx * 0.9f), 2.0f)) * 0.10f;
                c = Color(std::min(1.0f, c.r + sheen), std::min(1.0f, c.g + sheen * 0.85f),
                          std::min(1.0f, c.b + sheen * 0.7f));
            } else if (dBed > 0) {
                // Cushion rubber under cloth: lit nose, darker towards the rail.
                float t = std::clamp(dBed / L.cushionWidth, 0.0f, 1.0f);
                c = cushion.scaledRgb(1.08f - 0.30f * t);
                float nose = 1 - smooth01(0.0f, 0.035f, dBed);
                c = Color::lerp(c, cloth.scaledRgb(1.25f), 0.45f * nose);
                float railShade = smooth01(0.85f, 1.0f, t);
                c = c.scaledRgb(1.0f - 0.35f * railShade);
            } else {
                // The bed: lamp light in the middle, a soft shade along the cushions, a fine felt texture.
                float nx = (wx - cx) / bedHx, ny = (wy - cy) / bedHy;
                float lamp = 1.10f - 0.20f * (nx * nx * 0.7f + ny * ny);
                float shade =
                    1.0f - 0.28f * (1 - smooth01(-0.14f, 0.0f, dBed)) * smooth01(-0.14f, 0.0f, dBed) * 2.0f;
                shade = std::min(shade, 1.0f - 0.22f * smooth01(-0.10f, 0.0f, dBed));
                float felt =
                    (hash2(px, py) - 0.5f) * 0.045f + (valueNoise(wx * 9.0f, wy * 9.0f) - 0.5f) * 0.05f;
                c = cloth.scaledRgb(lamp * shade * (1.0f + felt));
            }
            // Sights on the rails.
            for (const auto& s : sights) {
                float ddx = std::fabs(wx - s.first), ddy = std::fabs(wy - s.second);
                float d = (ddx + ddy - 0.075f) * pxPerUnit * 0.7071f;
                if (d < 1.0f) c = Color::lerp(c, Color::hex(0xf2ead8), coverageFromDistance(d));
            }
            // Pockets: a dark leather drop around a black hole.
            for (const auto& p : pockets) {
                float dist = std::hypot(wx - p[0], wy - p[1]);
                float cupR = p[2] + 0.07f;
                if (dist < cupR + unitsPerPx) {
                    float cupCover = coverageFromDistance((dist - cupR) * pxPerUnit);
                    Color leather =
                        Color::hex(0x22140c).scaledRgb(1.0f + 0.6f * std::max(0.0f, (wy - p[1]) / cupR));
                    c = Color::lerp(c, leather, cupCover);
                    float holeCover = coverageFromDistance((dist - p[2]) * pxPerUnit);
                    float depth = std::clamp(dist / p[2], 0.0f, 1.0f);
                    Color hole = Color::hex(0x050505).scaledRgb(0.6f + 0.8f * depth * depth);
                    c = Color::lerp(c, hole, holeCover);
                }
            }
            c.a = 1;
            canvas.blend(px, py, c, cover);
        }
    }
}

}  // namespace verdalis::pictures
