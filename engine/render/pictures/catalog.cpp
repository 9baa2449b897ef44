#include "engine/render/pictures/catalog.h"

#include <cmath>
#include <map>
#include <mutex>

#include "engine/render/fonts.h"
#include "engine/render/pictures/ball_painter.h"

namespace verdalis::pictures {
namespace {

// One shared picture per key for the whole process.
PicturePtr cached(const std::string& key, float aspect, Picture::Painter painter) {
    static std::mutex m;
    static std::map<std::string, PicturePtr> pictures;
    std::lock_guard lock(m);
    auto it = pictures.find(key);
    if (it != pictures.end()) return it->second;
    PicturePtr p = Picture::generated(key, aspect, std::move(painter));
    pictures.emplace(key, p);
    return p;
}

// Text centred on (cx, cy) at `px` pixels.
void centredText(Bitmap& b, const std::string& text, float cx, float cy, int px, bool bold, Color c) {
    Bitmap mask = Fonts::textMask(text, px, bold);
    if (mask.empty()) return;
    b.blendMask(mask, int(std::lround(cx - mask.width() * 0.5f)), int(std::lround(cy - mask.height() * 0.5f)),
                c);
}

void paintClock(Bitmap& b, Color fill) {
    float s = float(std::min(b.width(), b.height()));
    float c = s * 0.5f;
    b.strokeCircle(c, c, s * 0.43f, s * 0.11f, fill);
    b.strokeCircle(c, c, s * 0.43f, s * 0.03f, Color(1, 1, 1, 0.35f));
}

}  // namespace

PicturePtr white() {
    return cached("white", 1, [](Bitmap& b) { b.fill(Color::white()); });
}

PicturePtr ballIcon(int number) {
    return cached("ballIcon" + std::to_string(number), 1,
                  [number](Bitmap& b) { paintBall(b, number, Quat::identity()); });
}

PicturePtr ballShadow() {
    return cached("ballShadow", 1, [](Bitmap& b) {
        float s = float(b.width()), c = s * 0.5f;
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) {
                float d = std::hypot(x + 0.5f - c, y + 0.5f - c) / (s * 0.5f);
                float a = std::clamp(1.0f - d, 0.0f, 1.0f);
                b.set(x, y, Color(0, 0, 0, 0.55f * a * a));
            }
    });
}

const TableLayout& tableLayout() {
    static TableLayout layout;
    return layout;
}

PicturePtr table(int tableNumber) {
    const TableLayout& L = tableLayout();
    Color cloth = clothColor(tableNumber);
    return cached("table" + std::to_string(tableNumber), L.outerWidth() / L.outerHeight(),
                  [cloth, &L](Bitmap& b) { paintTable(b, L, cloth); });
}

int cueCount() { return 8; }

PicturePtr cue(int cueIndex) {
    int index = ((cueIndex % cueCount()) + cueCount()) % cueCount();
    return cached("cue" + std::to_string(index), 40.0f, [index](Bitmap& b) {
        struct Design {
            std::uint32_t butt, inlay, wrap;
        };
        static const Design kDesigns[8] = {{0x5a2a14, 0xe8d2a0, 0x1c1c1c}, {0x141414, 0xd4af37, 0x2a2a2a},
                                           {0x163b7a, 0xdfe7f5, 0x0d1d3d}, {0x9c1c1c, 0xf3c34a, 0x3a0d0d},
                                           {0x1d6a3a, 0xe0f0d0, 0x0f2f1a}, {0x4a2472, 0xe9d6ff, 0x24113a},
                                           {0x2b2b2b, 0xc0c0c0, 0x8a1010}, {0x7a4a1a, 0x2a1a0a, 0xf0e0c0}};
        const Design& d = kDesigns[index];
        int W = b.width(), H = b.height();
        for (int x = 0; x < W; ++x) {
            float t = (x + 0.5f) / float(W);  // 0 at the butt, 1 at the tip
            float thick = 0.98f - 0.42f * t;  // taper towards the tip
            Color c;
            if (t > 0.985f)
                c = Color::hex(0x3d6fb5);  // chalked tip
            else if (t > 0.965f)
                c = Color::hex(0xf4f1e6);  // ferrule
            else if (t > 0.42f)
                c = Color::hex(0xe7c98f);  // maple shaft
            else if (t > 0.40f)
                c = Color::hex(0xcfcfcf);  // joint
            else if (t > 0.12f) {
                c = Color::hex(d.butt);
                // Inlaid points running towards the joint.
                float u = (t - 0.12f) / 0.28f;
                float point = std::fabs(std::fmod(u * 3.0f, 1.0f) - 0.5f) * 2.0f;
                if (point > 0.25f && point < 0.45f) c = Color::hex(d.inlay);
            } else if (t > 0.03f)
                c = Color::hex(d.wrap);  // grip wrap
            else
                c = Color::hex(0x101010);  // bumper
            for (int y = 0; y < H; ++y) {
                float v = ((y + 0.5f) / float(H) - 0.5f) * 2.0f;  // -1 top .. 1 bottom
                float edge = (std::fabs(v) - thick) * H * 0.5f;
                float cover = coverageFromDistance(edge);
                if (cover <= 0) continue;
                float round = std::sqrt(std::max(0.0f, 1.0f - (v / thick) * (v / thick)));
                float light = 0.55f + 0.55f * round - 0.25f * (v / thick);
                Color lit = c.scaledRgb(light);
                if (v < -0.25f * thick && v > -0.55f * thick) lit = Color::lerp(lit, Color::white(), 0.25f);
                lit.a = 1;
                b.blend(x, y, lit, cover);
            }
        }
    });
}

