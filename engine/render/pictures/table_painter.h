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

// Cloth colour of table number `tableNumber` (0 for a one-device match); numbers past the list wrap.
Color clothColor(int tableNumber);

// Paints the whole table (outer rails edge to edge) into `canvas`.
void paintTable(Bitmap& canvas, const TableLayout& layout, Color cloth);

}  // namespace verdalis::pictures
