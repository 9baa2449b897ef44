#pragma once
// Double-precision vector used for the physics state. Only IEEE basic operations and sqrt (correctly
// rounded) are used, so results are bit-identical on every platform that keeps -ffp-contract=off.

#include <cmath>

#include "base/math.h"

namespace verdalis::physics {

struct DVec3 {
    double x = 0, y = 0, z = 0;
    constexpr DVec3() = default;
    constexpr DVec3(double xIn, double yIn, double zIn) : x(xIn), y(yIn), z(zIn) {}
    explicit constexpr DVec3(Vec3 v) : x(v.x), y(v.y), z(v.z) {}

    constexpr DVec3 operator+(DVec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr DVec3 operator-(DVec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr DVec3 operator-() const { return {-x, -y, -z}; }
    constexpr DVec3 operator*(double s) const { return {x * s, y * s, z * s}; }
    constexpr DVec3 operator/(double s) const { return {x / s, y / s, z / s}; }
    constexpr DVec3& operator+=(DVec3 o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    constexpr DVec3& operator-=(DVec3 o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    constexpr bool operator==(const DVec3&) const = default;

    constexpr double dot(DVec3 o) const { return x * o.x + y * o.y + z * o.z; }
    constexpr DVec3 cross(DVec3 o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    constexpr double sqrLength() const { return dot(*this); }
    double length() const { return std::sqrt(sqrLength()); }
    // Unit vector, or zero for a (near) zero vector.
    DVec3 normalized() const {
        double m = length();
        return m > 1e-300 ? *this / m : DVec3{};
    }
    constexpr DVec3 xy() const { return {x, y, 0.0}; }
    Vec3 toFloat() const { return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)}; }
};

constexpr DVec3 operator*(double s, DVec3 v) { return v * s; }

}  // namespace verdalis::physics
