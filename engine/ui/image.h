#pragma once
// A picture in the UI, tinted by `color`. With a fill method only part of it is drawn: Radial360 draws the
// sector that starts at the top and runs clockwise (or anticlockwise) over fillAmount of a full turn (the
// turn clocks); Horizontal and Vertical draw fillAmount of the width from the left or of the height from the
// bottom (loading bars, the power gauge).

#include <vector>

#include "engine/render/picture.h"
#include "engine/ui/graphic.h"

namespace verdalis {

enum class FillMethod { None, Horizontal, Vertical, Radial360 };

class Image : public Graphic {
public:
    Image() = default;
    explicit Image(PicturePtr pictureIn, Color colorIn = Color::white()) : picture(std::move(pictureIn)) {
        color = colorIn;
    }

    PicturePtr picture;  // null draws a flat rectangle of `color`
    FillMethod fillMethod = FillMethod::None;
    float fillAmount = 1.0f;  // 0 to 1
    bool fillClockwise = true;
    bool preserveAspect = false;  // fit the picture's aspect inside the rectangle, centred

    void awake() override;
    void drawUi(UiDrawContext& context) override;
};

// The polygon of a radial fill over the unit square (0, 0 top-left to 1, 1 bottom-right, y down): the centre
// first, then the boundary points from 12 o'clock round to the end of the filled sector. Empty for an amount
// of 0; a full square outline for 1. The same points serve as picture coordinates.
std::vector<Vec2> radialFillPolygon(float amount, bool clockwise);

}  // namespace verdalis
