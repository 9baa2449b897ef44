#pragma once
// A picture in the world: a rectangle of `size` world units (times the object's scale) around the object's
// position, turned with its rotation about z, tinted by `color` (alpha included).

#include "engine/render/picture.h"
#include "engine/render/renderable.h"

namespace verdalis {

class SpriteRenderer : public Renderable {
public:
    SpriteRenderer() = default;
    SpriteRenderer(PicturePtr pictureIn, Vec2 sizeIn, Color colorIn = Color::white())
        : picture(std::move(pictureIn)), color(colorIn), size(sizeIn) {}

    PicturePtr picture;
    Color color = Color::white();
    Vec2 size{1, 1};         // world units before the object's scale
    Vec2 pivot{0.5f, 0.5f};  // the object's position within the rectangle (0, 0 is the top-left)
    bool flipX = false;
    bool flipY = false;
    // Below 1, only the sector from 12 o'clock clockwise over this fraction of a turn is drawn (clocks),
    // rounded up to a whole step of kRadialFillSteps a turn (3°).
    float radialFill = 1.0f;
    static constexpr float kRadialFillSteps = 120.0f;

    void draw(RenderContext& context) override;
    // The four screen corners (top-left, top-right, bottom-right, bottom-left) as last drawn or now.
    void screenCorners(const Camera& camera, Vec2 out[4]) const;
};

}  // namespace verdalis
