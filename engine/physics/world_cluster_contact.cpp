// Cluster contact: an impact that reaches bed balls within `clusterGap` of the struck pair is solved for the
// whole group at once, depth by depth outwards from the impact, then friction at every contact that
// carried an impulse.
#include "engine/physics/physics_world_internal.h"

#include <algorithm>
#include <vector>

namespace verdalis::physics::detail {

namespace {

constexpr std::uint32_t kFar = 0xffffffffu;  // depth of a member the wave has not reached

}  // namespace

bool World::handleCluster(std::uint32_t i, std::uint32_t j) {
    const double gap = settings_.clusterGap;
    if (!(gap > 0) || bodies_[j].mode != Mode::Bed) return false;
    if (!gatherCluster(i, j, gap)) return false;
    const double scale = collectClusterContacts(gap);
    const double tol = 1e-12 * (scale + 1);
    orderClusterByDepth(tol);
    sweepClusterImpulses(tol);
    applyClusterFriction();
    finishCluster(i, j);
    return true;
}

bool World::gatherCluster(std::uint32_t i, std::uint32_t j, double gap) {
    // Members: bed balls reached from the pair through surface gaps of at most `gap`.
    inCluster_.assign(bodies_.size(), 0);
    clusterDepth_.assign(bodies_.size(), 0);
    clusterBodies_.clear();
    clusterBodies_.push_back(i);
    clusterBodies_.push_back(j);
    inCluster_[i] = inCluster_[j] = 1;
    for (std::size_t head = 0; head < clusterBodies_.size(); ++head) {
        const Body& a = bodies_[clusterBodies_[head]];
        DVec3 pa = posAt(a, time_);
        double ra = solidRadius(a);
        for (std::uint32_t k = 0; k < bodies_.size(); ++k) {
            const Body& b = bodies_[k];
            if (inCluster_[k] || !b.alive || b.mode != Mode::Bed) continue;
            double rb = solidRadius(b);
            if (rb < 0 || !interacts(colliders_[a.collider], colliders_[b.collider])) continue;
            DVec3 d = posAt(b, time_) - pa;
            double reach = ra + rb + gap;
            if (d.dot(d) > reach * reach) continue;
            inCluster_[k] = 1;
            clusterBodies_.push_back(k);
        }
    }
    if (clusterBodies_.size() == 2) return false;
    std::sort(clusterBodies_.begin(), clusterBodies_.end());
    for (std::uint32_t k : clusterBodies_) rebase(bodies_[k]);
    return true;
}

double World::collectClusterContacts(double gap) {
    // Contacts: every interacting pair of members within the gap, normals in the bed plane.
    clusterContacts_.clear();
    double scale = 0;
    for (std::size_t x = 0; x < clusterBodies_.size(); ++x) {
        for (std::size_t y = x + 1; y < clusterBodies_.size(); ++y) {
            std::uint32_t a = clusterBodies_[x], b = clusterBodies_[y];
            const Body& ba = bodies_[a];
            const Body& bb = bodies_[b];
            const Collider& ca = colliders_[ba.collider];
            const Collider& cb = colliders_[bb.collider];
            if (!interacts(ca, cb)) continue;
            DVec3 d = (bb.p0 - ba.p0).xy();
            double dist = d.length();
            if (!(dist > 0) || dist > ca.radius + cb.radius + gap) continue;
            ClusterContact c;
            c.a = a;
            c.b = b;
            c.n = d / dist;
            c.invMass = 1 / ba.mass + 1 / bb.mass;
            c.bounce = 0.5 * (ca.material.bounce + cb.material.bounce);
            c.impulse = 0;
            c.approach = std::max((ba.v0 - bb.v0).dot(c.n), 0.0);
            c.touching = dist < ca.radius + cb.radius + kPushApart;
            c.relVel = ba.v0 - bb.v0;
            scale = std::max(scale, c.approach);
            clusterContacts_.push_back(c);
        }
    }
    return scale;
}

double World::clusterSeparation(const ClusterContact& c) const {
    return (bodies_[c.b].v0 - bodies_[c.a].v0).dot(c.n);
}

void World::applyClusterImpulse(const ClusterContact& c, double p) {
    Body& a = bodies_[c.a];
    Body& b = bodies_[c.b];
    a.v0 -= c.n * (p / a.mass);
    b.v0 += c.n * (p / b.mass);
}

std::uint32_t World::clusterLevel(const ClusterContact& c) const {
    return std::max(clusterDepth_[c.a], clusterDepth_[c.b]);
}

// The impact travels through the members as a wave. Depth: contact steps from the balls already
// approaching one another. Sweeps visit the depths in order; at each depth the contacts that still
// approach take one simultaneous impact (Poisson's two phases: the compression impulses P that stop
// every approach of that depth at once, by projected Gauss-Seidel on P >= 0 / separation >= 0, then the
// restitution impulses e P). One contact alone is exactly the two-ball impact. So the push splits at
// every ball as in a racked pack, a ball struck on two sides at once is struck evenly, and a line of
// balls still hands the push on ball by ball (a simultaneous solve of the whole cluster would treat it
// as one rigid body). With e < 1 the sweeps die out; the bound only guards a degenerate cluster, whose
// last approaches are then stopped without bounce.
void World::orderClusterByDepth(double tol) {
    for (std::uint32_t k : clusterBodies_) clusterDepth_[k] = kFar;
    for (const ClusterContact& c : clusterContacts_)
        if (clusterSeparation(c) < -tol) clusterDepth_[c.a] = clusterDepth_[c.b] = 0;
    for (bool changed = true; changed;) {
        changed = false;
        for (const ClusterContact& c : clusterContacts_) {
            std::uint32_t& da = clusterDepth_[c.a];
            std::uint32_t& db = clusterDepth_[c.b];
            if (da != kFar && da + 1 < db) db = da + 1, changed = true;
            if (db != kFar && db + 1 < da) da = db + 1, changed = true;
        }
    }
    std::stable_sort(
        clusterContacts_.begin(), clusterContacts_.end(),
        [&](const ClusterContact& x, const ClusterContact& y) { return clusterLevel(x) < clusterLevel(y); });
}

void World::sweepClusterImpulses(double tol) {
    std::vector<double>& comp = clusterCompression_;
    comp.assign(clusterContacts_.size(), 0.0);
    for (int sweep = 0; sweep < 200; ++sweep) {
        bool fired = false;
        const bool bounce = sweep < 100;
        for (std::size_t first = 0; first < clusterContacts_.size();) {
            std::size_t last = first + 1;
            while (last < clusterContacts_.size() &&
                   clusterLevel(clusterContacts_[last]) == clusterLevel(clusterContacts_[first]))
                ++last;
            if (impactDepth(first, last, tol, bounce)) fired = true;
            first = last;
        }
        if (!fired) break;
    }
}

// One depth's simultaneous impact over the contacts [first, last): compression, then restitution (none
// once `bounce` is off). True when any of them carried an impulse.
bool World::impactDepth(std::size_t first, std::size_t last, double tol, bool bounce) {
    std::vector<double>& comp = clusterCompression_;
    bool any = false;
    for (std::size_t k = first; k < last; ++k) {
        comp[k] = 0;
        any = any || clusterSeparation(clusterContacts_[k]) < -tol;
    }
    if (!any) return false;
    for (int iter = 0; iter < 500; ++iter) {
        double worst = 0;
        for (std::size_t k = first; k < last; ++k) {
            const ClusterContact& c = clusterContacts_[k];
            double w = clusterSeparation(c);
            double next = std::max(comp[k] - w / c.invMass, 0.0);
            if (next == comp[k]) continue;
            applyClusterImpulse(c, next - comp[k]);
            comp[k] = next;
            if (-w > worst) worst = -w;
        }
        if (worst <= tol) break;
    }
    bool fired = false;
    for (std::size_t k = first; k < last; ++k) {
        ClusterContact& c = clusterContacts_[k];
        if (!(comp[k] > 0)) continue;
        double e = bounce ? c.bounce : 0.0;
        applyClusterImpulse(c, e * comp[k]);
        c.impulse += (1 + e) * comp[k];
        fired = true;
    }
    return fired;
}

// Friction at each contact that carried an impulse, capped by mu(v) times that impulse and by the impulse
// that stops the contact points' slip (cut and spin throw, spin passed between the balls). All are found
// from the same velocities and then applied, so a ball struck on two sides at once is treated evenly.
void World::applyClusterFriction() {
    clusterFriction_.assign(clusterContacts_.size(), DVec3{});
    for (std::size_t k = 0; k < clusterContacts_.size(); ++k) {
        const ClusterContact& c = clusterContacts_[k];
        if (!(c.impulse > 0)) continue;
        const Body& a = bodies_[c.a];
        const Body& b = bodies_[c.b];
        const double Ra = colliders_[a.collider].radius, Rb = colliders_[b.collider].radius;
        DVec3 urel = (a.v0 + a.w0.cross(c.n * Ra)) - (b.v0 + b.w0.cross(c.n * (-Rb)));
        DVec3 ut = urel - c.n * urel.dot(c.n);
        double slip = ut.length();
        if (!(slip > 0)) continue;
        double Ia = momentOfInertia(a), Ib = momentOfInertia(b);
        double mu = ballFriction(slip);
        double jStick = slip / (c.invMass + Ra * Ra / Ia + Rb * Rb / Ib);
        clusterFriction_[k] = ut * (-std::min(mu * c.impulse, jStick) / slip);
    }
    for (std::size_t k = 0; k < clusterContacts_.size(); ++k) {
        const ClusterContact& c = clusterContacts_[k];
        DVec3 impulseA = clusterFriction_[k];
        if (impulseA == DVec3{}) continue;
        Body& a = bodies_[c.a];
        Body& b = bodies_[c.b];
        DVec3 ra = c.n * colliders_[a.collider].radius, rb = c.n * (-colliders_[b.collider].radius);
        applyBedImpulse(a, b, ra, rb, impulseA);
    }
}

// Contacts for the listeners (the pair that started the impact first, then the others in index order),
// no overlap left, new motions.
void World::finishCluster(std::uint32_t i, std::uint32_t j) {
    inCluster_.assign(bodies_.size(), 0);
    auto report = [&](const ClusterContact& c, bool swap) {
        std::uint32_t first = swap ? c.b : c.a, second = swap ? c.a : c.b;
        const Body& f = bodies_[first];
        DVec3 n = swap ? c.n * -1.0 : c.n;
        recordContact(first, bodies_[second].collider, f.p0 + n * colliders_[f.collider].radius, n * -1.0,
                      swap ? c.relVel * -1.0 : c.relVel);
    };
    for (const ClusterContact& c : clusterContacts_)
        if ((c.a == i && c.b == j) || (c.a == j && c.b == i)) report(c, c.a != i);
    for (const ClusterContact& c : clusterContacts_) {
        if (!(c.impulse > 0)) continue;
        inCluster_[c.a] = inCluster_[c.b] = 2;
        if (!((c.a == i && c.b == j) || (c.a == j && c.b == i))) report(c, false);
        if (!c.touching) continue;
        Body& a = bodies_[c.a];
        Body& b = bodies_[c.b];
        double need = colliders_[a.collider].radius + colliders_[b.collider].radius + kPushApart;
        double dist = (b.p0 - a.p0).xy().length();
        pushApart(a, b, c.n, need, dist);
    }
    inCluster_[i] = inCluster_[j] = 2;
    for (std::uint32_t k : clusterBodies_) {
        if (inCluster_[k] != 2) continue;
        Body& b = bodies_[k];
        clampSpin(b);
        b.sleeping = false;
        classify(k);
    }
    for (std::uint32_t k : clusterBodies_)
        if (inCluster_[k] == 2) predictAll(k);
}

}  // namespace verdalis::physics::detail