PicturePtr handMarker() {
    return cached("handMarker", 1, [](Bitmap& b) {
        float s = float(b.width());
        float c = s * 0.5f;
        b.fillCircle(c, c, s * 0.47f, Color(0, 0, 0, 0.25f));
        b.strokeCircle(c, c, s * 0.44f, s * 0.05f, Color(1, 1, 1, 0.95f));
        Color hand = Color::white();
        // Palm and fingers of an open hand.
        b.fillRoundedRect(c - s * 0.16f, c - s * 0.02f, s * 0.32f, s * 0.26f, s * 0.10f, hand);
        float fingers[4][2] = {{-0.12f, 0.20f}, {-0.04f, 0.26f}, {0.04f, 0.26f}, {0.12f, 0.21f}};
        for (auto& f : fingers)
            b.fillCapsule(c + f[0] * s, c + 0.02f * s, c + f[0] * s, c - f[1] * s + 0.02f * s, s * 0.035f,
                          hand);
        b.fillCapsule(c - s * 0.15f, c + s * 0.12f, c - s * 0.27f, c - s * 0.02f, s * 0.035f, hand);
    });
}

PicturePtr ghostRing() {
    return cached("ghostRing", 1, [](Bitmap& b) {
        float s = float(b.width()), c = s * 0.5f;
        b.strokeCircle(c, c, s * 0.45f, std::max(2.0f, s * 0.07f), Color::white());
    });
}

PicturePtr wrongBall() {
    return cached("wrongBall", 1, [](Bitmap& b) {
        float s = float(b.width()), c = s * 0.5f;
        Color red = Color::hex(0xff3b30);
        b.strokeCircle(c, c, s * 0.42f, std::max(2.0f, s * 0.09f), red);
        float o = s * 0.42f * 0.7071f;
        b.fillCapsule(c - o, c - o, c + o, c + o, std::max(1.0f, s * 0.045f), red);
    });
}

PicturePtr clockFace(bool lastQuarter) {
    return cached(lastQuarter ? "clockLimit" : "clock", 1, [lastQuarter](Bitmap& b) {
        paintClock(b, lastQuarter ? Color::hex(0xff3b30) : Color::hex(0x34c759));
    });
}

PicturePtr avatarPlaceholder() {
    return cached("avatar", 1, [](Bitmap& b) {
        float s = float(b.width()), c = s * 0.5f;
        b.fillCircle(c, c, s * 0.5f - 0.5f, Color::hex(0x546e7a));
        Color fg = Color::hex(0xcfd8dc);
        b.fillCircle(c, s * 0.40f, s * 0.17f, fg);
        // Shoulders: a wide capsule cut by the circle's edge.
        Bitmap body(b.width(), b.height());
        body.fillCapsule(c - s * 0.14f, s * 0.86f, c + s * 0.14f, s * 0.86f, s * 0.26f, fg);
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) {
                float inside =
                    coverageFromDistance(std::hypot(x + 0.5f - c, y + 0.5f - c) - (s * 0.5f - 1.5f));
                Color p = body.at(x, y);
                if (p.a > 0) b.blend(x, y, fg, p.a * inside);
            }
    });
}

