#pragma once
// A picture in the UI, tinted by `color`. With a fill method only part of it is drawn: Radial360 draws the
// sector that starts at the top and runs clockwise (or anticlockwise) over fillAmount of a full turn (the
// turn clocks); Horizontal and Vertical draw fillAmount of the width from the left or of the height from the
// bottom (loading bars, the power gauge).

#include <vector>

#include "engine/render/picture.h"
#include "engine/render/radial_fill.h"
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

}  // namespace verdalis
