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
    double c[5];
    distanceQuartic(pj - pi, vj - vi, aj - ai, dist, c);
    double t = firstCrossing(c, 4, h, !overlapping, kTouchTolRel * dist * dist);
    if (!std::isfinite(t)) return none;
    Event e;
    e.time = time_ + t;
    e.type = trigger ? EventType::TriggerPair : EventType::BallBall;
    e.other = j;
    e.enter = !overlapping;
    return e;
}

Event World::predictStatic(std::uint32_t i) {
    Event best;
    Body& b = bodies_[i];
    b.motionEnd = b.segmentEnd;
    setSweptBox(b);
    if (!b.alive || b.collider == kNoIndex || b.phase == Phase::Rest) return best;
    const Collider& own = colliders_[b.collider];
    double h = std::min(b.segmentEnd, time_ + kHorizon) - time_;
    if (!(h >= 0)) return best;
    DVec3 p = posAt(b, time_), v = velAt(b, time_), a = b.a;
    const bool solidOnBed = !own.isTrigger && b.mode == Mode::Bed;
    const double R = own.radius;
    auto consider = [&](double t, EventType type, std::uint32_t other, bool enter) {
        if (!std::isfinite(t) || t > h) return;
        double at = time_ + t;
        if (at < best.time) {
            best.time = at;
            best.type = type;
            best.other = other;
            best.enter = enter;
        }
    };
    if (staticCacheDirty_) rebuildStaticCache();
    const std::uint32_t ownMask = layerMatrix_[own.layer];
    auto near2d = [&](double minX, double maxX, double minY, double maxY, double margin) {
        return b.boxMin.x - margin <= maxX && minX <= b.boxMax.x + margin && b.boxMin.y - margin <= maxY &&
               minY <= b.boxMax.y + margin;
    };
    if (solidOnBed) {
        // Cushion lines first (quadratics); the first contact ends this motion, so caps, pockets and other
        // balls only need looking at up to it, inside a box swept over the shorter time.
        for (const SegmentCache& c : segmentCache_) {
            if (!(ownMask & c.layerBit) || !near2d(c.minX, c.maxX, c.minY, c.maxY, R)) continue;
            DVec3 rel = p - c.p;
            double front = c.n.dot(rel);
            if (!(front > 0)) continue;
            ++stats_.predictions;
            double q[3] = {front - R, c.n.dot(v), 0.5 * c.n.dot(a)};
            double t = firstCrossing(q, 2, h, true, kLineTol);
            if (std::isfinite(t) && time_ + t < best.time) {
                DVec3 at = p + v * t + a * (0.5 * t * t);
                double along = c.d.dot(at - c.p);
                if (along >= 0 && along <= c.len) consider(t, EventType::Cushion, c.index, true);
            }
        }
        if (best.time < b.motionEnd) {
            b.motionEnd = best.time;
            setSweptBox(b);
            h = best.time - time_;
        }
        for (const PointCache& c : capCache_) {
            if (!(ownMask & c.layerBit) || !near2d(c.x, c.x, c.y, c.y, R)) continue;
            ++stats_.predictions;
            double q[5];
            distanceQuartic(DVec3{p.x - c.x, p.y - c.y, 0}, v.xy(), a.xy(), R, q);
            double t = firstCrossing(q, 4, h, true, kTouchTolRel * R * R);
            consider(t, EventType::Cap, c.code, true);
        }
        if (best.time < b.motionEnd) {
            b.motionEnd = best.time;
            setSweptBox(b);
            h = best.time - time_;
        }
    }
    for (const PocketCache& c : pocketCache_) {
        if (!(ownMask & c.layerBit)) continue;
        double dist = c.radius + R;
        bool overlapping = !overlaps_.empty() && overlaps_.count(overlapKey(b.collider, c.index)) > 0;
        if (!overlapping && !near2d(c.x - c.radius, c.x + c.radius, c.y - c.radius, c.y + c.radius, R))
            continue;
        ++stats_.predictions;
        double q[5];
        distanceQuartic(DVec3{p.x - c.x, p.y - c.y, 0}, v.xy(), a.xy(), dist, q);
        double t = firstCrossing(q, 4, h, !overlapping, kTouchTolRel * dist * dist);
        consider(t, EventType::TriggerStatic, c.index, !overlapping);
    }
    return best;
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
        std::uint8_t kind = static_cast<std::uint8_t>(e.type) | (e.enter ? 0x80 : 0);
        pairSlot(i, j) = e.time;
        pairSlot(j, i) = e.time;
        pairKind_[static_cast<std::size_t>(i) * capacity_ + j] = kind;
        pairKind_[static_cast<std::size_t>(j) * capacity_ + i] = kind;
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