namespace {

// The banner's plate: a rounded bar shaded from `top` to `bottom` with a glint along its upper edge.
void paintBannerPlate(Bitmap& b, Color top, Color bottom) {
    float W = float(b.width()), H = float(b.height());
    Bitmap shape(b.width(), b.height());
    shape.fillRoundedRect(W * 0.02f, H * 0.08f, W * 0.96f, H * 0.84f, H * 0.22f, Color::white());
    for (int y = 0; y < b.height(); ++y) {
        Color row = Color::lerp(top, bottom, y / std::max(1.0f, H - 1));
        for (int x = 0; x < b.width(); ++x) {
            float a = shape.at(x, y).a;
            if (a > 0) b.blend(x, y, row, a);
        }
    }
    b.fillRoundedRect(W * 0.045f, H * 0.15f, W * 0.91f, H * 0.06f, H * 0.03f, Color(1, 1, 1, 0.35f));
}

// The largest pixel size up to `px` at which `text` fits in `width` pixels.
int fittingSize(const std::string& text, int px, float width) {
    int w = 0, h = 0;
    Fonts::measure(text, px, true, w, h);
    return w > width && w > 0 ? std::max(8, int(float(px) * width / float(w))) : px;
}

}  // namespace

PicturePtr banner(bool win) {
    return cached(win ? "bannerWin" : "bannerLose", 3.2f, [win](Bitmap& b) {
        float W = float(b.width()), H = float(b.height());
        paintBannerPlate(b, win ? Color::hex(0xffd54f) : Color::hex(0x90a4ae),
                         win ? Color::hex(0xe09a12) : Color::hex(0x455a64));
        centredText(b, win ? "¡GANASTE!" : "PERDISTE", W * 0.5f, H * 0.53f, int(H * 0.42f), true,
                    win ? Color::hex(0x5d3200) : Color::white());
    });
}

PicturePtr winnerBanner(const std::string& name) {
    return cached("bannerWinner:" + name, 3.2f, [name](Bitmap& b) {
        float W = float(b.width()), H = float(b.height());
        paintBannerPlate(b, Color::hex(0xffd54f), Color::hex(0xe09a12));
        Color ink = Color::hex(0x5d3200);
        centredText(b, "GANADOR", W * 0.5f, H * 0.30f, int(H * 0.15f), true, ink.withAlpha(0.8f));
        centredText(b, name, W * 0.5f, H * 0.58f, fittingSize(name, int(H * 0.34f), W * 0.84f), true, ink);
    });
}

PicturePtr groupMessage(bool solids) {
    return cached(solids ? "groupSolids" : "groupStripes", 4.0f, [solids](Bitmap& b) {
        float W = float(b.width()), H = float(b.height());
        b.fillRoundedRect(0.5f, 0.5f, W - 1, H - 1, H * 0.45f, Color(0.05f, 0.08f, 0.12f, 0.85f));
        // Two small balls of the group, then its name.
        int first = solids ? 1 : 9;
        for (int k = 0; k < 2; ++k) {
            Bitmap ball(int(H * 0.7f), int(H * 0.7f));
            paintBall(ball, first + k * 2, Quat::identity());
            int bx = int(H * 0.25f + k * H * 0.55f), by = int(H * 0.15f);
            for (int y = 0; y < ball.height(); ++y)
                for (int x = 0; x < ball.width(); ++x) {
                    Color p = ball.at(x, y);
                    if (p.a > 0) b.blend(bx + x, by + y, p.withAlpha(1), p.a);
                }
        }
        centredText(b, solids ? "Lisas" : "Rayadas", W * 0.62f, H * 0.5f, int(H * 0.46f), true,
                    Color::white());
    });
}

