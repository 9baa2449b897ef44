#include "match/cue_ball_placement.h"

#include <algorithm>
#include <cmath>

namespace verdalis::cueplay {

bool overlapsAny(Vec3 p, std::span<const Vec3> objectBalls, float clearance) {
    return std::any_of(objectBalls.begin(), objectBalls.end(), [&](Vec3 b) {
        float dx = p.x - b.x, dy = p.y - b.y;
        return std::sqrt(dx * dx + dy * dy) < clearance;
    });
}

std::optional<Vec3> handPlacement(Vec3 pointer, float z, bool ballsStriked,
                                  std::span<const Vec3> objectBalls) {
    Vec3 p{pointer.x, pointer.y, 0};
    if (overlapsAny(p, objectBalls)) return std::nullopt;
    float maxX = ballsStriked ? kAreaMaxXAfterBreak : kAreaMaxXBeforeBreak;
    return Vec3{std::clamp(p.x, kAreaMinX, maxX), std::clamp(p.y, kAreaMinY, kAreaMaxY), z};
}

Vec3 returnSpot(bool centre, std::span<const Vec3> objectBalls) {
    Vec3 candidate = centre ? kCentreSpot : kHeadSpot;
    for (int guard = 0; guard < 200 && overlapsAny(candidate, objectBalls); ++guard) candidate.x -= 0.1f;
    return candidate;
}

}  // namespace verdalis::cueplay
