/*
 * Decodes fields by advancing a position through the byte span. Reads go through need(), directly
 * or by way of u8() and u32(), before touching a byte, which keeps pos_ from passing the end.
 */
#include "protocol/wire_reader.h"

#include <bit>

namespace verdalis::protocol {

bool WireReader::need(std::size_t n) {
    // Subtracting cannot wrap because pos_ never exceeds the size, whereas pos_ + n could overflow
    // for a huge n.
    if (!ok_ || bytes_.size() - pos_ < n) {
        ok_ = false;
        return false;
    }
    return true;
}

std::uint8_t WireReader::u8() {
    if (!need(1)) return 0;
    return bytes_[pos_++];
}

bool WireReader::boolean() {
    std::uint8_t b = u8();
    if (b > 1) ok_ = false;
    return b == 1;
}

std::uint32_t WireReader::u32() {
    if (!need(4)) return 0;
    std::uint32_t v = 0;
    // The lowest byte comes first: 01 02 00 00 reads as 1 + 2 × 256 = 513.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return v;
}

float WireReader::f32() { return std::bit_cast<float>(u32()); }

Vec3 WireReader::vec3() {
    Vec3 v;
    v.x = f32();
    v.y = f32();
    v.z = f32();
    return v;
}

Quat WireReader::quat() {
    Quat q;
    q.x = f32();
    q.y = f32();
    q.z = f32();
    q.w = f32();
    return q;
}

std::string WireReader::str(std::size_t maxBytes) {
    std::uint32_t n = u32();
    // Both checks come before the string is built, so an oversize length allocates nothing.
    if (n > maxBytes || !need(n)) {
        ok_ = false;
        return {};
    }
    std::string s(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
    pos_ += n;
    return s;
}

std::size_t WireReader::count(std::size_t minElementBytes) {
    std::uint32_t n = u32();
    if (!ok_) return 0;
    if (minElementBytes > 0 && n > remaining() / minElementBytes) {
        ok_ = false;
        return 0;
    }
    return n;
}

}  // namespace verdalis::protocol
