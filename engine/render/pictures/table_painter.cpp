#include "engine/render/pictures/table_painter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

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

using Point = PocketCut::Spot;

// Distance from p to the segment a–b, and on which side of the line a→b p lies (positive to its left).
float segmentDistance(Point p, Point a, Point b) {
    float ex = b.x - a.x, ey = b.y - a.y, len2 = ex * ex + ey * ey;
    float t = len2 > 0 ? std::clamp(((p.x - a.x) * ex + (p.y - a.y) * ey) / len2, 0.0f, 1.0f) : 0.0f;
    return std::hypot(p.x - a.x - t * ex, p.y - a.y - t * ey);
}
float side(Point p, Point a, Point b) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

// Where the jaw from `tip` meets the hole (centre c, radius r): the tangent point on the side away from
// `other`, the pocket's other tip.
Point jawFoot(Point tip, Point other, Point c, float r) {
    float dx = tip.x - c.x, dy = tip.y - c.y, d = std::hypot(dx, dy);
    float a = std::acos(std::clamp(r / d, -1.0f, 1.0f));
    Point best{c.x, c.y};
    float far = -1;
    for (float s : {-1.0f, 1.0f}) {
        float ca = std::cos(s * a), sa = std::sin(s * a);
        Point q{c.x + r * (dx * ca - dy * sa) / d, c.y + r * (dx * sa + dy * ca) / d};
        float fromOther = std::hypot(q.x - other.x, q.y - other.y);
        if (fromOther > far) far = fromOther, best = q;
    }
    return best;
}

}  // namespace

PocketCut::PocketCut(const TableLayout& L, int k) {
    L.pocketCentre(k, cx, cy);
    const int col = k % 3;
    const bool top = k < 3;
    radius = col == 1 ? L.sidePocketRadius : L.cornerPocketRadius;
    const float noseY = top ? L.bedTop : L.bedBottom;
    if (col == 1) {
        tipA = {L.centreX() - kSideHalfMouth, noseY};
        tipB = {L.centreX() + kSideHalfMouth, noseY};
    } else {
        const float noseX = col == 0 ? L.bedLeft : L.bedRight;
        const float inX = col == 0 ? 1.0f : -1.0f, inY = top ? -1.0f : 1.0f;
        tipA = {noseX + inX * kCornerMouth, noseY};  // on the long rail's nose
        tipB = {noseX, noseY + inY * kCornerMouth};  // on the short rail's nose
    }
    footA = jawFoot(tipA, tipB, {cx, cy}, radius);
    footB = jawFoot(tipB, tipA, {cx, cy}, radius);
    const float ox = cx - L.centreX(), oy = cy - L.centreY(), on = std::hypot(ox, oy);
    outX = ox / on, outY = oy / on;
}

bool PocketCut::contains(float x, float y) const {
    if (std::hypot(x - cx, y - cy) <= radius) return true;
    // The quadrilateral tip, foot, foot, tip (convex): inside when on the same side of all four edges.
    const Point p{x, y}, q[4] = {tipA, footA, footB, tipB};
    float s0 = side(p, q[0], q[1]), s1 = side(p, q[1], q[2]), s2 = side(p, q[2], q[3]),
          s3 = side(p, q[3], q[0]);
    return (s0 >= 0 && s1 >= 0 && s2 >= 0 && s3 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0 && s3 <= 0);
}

float PocketCut::jawDistance(float x, float y) const {
    return std::min(segmentDistance({x, y}, tipA, footA), segmentDistance({x, y}, tipB, footB));
}

