#include "engine/render/frame_recorder.h"

#include <cstring>
#include <utility>

#include "engine/render/picture.h"

namespace verdalis {
namespace {

bool sameVec(Vec2 a, Vec2 b) { return a.x == b.x && a.y == b.y; }
bool sameColor(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

}  // namespace

bool FrameRecorder::Command::operator==(const Command& o) const {
    return kind == o.kind && pictureId == o.pictureId && pictureVersion == o.pictureVersion &&
           sameVec(covered, o.covered) && sameVec(topLeft, o.topLeft) && sameColor(color, o.color) &&
           style.pixelSize == o.style.pixelSize && style.bold == o.style.bold && rect == o.rect &&
           first == o.first && count == o.count && firstIndex == o.firstIndex && indexCount == o.indexCount;
}

void FrameRecorder::beginFrame(Color background) {
    commands_.clear();
    vertices_.clear();
    indices_.clear();
    text_.clear();
    width_ = target_.outputWidth();
    height_ = target_.outputHeight();
    Command c{Kind::Begin};
    c.color = background;
    commands_.push_back(c);
}

void FrameRecorder::drawTriangles(const Picture* picture, Vec2 coveredPixels, const Vertex* vertices,
                                  int vertexCount, const int* indices, int indexCount) {
    if (vertexCount <= 0 || indexCount <= 0) return;
    Command c{Kind::Triangles};
    c.picture = picture;
    if (picture) {
        c.pictureId = picture->id();
        c.pictureVersion = picture->version();
    }
    c.covered = coveredPixels;
    c.first = vertices_.size();
    c.count = std::size_t(vertexCount);
    c.firstIndex = indices_.size();
    c.indexCount = std::size_t(indexCount);
    vertices_.insert(vertices_.end(), vertices, vertices + vertexCount);
    indices_.insert(indices_.end(), indices, indices + indexCount);
    commands_.push_back(c);
}

void FrameRecorder::drawText(std::string_view text, const TextStyle& style, Vec2 topLeft, Color color) {
    if (text.empty()) return;
    Command c{Kind::Text};
    c.style = style;
    c.topLeft = topLeft;
    c.color = color;
    c.first = text_.size();
    c.count = text.size();
    text_.append(text);
    commands_.push_back(c);
}

void FrameRecorder::setClip(const Rect* rect) {
    Command c{rect ? Kind::Clip : Kind::Unclip};
    if (rect) c.rect = *rect;
    commands_.push_back(c);
}

bool FrameRecorder::sameAs(const FrameRecorder& other) const {
    if (width_ != other.width_ || height_ != other.height_ || commands_ != other.commands_ ||
        indices_ != other.indices_ || text_ != other.text_ || vertices_.size() != other.vertices_.size())
        return false;
    for (std::size_t i = 0; i < vertices_.size(); ++i) {
        const Vertex &a = vertices_[i], &b = other.vertices_[i];
        if (!sameVec(a.position, b.position) || !sameColor(a.color, b.color) || !sameVec(a.uv, b.uv))
            return false;
    }
    return true;
}

void FrameRecorder::replay() const {
    for (const Command& c : commands_) {
        switch (c.kind) {
            case Kind::Begin: target_.beginFrame(c.color); break;
            case Kind::Triangles:
                target_.drawTriangles(c.picture, c.covered, vertices_.data() + c.first, int(c.count),
                                      indices_.data() + c.firstIndex, int(c.indexCount));
                break;
            case Kind::Text:
                target_.drawText(std::string_view(text_).substr(c.first, c.count), c.style, c.topLeft,
                                 c.color);
                break;
            case Kind::Clip: target_.setClip(&c.rect); break;
            case Kind::Unclip: target_.setClip(nullptr); break;
        }
    }
}

void FrameRecorder::swap(FrameRecorder& other) noexcept {
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    commands_.swap(other.commands_);
    vertices_.swap(other.vertices_);
    indices_.swap(other.indices_);
    text_.swap(other.text_);
}

}  // namespace verdalis
