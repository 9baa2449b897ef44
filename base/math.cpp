#include "base/math.h"

namespace verdalis {

// Applies z, then x, then y (the usual engine convention for Euler angles).
Quat Quat::euler(float xDeg, float yDeg, float zDeg) {
    Quat qx = axisAngle({1, 0, 0}, xDeg * kDeg2Rad);
    Quat qy = axisAngle({0, 1, 0}, yDeg * kDeg2Rad);
    Quat qz = axisAngle({0, 0, 1}, zDeg * kDeg2Rad);
    return (qy * qx * qz).normalized();
}

Vec3 Quat::eulerAngles() const {
    // Inverse of euler(): y * x * z order.
    float sinX = 2.0f * (w * x - y * z);
    sinX = sinX > 1.0f ? 1.0f : (sinX < -1.0f ? -1.0f : sinX);
    float ex = std::asin(sinX);
    float ey, ez;
    if (std::fabs(sinX) < 0.9999f) {
        ey = std::atan2(2.0f * (x * z + w * y), 1.0f - 2.0f * (x * x + y * y));
        ez = std::atan2(2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z));
    } else {
        ey = std::atan2(-2.0f * (x * z - w * y), 1.0f - 2.0f * (y * y + z * z));
        ez = 0.0f;
    }
    auto wrap = [](float deg) {
        float r = std::fmod(deg, 360.0f);
        return r < 0 ? r + 360.0f : r;
    };
    return {wrap(ex * kRad2Deg), wrap(ey * kRad2Deg), wrap(ez * kRad2Deg)};
}

}  // namespace verdalis
