// Event prediction: the first time each body meets another body (a quartic in time), a cushion line (a
// quadratic), a jaw tip or a pocket (quartics), and its next phase change; and the queue that keeps each
// body's earliest event.
#include "engine/physics/physics_world_internal.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/poly_roots.h"

namespace verdalis::physics::detail {

namespace {

// First time in [0, h] at which the polynomial f crosses zero: downwards (`entering`) or upwards.
// `touchTol` decides when f(0) counts as zero: touching and approaching (or pressed together by the
// acceleration) gives 0. Returns infinity when there is no crossing.
double firstCrossing(const double* c, int degree, double h, bool entering, double touchTol) {
    const double never = std::numeric_limits<double>::infinity();
    if (!(h >= 0)) return never;
    double f0 = c[0], d0 = c[1], dd0 = degree >= 2 ? c[2] : 0.0;
    if (entering) {
        if (f0 <= touchTol && (d0 < -1e-13 || (d0 <= 1e-13 && dd0 < 0))) return 0.0;
    } else {
        if (f0 >= -touchTol && (d0 > 1e-13 || (d0 >= -1e-13 && dd0 > 0))) return 0.0;
    }
    return firstSignChange(c, degree, 0.0, h, entering);
}

// Coefficients of |dp + dv t + da t^2/2|^2 - dist^2 (lowest power first).
void distanceQuartic(DVec3 dp, DVec3 dv, DVec3 da, double dist, double out[5]) {
    DVec3 a = da * 0.5;
    out[0] = dp.dot(dp) - dist * dist;
    out[1] = 2.0 * dv.dot(dp);
    out[2] = dv.dot(dv) + 2.0 * a.dot(dp);
    out[3] = 2.0 * a.dot(dv);
    out[4] = a.dot(a);
}

bool boxesOverlap(DVec3 aMin, DVec3 aMax, DVec3 bMin, DVec3 bMax, double margin) {
    return aMin.x - margin <= bMax.x && bMin.x <= aMax.x + margin && aMin.y - margin <= bMax.y &&
           bMin.y <= aMax.y + margin && aMin.z - margin <= bMax.z && bMin.z <= aMax.z + margin;
}

// First time in [0, h] at which two spheres' centres, dp apart and moving apart at dv + da t, come within
// `dist` of each other (`entering`) or leave that distance.
double touchTime(DVec3 dp, DVec3 dv, DVec3 da, double dist, double h, bool entering) {
    double q[5];
    distanceQuartic(dp, dv, da, dist, q);
    return firstCrossing(q, 4, h, entering, kTouchTolRel * dist * dist);
}

// A body's search for its first event with the static colliders, over its motion from `now` up to `h`
// seconds on, nearest colliders only: those its swept box comes near.
struct StaticSearch {
    Body& b;
    DVec3 p, v, a;  // position, velocity and acceleration at `now`
    double now, h;
    double R;  // its sphere's radius
    std::uint32_t ownMask;
    Event best;

