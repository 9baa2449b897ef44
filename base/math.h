/*
 * Does vector arithmetic and quaternion rotation on plain values with no shared state; the
 * operators return new values, and the compound assignments alone change their object. Quat builds
 * on Vec3: axisAngle() normalizes its axis there, and rotate() works through cross products. The
 * Euler conversions are the part that takes or returns degrees, and they use the constants at the
 * end to reach the radians that axisAngle() expects.
 */
#pragma once
// Small value types shared by every layer: vectors and quaternions in single precision, the precision the
// game's snapshots and transforms use. Physics keeps its own double-precision state internally.

#include <cmath>

namespace verdalis {

struct Vec2 {
    float x = 0, y = 0;
    constexpr Vec2() = default;
    constexpr Vec2(float xIn, float yIn) : x(xIn), y(yIn) {}
    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    constexpr bool operator==(const Vec2&) const = default;
    float length() const { return std::sqrt(x * x + y * y); }
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
    constexpr Vec3() = default;
    constexpr Vec3(float xIn, float yIn, float zIn) : x(xIn), y(yIn), z(zIn) {}
    constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    constexpr Vec3& operator+=(Vec3 o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    constexpr Vec3& operator-=(Vec3 o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    constexpr Vec3& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    // Exact comparison per component, without tolerance: results that differ by rounding are
    // unequal, and a NaN component makes a vector unequal to itself.
    constexpr bool operator==(const Vec3&) const = default;

    constexpr float dot(Vec3 o) const { return x * o.x + y * o.y + z * o.z; }
    // Order matters, since swapping the operands flips the sign: right().cross(up()) is (0, 0, 1),
    // which is forward().
    constexpr Vec3 cross(Vec3 o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    constexpr float sqrMagnitude() const { return dot(*this); }
    float magnitude() const { return std::sqrt(sqrMagnitude()); }
    // A length of 1e-12 or less yields the zero vector instead of a division by almost nothing, so
    // callers can't assume a unit result.
    Vec3 normalized() const {
        float m = magnitude();
        return m > 1e-12f ? *this / m : Vec3{};
    }
    // Component-wise product (scales).
    constexpr Vec3 scaled(Vec3 o) const { return {x * o.x, y * o.y, z * o.z}; }

    static constexpr Vec3 zero() { return {0, 0, 0}; }
    static constexpr Vec3 one() { return {1, 1, 1}; }
    static constexpr Vec3 up() { return {0, 1, 0}; }
    static constexpr Vec3 right() { return {1, 0, 0}; }
    static constexpr Vec3 forward() { return {0, 0, 1}; }
    static float distance(Vec3 a, Vec3 b) { return (a - b).magnitude(); }
};

constexpr Vec3 operator*(float s, Vec3 v) { return v * s; }

// Unit quaternion (x, y, z, w). Rotations compose as q = a * b: b first, then a.
struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
    constexpr Quat() = default;
    constexpr Quat(float xIn, float yIn, float zIn, float wIn) : x(xIn), y(yIn), z(zIn), w(wIn) {}
    constexpr bool operator==(const Quat&) const = default;

    static constexpr Quat identity() { return {0, 0, 0, 1}; }
    // The half angle is needed because rotate() applies the quaternion twice over: 90 degrees
    // about z gives about (0, 0, 0.7071, 0.7071).
    static Quat axisAngle(Vec3 axis, float radians) {
        Vec3 a = axis.normalized();
        float s = std::sin(radians * 0.5f);
        return {a.x * s, a.y * s, a.z * s, std::cos(radians * 0.5f)};
    }
    // Euler angles in degrees; on the top-down table most objects only turn about z.
    static Quat euler(float xDeg, float yDeg, float zDeg);
    // x comes from an arcsine, so it lies within 90 degrees of zero before wrapping, and -90 is
    // returned as 270. Near x = ±90, y and z turn about the same axis, so z is reported as 0 and y
    // carries the combined turn.
    Vec3 eulerAngles() const;  // degrees, each in [0, 360)

    constexpr Quat operator*(Quat o) const {
        return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
                w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z};
    }
    // Equals the inverse only while the quaternion has unit length.
    constexpr Quat conjugate() const { return {-x, -y, -z, w}; }
    // Gives q * v * conjugate for a unit quaternion using two cross products. With 90 degrees
    // about z and v = (1, 0, 0), t is (0, 1.414, 0), t * w adds (0, 1, 0) and the last term adds
    // (-1, 0, 0), leaving (0, 1, 0).
    constexpr Vec3 rotate(Vec3 v) const {
        Vec3 q{x, y, z};
        Vec3 t = q.cross(v) * 2.0f;
        return v + t * w + q.cross(t);
    }
    Quat normalized() const {
        float m = std::sqrt(x * x + y * y + z * z + w * w);
        return m > 1e-12f ? Quat{x / m, y / m, z / m, w / m} : identity();
    }
};

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDeg2Rad = kPi / 180.0f;
constexpr float kRad2Deg = 180.0f / kPi;

}  // namespace verdalis
