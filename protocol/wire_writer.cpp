/*
 * Appends fields to the byte buffer, with floats, vectors and string lengths all going through
 * u32(), so that one function fixes their byte order.
 */
#include "protocol/wire_writer.h"

#include <bit>

namespace verdalis::protocol {

void WireWriter::u32(std::uint32_t v) {
    // Shifting gives the same bytes on any host: 513 is stored as 01 02 00 00.
    std::uint8_t le[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    bytes_.insert(bytes_.end(), le, le + 4);
}

void WireWriter::f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }

void WireWriter::vec3(Vec3 v) {
    f32(v.x);
    f32(v.y);
    f32(v.z);
}

void WireWriter::quat(Quat v) {
    f32(v.x);
    f32(v.y);
    f32(v.z);
    f32(v.w);
}

void WireWriter::str(std::string_view v) {
    u32(static_cast<std::uint32_t>(v.size()));
    bytes_.insert(bytes_.end(), v.begin(), v.end());
}

}  // namespace verdalis::protocol
