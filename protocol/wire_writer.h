#pragma once
// Appends the primitive fields of the wire format: integers and floats little-endian, strings and arrays as a
// u32 count followed by their elements.

#include "base/math.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace verdalis::protocol {

using Bytes = std::vector<std::uint8_t>;

class WireWriter {
public:
    void u8(std::uint8_t v) { bytes_.push_back(v); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void u32(std::uint32_t v);
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void f32(float v);
    void vec3(Vec3 v);
    void quat(Quat v);
    void str(std::string_view v);

    Bytes& bytes() { return bytes_; }
    Bytes take() { return std::move(bytes_); }

private:
    Bytes bytes_;
};

}  // namespace verdalis::protocol
