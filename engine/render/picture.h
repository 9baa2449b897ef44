#pragma once
// A picture a sprite, image or line can show. Generated pictures are painted on demand at the size they
// cover on the screen (so they stay crisp at any resolution and cost nothing headless); a bitmap picture
// (a downloaded avatar, say) has its own native size. The renderer keeps the uploaded texture keyed by
// id() and repaints it when version() changes.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/render/bitmap.h"

namespace verdalis {

class Picture {
public:
    using Painter = std::function<void(Bitmap& canvas)>;

    explicit Picture(std::string name, float aspect = 1.0f);
    virtual ~Picture() = default;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // A picture painted by `painter` into a blank bitmap of whatever size it is drawn at; `aspect` is its
    // natural width ÷ height.
    static std::shared_ptr<Picture> generated(std::string name, float aspect, Painter painter);
    // A picture of fixed pixels.
    static std::shared_ptr<Picture> fromBitmap(std::string name, Bitmap bitmap);

    std::uint64_t id() const { return id_; }
    std::uint64_t version() const { return version_.load(std::memory_order_relaxed); }
    const std::string& name() const { return name_; }
    float aspect() const { return aspect_; }

    // Native pixel size, or (0, 0) for a picture that can be painted at any size.
    virtual int nativeWidth() const { return 0; }
    virtual int nativeHeight() const { return 0; }
    // Paints the picture at width × height pixels.
    virtual Bitmap paint(int width, int height) const = 0;

protected:
    // Marks the picture changed, so the renderer repaints it.
    void changed() { version_.fetch_add(1, std::memory_order_relaxed); }

private:
    std::uint64_t id_;
    std::atomic<std::uint64_t> version_{0};
    std::string name_;
    float aspect_;
};

using PicturePtr = std::shared_ptr<const Picture>;

}  // namespace verdalis