    void consider(double t, EventType type, std::uint32_t other, bool enter) {
        if (!std::isfinite(t) || t > h) return;
        double at = now + t;
        if (at < best.time) {
            best.time = at;
            best.type = type;
            best.other = other;
            best.enter = enter;
        }
    }
    bool near2d(double minX, double maxX, double minY, double maxY, double margin) const {
        return b.boxMin.x - margin <= maxX && minX <= b.boxMax.x + margin && b.boxMin.y - margin <= maxY &&
               minY <= b.boxMax.y + margin;
    }
    // Touch time with a vertical line at (x, y): a jaw tip or a pocket's rim circle.
    double touchPoint(double x, double y, double dist, bool entering) const {
        return touchTime(DVec3{p.x - x, p.y - y, 0}, v.xy(), a.xy(), dist, h, entering);
    }
};

// The first contact found so far ends this motion, so what is looked at after it (caps, pockets, other balls)
// only needs looking at up to it, inside a box swept over the shorter time.
void endMotionAtBest(World& w, StaticSearch& s) {
    if (s.best.time < s.b.motionEnd) {
        s.b.motionEnd = s.best.time;
        w.setSweptBox(s.b);
        s.h = s.best.time - s.now;
    }
}

// Cushion lines: a quadratic in time each, a contact only where the touch point falls on the segment.
void findCushionLine(World& w, StaticSearch& s) {
    const DVec3 p = s.p, v = s.v, a = s.a;
    const double R = s.R, h = s.h;
    for (const SegmentCache& c : w.segmentCache_) {
        if (!(s.ownMask & c.layerBit) || !s.near2d(c.minX, c.maxX, c.minY, c.maxY, R)) continue;
        DVec3 rel = p - c.p;
        double front = c.n.dot(rel);
        if (!(front > 0)) continue;
        ++w.stats_.predictions;
        double q[3] = {front - R, c.n.dot(v), 0.5 * c.n.dot(a)};
        double t = firstCrossing(q, 2, h, true, kLineTol);
        if (std::isfinite(t) && s.now + t < s.best.time) {
            DVec3 at = p + v * t + a * (0.5 * t * t);
            double along = c.d.dot(at - c.p);
            if (along >= 0 && along <= c.len) s.consider(t, EventType::Cushion, c.index, true);
        }
    }
}

// Jaw tips: the rounded ends of cushion segments, quartics like a ball.
void findJawTip(World& w, StaticSearch& s) {
    for (const PointCache& c : w.capCache_) {
        if (!(s.ownMask & c.layerBit) || !s.near2d(c.x, c.x, c.y, c.y, s.R)) continue;
        ++w.stats_.predictions;
        double t = s.touchPoint(c.x, c.y, s.R, true);
        s.consider(t, EventType::Cap, c.code, true);
    }
}

// Pockets: entering the rim circle, or leaving it when the overlap is already recorded.
void findPocket(World& w, StaticSearch& s) {
    const std::uint32_t own = s.b.collider;
    for (const PocketCache& c : w.pocketCache_) {
        if (!(s.ownMask & c.layerBit)) continue;
        double dist = c.radius + s.R;
        bool overlapping = !w.overlaps_.empty() && w.overlaps_.count(w.overlapKey(own, c.index)) > 0;
        if (!overlapping && !s.near2d(c.x - c.radius, c.x + c.radius, c.y - c.radius, c.y + c.radius, s.R))
            continue;
        ++w.stats_.predictions;
        double t = s.touchPoint(c.x, c.y, dist, !overlapping);
        s.consider(t, EventType::TriggerStatic, c.index, !overlapping);
    }
}

}  // namespace

Event World::predictPair(std::uint32_t i, std::uint32_t j) {
    Event none;
    const Body& bi = bodies_[i];
    const Body& bj = bodies_[j];
    if (!bi.alive || !bj.alive || bi.collider == kNoIndex || bj.collider == kNoIndex) return none;
    if (bi.phase == Phase::Rest && bj.phase == Phase::Rest) return none;
    const Collider& ci = colliders_[bi.collider];
    const Collider& cj = colliders_[bj.collider];
    if (!interacts(ci, cj)) return none;
    bool trigger = ci.isTrigger || cj.isTrigger;
    if (!trigger && (bi.mode != bj.mode || bi.mode == Mode::Free)) return none;
    double dist = ci.radius + cj.radius;
    bool overlapping = trigger && overlaps_.count(overlapKey(bi.collider, bj.collider)) > 0;
    double end = std::min(std::min(bi.motionEnd, bj.motionEnd), time_ + kHorizon);
    double h = end - time_;
    if (!(h >= 0)) return none;
    if (!overlapping && !boxesOverlap(bi.boxMin, bi.boxMax, bj.boxMin, bj.boxMax, dist)) return none;
    ++stats_.predictions;
    DVec3 pi = posAt(bi, time_), pj = posAt(bj, time_);
    DVec3 vi = velAt(bi, time_), vj = velAt(bj, time_);
    DVec3 ai = bi.phase == Phase::Rest ? DVec3{} : bi.a;
    DVec3 aj = bj.phase == Phase::Rest ? DVec3{} : bj.a;
    double t = touchTime(pj - pi, vj - vi, aj - ai, dist, h, !overlapping);
    if (!std::isfinite(t)) return none;
    Event e;
    e.time = time_ + t;
    e.type = trigger ? EventType::TriggerPair : EventType::BallBall;
    e.other = j;
    e.enter = !overlapping;
    return e;
}

Event World::predictStatic(std::uint32_t i) {
    Body& b = bodies_[i];
    b.motionEnd = b.segmentEnd;
    setSweptBox(b);
    if (!b.alive || b.collider == kNoIndex || b.phase == Phase::Rest) return Event{};
    const Collider& own = colliders_[b.collider];
    double h = std::min(b.segmentEnd, time_ + kHorizon) - time_;
    if (!(h >= 0)) return Event{};
    StaticSearch s{b, posAt(b, time_), velAt(b, time_), b.a, time_, h, own.radius, 0, Event{}};
    if (staticCacheDirty_) rebuildStaticCache();
    s.ownMask = layerMatrix_[own.layer];
    if (!own.isTrigger && b.mode == Mode::Bed) {
        // Cushion lines first (quadratics), then the jaw tips up to the first line contact.
        findCushionLine(*this, s);
        endMotionAtBest(*this, s);
        findJawTip(*this, s);
        endMotionAtBest(*this, s);
    }
    findPocket(*this, s);
    return s.best;
}

void World::storePair(std::uint32_t i, std::uint32_t j, const Event& e) {
    std::uint8_t kind = static_cast<std::uint8_t>(e.type) | (e.enter ? 0x80 : 0);
    pairSlot(i, j) = e.time;
    pairSlot(j, i) = e.time;
    pairKind_[static_cast<std::size_t>(i) * capacity_ + j] = kind;
    pairKind_[static_cast<std::size_t>(j) * capacity_ + i] = kind;
}

void World::refreshBest(std::uint32_t i) {
    Body& b = bodies_[i];
    Event best = b.staticEvent;
    if (b.segmentEnd < best.time) {
        best = Event{};
        best.time = b.segmentEnd;
        best.type = EventType::Transition;
    }
    const double* row = &pairTime_[static_cast<std::size_t>(i) * capacity_];
    for (std::uint32_t j = 0; j < bodies_.size(); ++j) {
        if (row[j] < best.time) {
            best.time = row[j];
            std::uint8_t kind = pairKind_[static_cast<std::size_t>(i) * capacity_ + j];
            best.type = static_cast<EventType>(kind & 0x7f);
            best.enter = (kind & 0x80) != 0;
            best.other = j;
        }
    }
    b.best = best;
}

void World::predictAll(std::uint32_t i) {
    Body& b = bodies_[i];
    b.dirty = false;
    b.staticEvent = predictStatic(i);
    for (std::uint32_t j = 0; j < bodies_.size(); ++j) {
        if (j == i) continue;
        Event e = predictPair(i, j);
        storePair(i, j, e);
        Body& o = bodies_[j];
        if (!o.alive) continue;
        bool wasWithI = o.best.other == i &&
                        (o.best.type == EventType::BallBall || o.best.type == EventType::TriggerPair);
        if (wasWithI) {
            refreshBest(j);
        } else if (e.time < o.best.time) {
            o.best = e;
            o.best.other = i;
        }
    }
    refreshBest(i);
}

}  // namespace verdalis::physics::detail