namespace {

// One pixel at (wx, wy) of pocket `p` over the colour `c` already painted there. The cut runs through the
// cushions and rail from the jaw tips on the cushion noses back to the hole: along each jaw the rubber's
// face shows, lit at its top and falling away into the dark; the hole is black at the bottom, its far wall
// (facing the lamp over the table's middle) catching some light and its near lip a thin edge of cloth;
// round the back the rail is lined in leather with a lit rim, and the bed darkens towards the mouth.
// `dBed` is the pixel's distance outside the bed's edge.
Color pocketPixel(Color c, float wx, float wy, const PocketCut& p, Color cloth, float dBed, float pxPerUnit) {
    const float dx = wx - p.cx, dy = wy - p.cy, dist = std::hypot(dx, dy), r = p.radius;
    const float liner = 0.09f, shadeReach = 0.16f, px = 1.0f / pxPerUnit;
    const float reach = std::max(kCornerMouth, kSideHalfMouth) + r + shadeReach;
    if (dist > reach) return c;
    const float facing = dist > 1e-4f ? (dx * p.outX + dy * p.outY) / dist : 0.0f;  // 1: the far wall
    // The hole's own colour at this pixel, for what lies inside the cut.
    const float t = std::clamp(dist / r, 0.0f, 1.0f);
    const float wall = smooth01(0.45f, 1.0f, t) * std::clamp(0.35f + 0.65f * facing, 0.0f, 1.0f);
    Color hole = Color::lerp(Color::hex(0x030303), Color::hex(0x4a3020), 0.75f * wall);
    const bool cut = p.contains(wx, wy);
    if (dBed <= 0) {
        // The bed's cloth runs on into the mouth and falls into shade towards the hole, and a little
        // along the jaws.
        float toHole = std::max(dist - r, 0.0f);
        float toJaw = cut ? shadeReach : p.jawDistance(wx, wy);
        float near =
            std::max(1 - smooth01(0.0f, shadeReach, toHole), 0.5f * (1 - smooth01(0.0f, 0.08f, toJaw)));
        c = c.scaledRgb(1.0f - 0.4f * near * near);
    } else if (cut) {
        // Inside the cut: along each jaw the rubber's face, lit at the top edge and darkening downwards.
        float j = p.jawDistance(wx, wy);
        float down = smooth01(0.0f, 0.08f, j);
        Color face = Color::lerp(cloth.scaledRgb(1.2f), cloth.scaledRgb(0.3f), down);
        Color inside = dist < r ? hole : Color::lerp(face, hole, smooth01(0.06f, 0.12f, j));
        // Smooth the cut's edge over a pixel.
        c = Color::lerp(c, inside, std::clamp(0.5f + j * pxPerUnit, 0.0f, 1.0f));
        return c;
    } else if (dist < r + liner + px) {
        // The leather liner round the back of the hole, with a lit rim where it meets the wood.
        float u = std::clamp((dist - r) / liner, 0.0f, 1.0f);
        Color leather = Color::hex(0x24150c).scaledRgb(0.8f + 0.6f * smooth01(0.55f, 1.0f, u));
        float rim = smooth01(0.7f, 0.95f, u) * (1 - smooth01(0.95f, 1.0f, u));
        leather = Color::lerp(leather, Color::hex(0x8a6040), 0.5f * rim * (0.6f + 0.4f * facing));
        c = Color::lerp(c, leather, coverageFromDistance((dist - r - liner) * pxPerUnit));
    }
    if (dist < r + px) {
        // The lip's edge on the near side: a thin light line where the cloth turns down.
        float lip = smooth01(0.86f, 0.98f, t) * std::clamp(-facing, 0.0f, 1.0f);
        hole = Color::lerp(hole, c.scaledRgb(0.6f), 0.35f * lip);
        c = Color::lerp(c, hole, coverageFromDistance((dist - r) * pxPerUnit));
    }
    return c;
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
    std::vector<PocketCut> pockets;
    for (int k = 0; k < 6; ++k) pockets.emplace_back(L, k);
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
            // Pockets, each a hole with depth in a leather-lined cut through the rail, the cushions' jaws
            // sloping down into it.
            for (const auto& p : pockets) {
                c = pocketPixel(c, wx, wy, p, cloth, dBed, pxPerUnit);
            }
            c.a = 1;
            canvas.blend(px, py, c, cover);
        }
    }
}

}  // namespace verdalis::pictures
