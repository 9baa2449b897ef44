// Queries on the current state: sphere casts and overlap probes (sphere, box).
#include "engine/physics/physics_world.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/physics/physics_world_internal.h"

namespace verdalis::physics {

using namespace detail;

namespace {

// First s >= 0 with |o + s dir - centre| = reach, for a start outside; in the given vectors' space.
double rayCircle(DVec3 o, DVec3 dir, DVec3 centre, double reach) {
    // Squaring |m + s dir| = reach gives a s^2 + 2 b s + c = 0, so with the 2 kept out of b the
    // roots are (-b ± sqrt(b^2 - a c)) / a. A start 5 from the centre, heading straight at it with
    // unit dir and reach 1, has b = -5, c = 24, disc = 1 and s = 4. dir needn't have unit length:
    // flattened casts pass a shorter one, and s still counts distance along the full 3D direction.
    DVec3 m = o - centre;
    double a = dir.dot(dir), b = m.dot(dir), c = m.dot(m) - reach * reach;
    // a is 0 when a vertical cast has been flattened to x-y, and dividing by it must be avoided.
    // Callers take any negative result as no hit.
    if (c <= 0 || a == 0) return -1;  // starting inside: ignored
    double disc = b * b - a * c;
    // With c > 0, b >= 0 means moving away or sideways, so no root lies ahead. Otherwise both
    // roots are positive and the smaller one is the entry.
    if (disc < 0 || b >= 0) return -1;
    return (-b - std::sqrt(disc)) / a;
}

// Whether a query over the layers in `layerMask` (triggers only when asked) looks at collider c.
bool queried(const Collider& c, std::uint32_t layerMask, bool includeTriggers) {
    // The shift is only defined for layers below 32.
    if (!c.alive || !((layerMask >> c.layer) & 1u)) return false;
    return !(c.isTrigger && !includeTriggers);
}

// A sphere cast's hits on cushion ci, a wall of unlimited height: its front line and its two ends.
template <class Offer>
void castAtCushion(const Collider& c, std::uint32_t ci, DVec3 origin, DVec3 d, double radius, Offer& offer) {
    DVec3 o = origin.xy(), dxy = d.xy();
    double front = c.n.dot(o - c.p);
    double closing = c.n.dot(dxy);
    // The line stops casts from its front side only, and only when they start clear of it. With
    // front 5, radius 1 and closing -0.5, the centre reaches the contact at s = (1 - 5) / -0.5 =
    // 8.
    if (front > radius && closing < 0) {
        double s = (radius - front) / closing;
        DVec3 at = o + dxy * s;
        double along = c.d.dot(at - c.p);
        // Past either end the line doesn't count; the circles round p and q cover that part. The
        // contact lies one radius behind the sphere's centre, at the height the 3D cast has
        // reached by s.
        if (along >= 0 && along <= c.len)
            offer(s, ci, at - c.n * radius + DVec3{0, 0, origin.z + d.z * s}, c.n);
    }
    for (const DVec3& point : {c.p, c.q}) {
        double s = rayCircle(o, dxy, point, radius);
        if (s >= 0) {
            DVec3 at = o + dxy * s;
            offer(s, ci, point + DVec3{0, 0, origin.z + d.z * s}, (at - point).normalized());
        }
    }
}

}  // namespace

// Scans every collider and keeps the nearest hit. The distance reported is how far the sphere's
// centre travels, not how far away the contact point is.
std::optional<CastHit> PhysicsWorld::sphereCast(DVec3 origin, double radius, DVec3 direction,
                                                double maxDistance, std::uint32_t layerMask,
                                                bool includeTriggers) const {
    DVec3 d = direction.normalized();
    // Written as a negated comparison so that a NaN distance is refused too; a distance of 0 is
    // allowed.
    if (d.sqrLength() == 0 || !(maxDistance >= 0)) return std::nullopt;
    std::optional<CastHit> best;
    auto offer = [&](double s, std::uint32_t ci, DVec3 point, DVec3 normal) {
        // On equal distances the earlier offer stays, so the lower collider index wins, and a
        // cushion's line wins over its ends.
        if (!(s >= 0) || s > maxDistance || (best && s >= best->distance)) return;
        const Collider& c = w_->colliders_[ci];
        CastHit h;
        h.collider = {ci, c.generation};
        // Only sphere colliders are looked up in bodies_ here; for cushions and pockets h.body
        // keeps its default.
        if (c.kind == ColliderKind::Sphere) h.body = {c.body, w_->bodies_[c.body].generation};
        h.distance = s;
        h.point = point.toFloat();
        h.normal = normal.toFloat();
        h.userData = c.userData;
        h.tag = c.tag;
        best = h;
    };
    for (std::uint32_t ci = 0; ci < w_->colliders_.size(); ++ci) {
        const Collider& c = w_->colliders_[ci];
        if (!queried(c, layerMask, includeTriggers)) continue;
        if (c.kind == ColliderKind::Sphere) {
            DVec3 centre = w_->posAt(w_->bodies_[c.body], w_->time_);
            // Adding the two radii turns the moving sphere into a point cast against a larger
            // sphere.
            double s = rayCircle(origin, d, centre, radius + c.radius);
            if (s >= 0) {
                DVec3 at = origin + d * s;
                DVec3 nrm = (at - centre).normalized();
                offer(s, ci, centre + nrm * c.radius, nrm);
            }
        } else if (c.kind == ColliderKind::Pocket) {
            // A pocket is treated as an upright cylinder of unlimited height, so a straight
            // vertical cast never hits one.
            DVec3 dxy = d.xy();
            double s = rayCircle(origin.xy(), dxy, c.p, radius + c.radius);
            if (s >= 0) {
                DVec3 at = origin + d * s;
                DVec3 nrm = (at - c.p).xy().normalized();
                offer(s, ci, c.p + nrm * c.radius + DVec3{0, 0, at.z}, nrm);
            }
        } else {
            castAtCushion(c, ci, origin, d, radius, offer);
        }
    }
    return best;
}

// Tests are strict, so shapes that merely touch don't overlap. Pockets and cushions are compared
// in x-y only, whatever the height of centre. Results come in collider index order.
std::vector<ColliderId> PhysicsWorld::overlapSphere(DVec3 centre, double radius, std::uint32_t layerMask,
                                                    bool includeTriggers) const {
    std::vector<ColliderId> out;
    for (std::uint32_t ci = 0; ci < w_->colliders_.size(); ++ci) {
        const Collider& c = w_->colliders_[ci];
        if (!queried(c, layerMask, includeTriggers)) continue;
        bool hit = false;
        if (c.kind == ColliderKind::Sphere) {
            hit = (w_->posAt(w_->bodies_[c.body], w_->time_) - centre).length() < radius + c.radius;
        } else if (c.kind == ColliderKind::Pocket) {
            hit = (centre - c.p).xy().length() < radius + c.radius;
        } else {
            DVec3 rel = (centre - c.p).xy();
            // Clamping the projection to 0..len picks the segment's nearest point, which is an end
            // when the centre lies beyond it.
            double along = std::clamp(c.d.dot(rel), 0.0, c.len);
            hit = (rel - c.d * along).length() < radius;
        }
        if (hit) out.push_back({ci, c.generation});
    }
    return out;
}

std::vector<ColliderId> PhysicsWorld::overlapBox(DVec3 centre, DVec3 half, std::uint32_t layerMask,
                                                 bool includeTriggers) const {
    std::vector<ColliderId> out;
    DVec3 lo = centre - half, hi = centre + half;
    // The nearest point of the box to p. half must not be negative, because std::clamp needs its
    // lower bound no greater than its upper.
    auto clampTo = [](DVec3 p, DVec3 a, DVec3 b) {
        return DVec3{std::clamp(p.x, a.x, b.x), std::clamp(p.y, a.y, b.y), std::clamp(p.z, a.z, b.z)};
    };
    for (std::uint32_t ci = 0; ci < w_->colliders_.size(); ++ci) {
        const Collider& c = w_->colliders_[ci];
        if (!queried(c, layerMask, includeTriggers)) continue;
        bool hit = false;
        if (c.kind == ColliderKind::Sphere) {
            DVec3 p = w_->posAt(w_->bodies_[c.body], w_->time_);
            // A centre inside the box clamps to itself, giving distance 0 and so a hit for any
            // positive radius.
            hit = (clampTo(p, lo, hi) - p).length() < c.radius;
        } else if (c.kind == ColliderKind::Pocket) {
            DVec3 p{c.p.x, c.p.y, centre.z};
            hit = (clampTo(p, lo, hi) - p).xy().length() < c.radius;
        } else {
            // Segment against the box's x-y rectangle: clip the segment's parameter range to the slab of each
            // axis (Liang-Barsky).
            double t0 = 0, t1 = 1;
            // d spans the whole segment, so t runs from 0 at p to 1 at q.
            DVec3 d = c.q - c.p;
            hit = true;
            for (int axis = 0; axis < 2 && hit; ++axis) {
                double p0 = axis == 0 ? c.p.x : c.p.y, dd = axis == 0 ? d.x : d.y;
                double a = axis == 0 ? lo.x : lo.y, b = axis == 0 ? hi.x : hi.y;
                // The segment runs parallel to this slab's edges: it is inside for every t or for
                // none, and dividing by dd would fail.
                if (dd == 0) {
                    hit = p0 >= a && p0 <= b;
                    continue;
                }
                // With p0 = 0, dd = 10 and a slab from 2 to 4, the segment is inside for t from
                // 0.2 to 0.4. A negative dd yields the two in reverse, hence the swap.
                double ta = (a - p0) / dd, tb = (b - p0) / dd;
                if (ta > tb) std::swap(ta, tb);
                t0 = std::max(t0, ta);
                t1 = std::min(t1, tb);
                // An empty range means no point lies in both slabs at once. Equality passes, so a
                // segment just touching the rectangle's edge counts, unlike the strict tests
                // above.
                hit = t0 <= t1;
            }
        }
        if (hit) out.push_back({ci, c.generation});
    }
    return out;
}

}  // namespace verdalis::physics
