#pragma once
// Reads the primitive fields written by WireWriter from untrusted bytes. The first failure (short input,
// oversize count, bad bool byte) is sticky: later reads return zeros and ok() stays false, so a decoder reads
// every field and checks once at the end. Nothing here allocates more than the input could hold.

#include "base/math.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace verdalis::protocol {

class WireReader {
public:
    explicit WireReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint8_t u8();
    bool boolean();
    std::uint32_t u32();
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    float f32();
    Vec3 vec3();
    Quat quat();
    std::string str(std::size_t maxBytes);
    // A count of elements that each take at least minElementBytes; fails when the rest could not hold them.
    std::size_t count(std::size_t minElementBytes);
    void skip(std::size_t n) {
        if (need(n)) pos_ += n;
    }
    std::size_t position() const { return pos_; }

    void fail() { ok_ = false; }
    bool ok() const { return ok_; }
    std::size_t remaining() const { return ok_ ? bytes_.size() - pos_ : 0; }
    bool atEnd() const { return ok_ && pos_ == bytes_.size(); }

private:
    bool need(std::size_t n);

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace verdalis::protocol
