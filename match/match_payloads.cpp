/*
 * Turns the untyped payloads of match events into typed values and refuses those that break the
 * format. Each decoder checks type, element count and range before it hands anything out, and
 * answers nullopt or false otherwise, so a caller never sees a half-read value. snapshotVectors
 * and frameStateValue build the outgoing form and must keep the element order that snapshot and
 * frameState read. The functions share no state.
 */
#include "match/match_payloads.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "match/eight_ball_rules.h"
#include "match/static_strings.h"

namespace verdalis::payloads {
namespace {

using protocol::Value;

// The result points into the payload, so it must not outlive it. Null covers both another type and
// a wrong count.
const std::vector<Vec3>* vectors(const Value& v, std::size_t count) {
    const auto* list = v.get<std::vector<Vec3>>();
    return list && list->size() == count ? list : nullptr;
}

bool within(Vec3 v, float limit) { return finite(v) && v.magnitude() <= limit; }

// Null when the element holds another type. The index is not checked, so callers compare the
// array's size first.
template <class T>
const T* element(const protocol::MixedArray& a, std::size_t i) {
    return a[i].get<T>();
}

// Tray slots from `lo` to `hi`, each at most once.
bool slots(const std::vector<std::int32_t>& list, int lo, int hi, std::vector<int>& out) {
    // Caps the work before the pairwise duplicate search: 8 to 14 allows at most seven entries.
    // The search looks in `out`, which must therefore start empty; after a refusal it still holds
    // the entries accepted so far.
    if (list.size() > std::size_t(hi - lo + 1)) return false;
    for (std::int32_t s : list) {
        if (s < lo || s > hi || std::find(out.begin(), out.end(), int(s)) != out.end()) return false;
        out.push_back(int(s));
    }
    return true;
}

bool digits(std::string_view s, std::size_t n) {
    return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "PARTIDA" + id + "-" + 18 digits.
bool firstMatchId(std::string_view s) {
    constexpr std::string_view kPrefix = "PARTIDA";
    // substr shortens its count for a short string instead of throwing, so an id shorter than the
    // prefix simply compares unequal.
    if (s.substr(0, kPrefix.size()) != kPrefix) return false;
    s.remove_prefix(kPrefix.size());
    // The first dash ends the id part, which may hold only letters, digits and underscores. A
    // further dash would land in the part that must be exactly 18 digits and make the whole id
    // invalid.
    std::size_t dash = s.find('-');
    if (dash == std::string_view::npos) return false;
    std::string_view id = s.substr(0, dash);
    if (id.empty() || id.size() > 64) return false;
    for (char c : id) {
        // The cast matters: isalnum is undefined for a negative char, which a byte above 127 can
        // be.
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    }
    return digits(s.substr(dash + 1), 18);
}

}  // namespace

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The x and y limits are symmetric around zero, while z has its own lower and upper bound. Points
// exactly on a limit are accepted.
bool withinReach(Vec3 p) {
    return finite(p) && std::fabs(p.x) <= kReachX && std::fabs(p.y) <= kReachY && p.z >= kReachZMin &&
           p.z <= kReachZMax;
}

std::optional<BallSnapshot> snapshot(const Value& payload) {
    const std::vector<Vec3>* list = vectors(payload, 3 * kBalls);
    if (!list) return std::nullopt;
    BallSnapshot s;
    // Each ball takes three consecutive vectors: position, velocity, spin. Ball 2, for example, is
    // read from entries 6, 7 and 8. One value out of range discards the whole snapshot, so balls
    // from different moments are never mixed.
    for (std::size_t i = 0; i < std::size_t(kBalls); ++i) {
        s.position[i] = (*list)[3 * i];
        s.velocity[i] = (*list)[3 * i + 1];
        s.angularVelocity[i] = (*list)[3 * i + 2];
        if (!withinReach(s.position[i]) || !within(s.velocity[i], kMaxSpeed) ||
            !within(s.angularVelocity[i], kMaxSpin))
            return std::nullopt;
    }
    return s;
}

// Writes the order that snapshot reads, without checking any limits itself.
std::vector<Vec3> snapshotVectors(const BallSnapshot& s) {
    std::vector<Vec3> out;
    out.reserve(3 * kBalls);
    for (std::size_t i = 0; i < std::size_t(kBalls); ++i) {
        out.push_back(s.position[i]);
        out.push_back(s.velocity[i]);
        out.push_back(s.angularVelocity[i]);
    }
    return out;
}

namespace {
// N fixes both the required count and the size of the result, so the copy into the array fills it
// exactly. A single point out of reach refuses the whole list.
template <std::size_t N>
std::optional<std::array<Vec3, N>> reachable(const Value& payload) {
    const std::vector<Vec3>* list = vectors(payload, N);
    if (!list || !std::all_of(list->begin(), list->end(), withinReach)) return std::nullopt;
    std::array<Vec3, N> out;
    std::copy(list->begin(), list->end(), out.begin());
    return out;
}
}  // namespace

std::optional<std::array<Vec3, kBalls>> positions(const Value& payload) { return reachable<kBalls>(payload); }
std::optional<std::array<Vec3, 15>> rack(const Value& payload) { return reachable<15>(payload); }

std::optional<Strike> strike(const Value& payload) {
    const std::vector<Vec3>* list = vectors(payload, 2);
    // The two vectors have different limits: the impulse is bounded by its length, the point by
    // the table's reach.
    if (!list || !within((*list)[0], kMaxImpulse) || !withinReach((*list)[1])) return std::nullopt;
    return Strike{(*list)[0], (*list)[1]};
}

std::optional<Quat> rotation(const Value& payload) {
    const Quat* q = payload.get<Quat>();
    if (!q) return std::nullopt;
    if (!std::isfinite(q->x) || !std::isfinite(q->y) || !std::isfinite(q->z) || !std::isfinite(q->w))
        return std::nullopt;
    float length = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
    // Only a unit quaternion is a rotation. The tolerance lets rounding through, so a length of
    // 1.005 passes while 1.02 or an all-zero quaternion is refused. The value is returned as
    // received, not normalised again.
    if (std::fabs(length - 1.0f) > 0.01f) return std::nullopt;
    return *q;
}

std::optional<Vec3> tablePoint(const Value& payload) {
    const Vec3* v = payload.get<Vec3>();
    if (!v || !withinReach(*v)) return std::nullopt;
    return *v;
}

std::optional<Vec3> spinMarker(const Value& payload) {
    const Vec3* v = payload.get<Vec3>();
    // Each coordinate is limited on its own, so the marker is held to a cube rather than to a
    // circle.
    if (!v || !finite(*v) || std::fabs(v->x) > kMaxSpinMarker || std::fabs(v->y) > kMaxSpinMarker ||
        std::fabs(v->z) > kMaxSpinMarker)
        return std::nullopt;
    return *v;
}

// The payload's type selects the case: a vector is a cue position, a string must equal the
// time-out text exactly. A vector out of reach is refused at once and never taken for a time-out.
std::optional<TurnPassed> turnPassed(const Value& payload) {
    if (const Vec3* v = payload.get<Vec3>()) {
        if (!withinReach(*v)) return std::nullopt;
        return TurnPassed{*v, false};
    }
    const std::string* text = payload.get<std::string>();
    if (text && *text == StaticStrings::runOutOfTime) return TurnPassed{std::nullopt, true};
    return std::nullopt;
}

std::optional<std::string> verdictText(const Value& payload) {
    const std::string* text = payload.get<std::string>();
    if (!text) return std::nullopt;
    // Empty text is a valid verdict without a foul. Any other text must be one that the rules
    // recognise, so arbitrary wording from the other device is not passed on.
    if (!text->empty() && rules::foulOf(*text) == rules::Foul::None) return std::nullopt;
    return *text;
}

// Accepts what verdictText accepts, except the empty text, because this event exists only to
// announce a foul.
std::optional<std::string> foulText(const Value& payload) {
    std::optional<std::string> text = verdictText(payload);
    if (!text || text->empty()) return std::nullopt;
    return text;
}

// Two different answers are nested here: the optional tells whether the payload was valid, the
// bool inside whether the group is stripes. Testing only the optional would treat solids as
// stripes.
std::optional<bool> groupsStripe(const Value& payload) {
    const bool* b = payload.get<bool>();
    if (!b) return std::nullopt;
    return *b;
}

std::optional<int> calledPocket(const Value& payload) {
    const std::int32_t* n = payload.get<std::int32_t>();
    // The wire carries the pocket number minus 1, so 0 to 5 stand for pockets 1 to 6. The returned
    // value is still the wire number.
    if (!n || *n < 0 || *n > 5) return std::nullopt;
    return int(*n);
}

// The integer 1 is required; a bool true does not count.
bool one(const Value& payload) {
    const std::int32_t* n = payload.get<std::int32_t>();
    return n && *n == 1;
}

// A payload of another type and an explicit false give the same answer, so a caller cannot tell a
// refusal from a malformed message.
bool yes(const Value& payload) {
    const bool* b = payload.get<bool>();
    return b && *b;
}

std::optional<FrameState> frameState(const Value& payload) {
    const auto* a = payload.get<protocol::MixedArray>();
    // The size must be settled first, because the element reads below use fixed indexes up to 10.
    if (!a || a->size() != 11) return std::nullopt;
    const auto* solid = element<protocol::TriBool>(*a, 0);
    const bool* types = element<bool>(*a, 1);
    const std::int32_t* solids = element<std::int32_t>(*a, 2);
    const std::int32_t* stripes = element<std::int32_t>(*a, 3);
    const auto* striped = element<std::vector<std::int32_t>>(*a, 4);
    const auto* solidList = element<std::vector<std::int32_t>>(*a, 5);
    const bool* firstPot = element<bool>(*a, 6);
    const float* fill = element<float>(*a, 7);
    const bool* shooter = element<bool>(*a, 8);
    const std::int32_t* count = element<std::int32_t>(*a, 9);
    const bool* shotDone = element<bool>(*a, 10);
    // All eleven types are confirmed before any pointer is dereferenced.
    if (!solid || !types || !solids || !stripes || !striped || !solidList || !firstPot || !fill || !shooter ||
        !count || !shotDone)
        return std::nullopt;
    if (*solids < 0 || *solids > 7 || *stripes < 0 || *stripes > 7) return std::nullopt;
    if (!std::isfinite(*fill) || *fill < 0.0f || *fill > 1.0f) return std::nullopt;
    if (*count < 0 || *count > kMaxSnapshotCount) return std::nullopt;
    FrameState s;
    // Stripes use slots 8 to 14 and solids 0 to 6; slot 7 belongs to neither list. A repeated
    // slot, as in 8, 9, 8, refuses the whole state, and the partly filled `s` is discarded.
    if (!slots(*striped, 8, 14, s.removedStriped) || !slots(*solidList, 0, 6, s.removedSolid))
        return std::nullopt;
    s.senderSolid = solid->value;
    s.playersHaveTypes = *types;
    s.solidPoted = *solids;
    s.stripedPoted = *stripes;
    s.firstBallPot = *firstPot;
    s.clockFill = *fill;
    s.senderIsShooter = *shooter;
    s.snapshotCount = *count;
    s.senderShotDone = *shotDone;
    return s;
}

// The order here must match the indexes in frameState. The slot lists are copied into 32-bit
// vectors because that is the element type the reader asks for.
Value frameStateValue(const FrameState& s) {
    std::vector<std::int32_t> striped(s.removedStriped.begin(), s.removedStriped.end());
    std::vector<std::int32_t> solid(s.removedSolid.begin(), s.removedSolid.end());
    return Value(protocol::MixedArray{Value(protocol::TriBool{s.senderSolid}), Value(s.playersHaveTypes),
                                      Value(std::int32_t(s.solidPoted)), Value(std::int32_t(s.stripedPoted)),
                                      Value(std::move(striped)), Value(std::move(solid)),
                                      Value(s.firstBallPot), Value(s.clockFill), Value(s.senderIsShooter),
                                      Value(std::int32_t(s.snapshotCount)), Value(s.senderShotDone)});
}

std::optional<MatchStart> matchStart(const Value& payload, int cueCount) {
    const auto* a = payload.get<protocol::MixedArray>();
    if (!a || a->size() != 3) return std::nullopt;
    const std::int32_t* cue = element<std::int32_t>(*a, 0);
    const std::int32_t* time = element<std::int32_t>(*a, 1);
    const std::string* room = element<std::string>(*a, 2);
    if (!cue || !time || !room) return std::nullopt;
    // cueCount is an exclusive bound: with 10 cues, index 9 passes and 10 is refused, which leaves
    // the index fit for a table of that many cues.
    if (*cue < 0 || *cue >= cueCount || *time < 0 || *time > kMaxCueTimeSeconds || !validRoomId(*room))
        return std::nullopt;
    return MatchStart{int(*cue), int(*time), *room};
}

// Accepts a first match's id, or the rematch prefix followed by such an id, a dash and 18 more
// digits.
bool validRoomId(std::string_view id) {
    constexpr std::string_view kRematch = "REVANCHA_PARTIDA-";
    if (id.substr(0, kRematch.size()) != kRematch) return firstMatchId(id);
    id.remove_prefix(kRematch.size());
    // The search runs from the end because the inner id contains a dash of its own. Only one
    // rematch suffix fits: with two, the inner part would have more than 18 characters after its
    // first dash and fail.
    std::size_t dash = id.rfind('-');
    if (dash == std::string_view::npos) return false;
    return firstMatchId(id.substr(0, dash)) && digits(id.substr(dash + 1), 18);
}

}  // namespace verdalis::payloads