PicturePtr panel(float cornerFraction) {
    int key = int(std::lround(cornerFraction * 100));
    return cached("panel" + std::to_string(key), 1, [cornerFraction](Bitmap& b) {
        float W = float(b.width()), H = float(b.height());
        b.fill(Color(1, 1, 1, 0));  // white to the edge, so a scaled texture blends no dark rim in
        b.fillRoundedRect(0.5f, 0.5f, W - 1, H - 1, std::min(W, H) * cornerFraction, Color::white());
    });
}

PicturePtr bubble() {
    return cached("bubble", 7.0f, [](Bitmap& b) {
        float W = float(b.width()), H = float(b.height());
        // A soft drop shadow under a white pill, so the bubble stands off the wooden rail it sits on.
        float inset = std::max(1.0f, H * 0.08f);
        b.fillRoundedRect(inset * 0.5f, inset * 1.5f, W - inset, H - inset * 1.5f, (H - inset * 1.5f) * 0.5f,
                          Color(0, 0, 0, 0.30f));
        float h = H - inset * 2, edge = std::max(1.0f, H * 0.03f);
        b.fillRoundedRect(inset * 0.5f, inset * 0.5f, W - inset, h, h * 0.5f, Color(0.55f, 0.6f, 0.66f, 1));
        b.fillRoundedRect(inset * 0.5f + edge, inset * 0.5f + edge, W - inset - 2 * edge, h - 2 * edge,
                          h * 0.5f - edge, Color::white());
    });
}

PicturePtr powerTrack() {
    return cached("powerTrack", 0.25f, [](Bitmap& b) {
        float W = float(b.width()), H = float(b.height());
        b.fillRoundedRect(0.5f, 0.5f, W - 1, H - 1, W * 0.5f, Color(0.02f, 0.04f, 0.06f, 0.65f));
        float end = W * kPowerTrackGrooveEnd;
        b.fillRoundedRect(W * 0.35f, end, W * 0.3f, H - 2 * end, W * 0.15f, Color(1, 1, 1, 0.12f));
    });
}

PicturePtr powerGauge() {
    return cached("powerGauge", 0.12f, [](Bitmap& b) {
        float W = float(b.width()), H = float(b.height());
        Bitmap shape(b.width(), b.height());
        shape.fillRoundedRect(0.5f, 0.5f, W - 1, H - 1, W * 0.5f, Color::white());
        for (int y = 0; y < b.height(); ++y) {
            float t = y / std::max(1.0f, H - 1);
            Color c = t < 0.5f ? Color::lerp(Color::hex(0x34c759), Color::hex(0xffcc00), t * 2)
                               : Color::lerp(Color::hex(0xffcc00), Color::hex(0xff3b30), (t - 0.5f) * 2);
            for (int x = 0; x < b.width(); ++x) {
                float a = shape.at(x, y).a;
                if (a > 0) b.blend(x, y, c, a);
            }
        }
    });
}

PicturePtr spinBall() {
    return cached("spinBall", 1, [](Bitmap& b) {
        paintBall(b, 0, Quat::identity());
        float s = float(b.width()), c = s * 0.5f;
        Color line(0.35f, 0.35f, 0.35f, 0.55f);
        b.fillCapsule(c, s * 0.12f, c, s * 0.88f, std::max(0.6f, s * 0.006f), line);
        b.fillCapsule(s * 0.12f, c, s * 0.88f, c, std::max(0.6f, s * 0.006f), line);
        b.strokeCircle(c, c, s * 0.25f, std::max(1.0f, s * 0.008f), line);
    });
}

PicturePtr spinMarker() {
    return cached("spinMarker", 1, [](Bitmap& b) {
        float s = float(b.width()), c = s * 0.5f;
        b.fillCircle(c, c, s * 0.46f, Color::hex(0xe53935));
        b.strokeCircle(c, c, s * 0.40f, s * 0.08f, Color(1, 1, 1, 0.9f));
    });
}

namespace {

// A glow from a centred circle of radius `ring` out to the picture's edge, `alpha` at the circle fading to
// nothing as (1 - t)^power across the way.
void glowOutside(Bitmap& b, float ring, Color color, float alpha, int power) {
    float s = float(b.width()), c = s * 0.5f;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            float d = std::hypot(x + 0.5f - c, y + 0.5f - c);
            float t = std::clamp((d - ring) / (s * 0.5f - ring), 0.0f, 1.0f);
            if (d > ring && t < 1) b.blend(x, y, color.withAlpha(alpha * std::pow(1 - t, float(power))));
        }
}

}  // namespace

