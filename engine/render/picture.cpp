#include "engine/render/picture.h"

namespace verdalis {
namespace {

std::atomic<std::uint64_t> nextPictureId{1};

class GeneratedPicture final : public Picture {
public:
    GeneratedPicture(std::string name, float aspect, Painter painter)
        : Picture(std::move(name), aspect), painter_(std::move(painter)) {}
    Bitmap paint(int width, int height) const override {
        Bitmap b(width, height);
        if (painter_ && !b.empty()) painter_(b);
        return b;
    }

private:
    Painter painter_;
};

class BitmapPicture final : public Picture {
public:
    BitmapPicture(std::string name, Bitmap bitmap)
        : Picture(std::move(name),
                  bitmap.height() > 0 ? float(bitmap.width()) / float(bitmap.height()) : 1.0f),
          bitmap_(std::move(bitmap)) {}
    int nativeWidth() const override { return bitmap_.width(); }
    int nativeHeight() const override { return bitmap_.height(); }
    Bitmap paint(int, int) const override { return bitmap_; }

private:
    Bitmap bitmap_;
};

}  // namespace

Picture::Picture(std::string name, float aspect)
    : id_(nextPictureId.fetch_add(1)), name_(std::move(name)), aspect_(aspect > 0 ? aspect : 1.0f) {}

std::shared_ptr<Picture> Picture::generated(std::string name, float aspect, Painter painter) {
    return std::make_shared<GeneratedPicture>(std::move(name), aspect, std::move(painter));
}

std::shared_ptr<Picture> Picture::fromBitmap(std::string name, Bitmap bitmap) {
    return std::make_shared<BitmapPicture>(std::move(name), std::move(bitmap));
}

}  // namespace verdalis
