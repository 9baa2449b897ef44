#include "engine/physics/match_table.h"

#include <cmath>

namespace verdalis::physics {

namespace {

using F = MatchTableFigures;

struct PocketShape {
    double jawDepth;     // how far each jaw runs outwards from its tip
    double jawNarrow;    // how much each jaw closes in towards the pocket's axis over that run
    double catchRadius;  // a ball whose centre comes this close to the pocket's centre drops
};
// Corner mouth 0.82 (2.2 diameters) closing to a 0.64 throat; side mouth 0.92 closing to 0.76. The drop
// zones sit deep enough that a ball anywhere in the placement area, even as the ball in hand's trigger of
// twice the radius, stays out of them, yet every spot a ball's centre can reach at the back is inside.
constexpr PocketShape kCorner{0.56, 0.09, 0.21};
constexpr PocketShape kSide{0.30, 0.08, 0.28};
constexpr double kCornerMouth = 0.58;  // distance from the noses' corner to each jaw tip, along the rail
constexpr double kSideHalfMouth = 0.46;

DVec3 unitMid(DVec3 a, DVec3 b) { return (a + b).normalized(); }

// Appends the outline of one pocket from tipIn to tipOut (tipIn already in the outline) and returns the
// pocket's centre. `out` is the outward direction of the pocket's axis.
DVec3 addPocketOutline(std::vector<DVec3>& outline, DVec3 tipIn, DVec3 tipOut, DVec3 out,
                       const PocketShape& shape) {
    DVec3 mid = (tipIn + tipOut) * 0.5;
    DVec3 lateral = (tipIn - tipOut).normalized();
    double half = (tipIn - tipOut).length() * 0.5;
    DVec3 back = mid + out * shape.jawDepth;
    double backRadius = half - shape.jawNarrow;
    DVec3 q1 = unitMid(lateral, out), q2 = unitMid(out, lateral * -1.0);
    for (DVec3 dir : {lateral, unitMid(lateral, q1), q1, unitMid(q1, out), out, unitMid(out, q2), q2,
                      unitMid(q2, lateral * -1.0), lateral * -1.0})
        outline.push_back(back + dir * backRadius);
    outline.push_back(tipOut);
    return back;
}

}  // namespace

MatchTable buildMatchTable(PhysicsWorld& world, const MatchTableOptions& options) {
    MatchTable table;
    const double x0 = F::kNoseMinX, x1 = F::kNoseMaxX, y0 = F::kNoseMinY, y1 = F::kNoseMaxY;
    const double xc = 0.5 * (x0 + x1);
    const double w = kCornerMouth, s = kSideHalfMouth;
    const double d = std::sqrt(0.5);
    std::vector<DVec3>& o = table.boundary;
    std::vector<std::size_t> railStarts;  // outline index where each pocket's outline begins
    std::array<DVec3, 6> centres;
    // Counter-clockwise from the bottom-left pocket's exit: bottom rail, bottom middle, bottom right, right
    // rail, top right, top rail, top middle, top left, left rail, back to the start.
    o.push_back({x0 + w, y0, 0});
    auto pocket = [&](int slot, DVec3 tipIn, DVec3 tipOut, DVec3 out, const PocketShape& shape) {
        railStarts.push_back(o.size());
        o.push_back(tipIn);
        centres[slot] = addPocketOutline(o, tipIn, tipOut, out, shape);
    };
    pocket(4, {xc - s, y0, 0}, {xc + s, y0, 0}, {0, -1, 0}, kSide);
    pocket(5, {x1 - w, y0, 0}, {x1, y0 + w, 0}, {d, -d, 0}, kCorner);
    pocket(2, {x1, y1 - w, 0}, {x1 - w, y1, 0}, {d, d, 0}, kCorner);
    pocket(1, {xc + s, y1, 0}, {xc - s, y1, 0}, {0, 1, 0}, kSide);
    pocket(0, {x0 + w, y1, 0}, {x0, y1 - w, 0}, {-d, d, 0}, kCorner);
    pocket(3, {x0, y0 + w, 0}, {x0 + w, y0, 0}, {-d, -d, 0}, kCorner);
    o.pop_back();  // the last tip is the first point

    const std::size_t n = o.size();
    auto turn = [&](std::size_t k) {  // turn at vertex k; negative is a jaw tip sticking into the bed
        DVec3 a = o[k] - o[(k + n - 1) % n], b = o[(k + 1) % n] - o[k];
        return a.x * b.y - a.y * b.x;
    };
    // Segments between consecutive outline points. Rails and jaws are cushions; the pocket's back is liner.
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t next = (k + 1) % n;
        bool isRail = false;
        for (std::size_t start : railStarts)
            if (next == start) isRail = true;  // from the previous pocket's exit tip to this tip
        bool isJaw = false;
        for (std::size_t start : railStarts) {
            std::size_t exitTip = (start + 10) % n;
            if (k == start || next == exitTip) isJaw = true;
        }
        CushionDesc c;
        c.from = o[k];
        c.to = o[next];
        c.roundFrom = turn(k) < 0;
        c.roundTo = false;  // the next segment's start carries the shared point
        bool bumper = isRail || isJaw;
        c.tag = bumper ? "bumper" : "pocket";
        c.material = bumper ? options.cushion : options.pocketLiner;
        c.layer = options.cushionLayer;
        table.cushions.push_back(world.addCushion(c));
    }
    for (int i = 0; i < 6; ++i) {
        const bool side = i == 1 || i == 4;
        PocketDesc p;
        p.centre = centres[i];
        p.radius = (side ? kSide.catchRadius : kCorner.catchRadius) - F::kBallRadius;
        p.tag = "Pot" + std::to_string(i + 1);
        p.layer = options.pocketLayer;
        table.pockets[i] = world.addPocket(p);
        table.pocketCentres[i] = centres[i];
    }
    WorldSettings settings = world.settings();
    settings.fallFloorZ = F::kFallFloorZ;
    world.setSettings(settings);
    world.setTrayChannel({F::kTrayEntry, F::kTrayEnd});
    return table;
}