// A lit target over a pocket, meaning "tap here": a soft gold glow, a bold gold ring with a white rim around
// the hole, and a small white bullseye at its middle. Painted to reach the edges, so the scene's size for it
// is the glow's reach; the ring sits just outside the pocket's hole.
PicturePtr pocketButton() {
    return cached("pocketButton", 1, [](Bitmap& b) {
        float s = float(b.width()), c = s * 0.5f;
        Color gold = Color::hex(0xffd54f);
        float ring = s * 0.36f;
        glowOutside(b, ring, gold, 0.55f, 2);
        b.fillCircle(c, c, ring, gold.withAlpha(0.22f));
        b.strokeCircle(c, c, ring, s * 0.085f, gold);
        b.strokeCircle(c, c, ring - s * 0.045f, std::max(1.0f, s * 0.022f), Color(1, 1, 1, 0.9f));
        b.strokeCircle(c, c, s * 0.15f, std::max(1.0f, s * 0.04f), Color(1, 1, 1, 0.85f));
        b.fillCircle(c, c, s * 0.055f, Color::white());
    });
}

// The pocket that was named: a green ring with a white rim around the hole, a green glow and a white tick
// in the middle; green, so it never reads as one of the gold buttons still waiting for a tap.
PicturePtr calledPocketMarker() {
    return cached("calledPocket", 1, [](Bitmap& b) {
        float s = float(b.width()), c = s * 0.5f;
        Color green = Color::hex(0x34c759);
        float ring = s * 0.38f;
        glowOutside(b, ring, green, 0.6f, 1);
        b.fillCircle(c, c, ring, green.withAlpha(0.35f));
        b.strokeCircle(c, c, ring, s * 0.09f, green);
        b.strokeCircle(c, c, ring + s * 0.05f, std::max(1.0f, s * 0.025f), Color::white());
        float w = std::max(1.2f, s * 0.045f);
        b.fillCapsule(c - s * 0.15f, c + s * 0.0f, c - s * 0.04f, c + s * 0.12f, w, Color::white());
        b.fillCapsule(c - s * 0.04f, c + s * 0.12f, c + s * 0.17f, c - s * 0.11f, w, Color::white());
    });
}

PicturePtr headStringArea() {
    return cached("headStringArea", 0.5f, [](Bitmap& b) {
        float W = float(b.width()), H = float(b.height());
        b.fill(Color(1, 1, 1, 0.16f));
        for (int y = 0; y < b.height(); ++y)
            for (int x = int(W) - 3; x < b.width(); ++x)
                b.blend(x, y, Color(1, 1, 1, 0.7f), (y / 8) % 2 == 0 ? 1.0f : 0.0f);
        (void)H;
    });
}

PicturePtr spinButton() {
    return cached("spinButton", 1, [](Bitmap& b) {
        float s = float(b.width()), c = s * 0.5f;
        b.fillCircle(c, c, s * 0.5f - 0.5f, Color(0, 0, 0, 0.35f));
        Bitmap ball(int(s * 0.8f), int(s * 0.8f));
        paintBall(ball, 0, Quat::identity());
        int o = int(s * 0.1f);
        for (int y = 0; y < ball.height(); ++y)
            for (int x = 0; x < ball.width(); ++x) {
                Color p = ball.at(x, y);
                if (p.a > 0) b.blend(o + x, o + y, p.withAlpha(1), p.a);
            }
        // No contact dot here: the scene's own marker shows where the cue meets the ball.
    });
}

