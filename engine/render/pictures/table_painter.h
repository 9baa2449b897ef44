#pragma once
// The table seen from above: cloth bed lit from a lamp over its centre, cushions in a darker shade of the
// cloth, wooden rails with grain and pearl sights, six pockets. Sizes in world units; the defaults match the
// cue ball's placement area (centres from x −5.165 to 5.203, y −3.098 to 1.805, balls of radius 0.19).

#include "engine/render/bitmap.h"
#include "engine/render/color.h"

namespace verdalis::pictures {

struct TableLayout {
    float bedLeft = -5.355f, bedRight = 5.393f;  // cushion noses, x
    float bedBottom = -3.288f, bedTop = 1.995f;  // cushion noses, y
    float cushionWidth = 0.22f;
    float railWidth = 0.46f;
    float cornerPocketRadius = 0.31f;
    float sidePocketRadius = 0.27f;

    float outerLeft() const { return bedLeft - cushionWidth - railWidth; }
    float outerRight() const { return bedRight + cushionWidth + railWidth; }
    float outerBottom() const { return bedBottom - cushionWidth - railWidth; }
    float outerTop() const { return bedTop + cushionWidth + railWidth; }
    float centreX() const { return (bedLeft + bedRight) * 0.5f; }
    float centreY() const { return (bedBottom + bedTop) * 0.5f; }
    float outerWidth() const { return outerRight() - outerLeft(); }
    float outerHeight() const { return outerTop() - outerBottom(); }
    // Pocket centre k (0–5: top-left, top-middle, top-right, bottom-left, bottom-middle, bottom-right).
    void pocketCentre(int k, float& x, float& y) const;
};

// The jaws' tips: a corner pocket's stand this far from the cushion noses' corner along each rail, a side
// pocket's this far either side of its middle (the mouths the physics table's jaws make).
inline constexpr float kCornerMouth = 0.58f;
inline constexpr float kSideHalfMouth = 0.46f;

// Where pocket k (as TableLayout::pocketCentre numbers them) cuts through the cushions and rail: the hole,
// and from each jaw tip on the cushion noses a straight jaw back to the hole's edge.
struct PocketCut {
    PocketCut(const TableLayout& layout, int k);
    float cx = 0, cy = 0, radius = 0;
    struct Spot {
        float x = 0, y = 0;
    };
    Spot tipA, tipB, footA, footB;
    float outX = 0, outY = 0;  // from the table's middle outwards through the pocket
    // Whether (x, y) lies in the cut: the hole or the mouth between the jaws.
    bool contains(float x, float y) const;
    // Distance from (x, y) to the nearer jaw.
    float jawDistance(float x, float y) const;
};

// Cloth colour of table number `tableNumber` (0 for a one-device match); numbers past the list wrap.
Color clothColor(int tableNumber);

// Paints the whole table (outer rails edge to edge) into `canvas`.
void paintTable(Bitmap& canvas, const TableLayout& layout, Color cloth);

}  // namespace verdalis::pictures