BodyId addMatchBall(PhysicsWorld& world, DVec3 position, const std::string& tag, int layer,
                    std::uint64_t userData) {
    BodyDesc desc;
    desc.position = position;
    desc.mass = F::kBallMass;
    desc.radius = F::kBallRadius;
    desc.maxAngularVelocity = F::kMaxAngularVelocity;
    desc.userData = userData;
    BodyId body = world.createBody(desc);
    SphereDesc sphere;
    sphere.radius = F::kBallRadius;
    sphere.layer = layer;
    sphere.tag = tag;
    sphere.userData = userData;
    world.addSphere(body, sphere);
    return body;
}

DVec3 rackSlotPosition(DVec3 apex, int row, int column, double radius) {
    return {apex.x + row * 1.8 * radius, apex.y + row * radius - column * 2.0 * radius, apex.z};
}

std::array<DVec3, 15> rackSlots(DVec3 apex) {
    constexpr int rows[15] = {0, 1, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 2};
    constexpr int cols[15] = {0, 0, 1, 0, 2, 0, 1, 2, 3, 1, 2, 3, 0, 4, 1};
    std::array<DVec3, 15> out;
    for (int k = 0; k < 15; ++k) out[k] = rackSlotPosition(apex, rows[k], cols[k]);
    return out;
}

bool insideBoundary(const MatchTable& table, DVec3 p) {
    bool inside = false;
    const auto& o = table.boundary;
    for (std::size_t i = 0, j = o.size() - 1; i < o.size(); j = i++) {
        if ((o[i].y > p.y) != (o[j].y > p.y) &&
            p.x < (o[j].x - o[i].x) * (p.y - o[i].y) / (o[j].y - o[i].y) + o[i].x)
            inside = !inside;
    }
    return inside;
}

}  // namespace verdalis::physics