PicturePtr fineAimButton(bool clockwise) {
    return cached(clockwise ? "fineAimRight" : "fineAimLeft", 1, [clockwise](Bitmap& b) {
        float s = float(b.width()), c = s * 0.5f;
        // Opaque, so the table's cue passing under it never shows through.
        b.fillCircle(c, c, s * 0.5f - 0.5f, Color::hex(0x1b2a3a));
        b.strokeCircle(c, c, s * 0.5f - s * 0.04f, std::max(1.0f, s * 0.04f), Color::hex(0x8a9aa3));
        // Three quarters of a turn drawn as short strokes, and its arrowhead at the end it turns towards
        // (the picture's y runs down, so a counter-clockwise turn on the screen runs to smaller angles here).
        Color ink = Color::hex(0xffd54f);
        float r = s * 0.24f, w = std::max(1.0f, s * 0.045f);
        const float sense = clockwise ? 1.0f : -1.0f;
        const int n = 14;
        float a0 = -2.2f, sweep = 4.4f;
        for (int i = 0; i < n; ++i) {
            float t0 = a0 + sweep * float(i) / n, t1 = a0 + sweep * float(i + 1) / n;
            b.fillCapsule(c + r * std::sin(sense * t0), c - r * std::cos(sense * t0),
                          c + r * std::sin(sense * t1), c - r * std::cos(sense * t1), w, ink);
        }
        float tip = a0 + sweep;
        float tx = c + r * std::sin(sense * tip), ty = c - r * std::cos(sense * tip);
        // The head's two strokes leave the tip backwards along the arc, splayed either side of it.
        float back = tip - 0.9f;
        for (float splay : {-0.32f, 0.32f}) {
            float hr = r * (1.0f + splay);
            b.fillCapsule(tx, ty, c + hr * std::sin(sense * back), c - hr * std::cos(sense * back), w, ink);
        }
    });
}

PicturePtr disc() {
    return cached("disc", 1, [](Bitmap& b) {
        b.fill(Color(1, 1, 1, 0));  // white to the edge, so a scaled texture blends no dark rim in
        float s = float(std::min(b.width(), b.height()));
        b.fillCircle(b.width() * 0.5f, b.height() * 0.5f, s * 0.5f - 0.5f, Color::white());
    });
}

PicturePtr roundPortrait(PicturePtr source) {
    if (!source) return nullptr;
    return Picture::generated("portrait:" + source->name(), 1, [source](Bitmap& b) {
        Bitmap src = source->paint(b.width(), b.height());
        if (src.empty()) return;
        float side = float(std::min(src.width(), src.height()));
        float ox = (src.width() - side) * 0.5f, oy = (src.height() - side) * 0.5f;
        float s = float(std::min(b.width(), b.height())), r = s * 0.5f;
        // Bilinear samples of the source's middle square, inside a disc of the picture's size.
        auto sample = [&](float u, float v) {
            u = std::clamp(u - 0.5f, 0.0f, float(src.width() - 1));
            v = std::clamp(v - 0.5f, 0.0f, float(src.height() - 1));
            int x0 = int(u), y0 = int(v), x1 = std::min(x0 + 1, src.width() - 1),
                y1 = std::min(y0 + 1, src.height() - 1);
            float fx = u - float(x0), fy = v - float(y0);
            Color top = Color::lerp(src.at(x0, y0), src.at(x1, y0), fx);
            Color bottom = Color::lerp(src.at(x0, y1), src.at(x1, y1), fx);
            return Color::lerp(top, bottom, fy);
        };
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) {
                float cover = coverageFromDistance(std::hypot(x + 0.5f - r, y + 0.5f - r) - (r - 0.5f));
                if (cover <= 0) continue;
                Color c = sample(ox + (x + 0.5f) / s * side, oy + (y + 0.5f) / s * side);
                b.set(x, y, c.withAlpha(c.a * cover));
            }
    });
}

PicturePtr feltBackdrop() { return cached("feltBackdrop", 16.0f / 9.0f, paintFeltBackdrop); }
PicturePtr rackArt() { return cached("rackArt", kRackArtAspect, paintRackArt); }
PicturePtr coin() { return cached("coin", 1, paintCoin); }

PicturePtr atSize(PicturePtr picture, Vec2 size) {
    if (!picture || picture->nativeWidth() > 0) return picture;
    int w = int(std::lround(size.x)), h = int(std::lround(size.y));
    std::string key = picture->name() + "@" + std::to_string(w) + "x" + std::to_string(h);
    float aspect = h > 0 ? float(w) / float(h) : picture->aspect();
    return cached(key, aspect, [picture](Bitmap& b) { b = picture->paint(b.width(), b.height()); });
}

}  // namespace verdalis::pictures
