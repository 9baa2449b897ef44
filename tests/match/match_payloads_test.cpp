// The other device's payloads are taken only when every part of them is what its event carries: the right
// type and count, finite floats, positions the table can hold, values in range, room ids of the game's form.
#include "match/match_payloads.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace verdalis::payloads {
namespace {

using protocol::MixedArray;
using protocol::TriBool;
using protocol::Value;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<Vec3> restingSnapshot() {
    std::vector<Vec3> v;
    for (int i = 0; i < 16; ++i) {
        v.push_back({-4.0f + 0.5f * float(i), -0.69f, -0.24f});
        v.push_back({});
        v.push_back({});
    }
    return v;
}

std::vector<Vec3> with(std::vector<Vec3> v, std::size_t i, Vec3 x) {
    v[i] = x;
    return v;
}

MixedArray frame() {
    return MixedArray{Value(TriBool{true}),
                      Value(true),
                      Value(std::int32_t(3)),
                      Value(std::int32_t(2)),
                      Value(std::vector<std::int32_t>{9, 12}),
                      Value(std::vector<std::int32_t>{0, 4, 5}),
                      Value(true),
                      Value(0.5f),
                      Value(false),
                      Value(std::int32_t(7)),
                      Value(true)};
}

MixedArray frameWith(std::size_t i, Value v) {
    MixedArray a = frame();
    a[i] = std::move(v);
    return a;
}

const std::string kRoom = "PARTIDAabc_12-241226101530123456";

MixedArray start(Value cue, Value time, Value room) {
    return MixedArray{std::move(cue), std::move(time), std::move(room)};
}

struct Case {
    const char* what;
    std::function<bool()> accepted;
    bool expected;
};

TEST(MatchPayloads, EachEventTakesOnlyItsWholeShape) {
    const Case cases[] = {
        // Snapshots (5, 6): 48 vectors, finite, within reach, speeds bounded.
        {"resting snapshot", [] { return snapshot(Value(restingSnapshot())).has_value(); }, true},
        {"47 vectors", [] { return snapshot(Value(std::vector<Vec3>(47))).has_value(); }, false},
        {"49 vectors", [] { return snapshot(Value(std::vector<Vec3>(49))).has_value(); }, false},
        {"a NaN position",
         [] {
             return snapshot(Value(with(restingSnapshot(), 9, {kNaN, 0, 0}))).has_value();
         },
         false},
        {"an infinite spin",
         [] {
             return snapshot(Value(with(restingSnapshot(), 11, {0, 0, kInf}))).has_value();
         },
         false},
        {"a ball far off the table",
         [] {
             return snapshot(Value(with(restingSnapshot(), 3, {500, 0, -0.24f}))).has_value();
         },
         false},
        {"a ball in the return tray",
         [] {
             return snapshot(Value(with(restingSnapshot(), 3, {5.61f, 1.317f, 5.45f}))).has_value();
         },
         true},
        {"a ball too fast",
         [] {
             return snapshot(Value(with(restingSnapshot(), 4, {1000, 0, 0}))).has_value();
         },
         false},
        {"snapshot as an int", [] { return snapshot(Value(std::int32_t(5))).has_value(); }, false},
        // Positions (1) and rack (198).
        {"16 positions", [] { return positions(Value(std::vector<Vec3>(16))).has_value(); }, true},
        {"15 positions for 16", [] { return positions(Value(std::vector<Vec3>(15))).has_value(); }, false},
        {"15 rack positions", [] { return rack(Value(std::vector<Vec3>(15))).has_value(); }, true},
        {"16 rack positions", [] { return rack(Value(std::vector<Vec3>(16))).has_value(); }, false},
        {"a rack position NaN",
         [] {
             return rack(Value(with(std::vector<Vec3>(15), 14, {0, kNaN, 0}))).has_value();
         },
         false},
        // Strike (0).
        {"strike",
         [] {
             return strike(Value(std::vector<Vec3>{{1.5f, 0, 0}, {-2.9f, -0.69f, -0.24f}})).has_value();
         },
         true},
        {"strike of one vector",
         [] {
             return strike(Value(std::vector<Vec3>{{1, 0, 0}})).has_value();
         },
         false},
        {"strike too hard",
         [] {
             return strike(Value(std::vector<Vec3>{{50, 0, 0}, {0, 0, 0}})).has_value();
         },
         false},
        // Cue rotation (7), positions (8, 12, 15), spin marker (11).
        {"unit quaternion", [] { return rotation(Value(Quat::euler(0, 0, 30))).has_value(); }, true},
        {"zero quaternion", [] { return rotation(Value(Quat(0, 0, 0, 0))).has_value(); }, false},
        {"NaN quaternion", [] { return rotation(Value(Quat(kNaN, 0, 0, 1))).has_value(); }, false},
        {"rotation as a vector",
         [] {
             return rotation(Value(Vec3{0, 0, 1})).has_value();
         },
         false},
        {"cue on the table",
         [] {
             return tablePoint(Value(Vec3{1, 2, -0.5f})).has_value();
         },
         true},
        {"cue beyond reach",
         [] {
             return tablePoint(Value(Vec3{0, 1e6f, 0})).has_value();
         },
         false},
        {"cue as a string", [] { return tablePoint(Value("1,2,3")).has_value(); }, false},
        {"spin marker",
         [] {
             return spinMarker(Value(Vec3{0.3f, -0.2f, 0})).has_value();
         },
         true},
        {"spin marker off the selector",
         [] {
             return spinMarker(Value(Vec3{40, 0, 0})).has_value();
         },
         false},
        // Turn passing (9): a position, or exactly the time-out text.
        {"9 with the cue",
         [] {
             return turnPassed(Value(Vec3{0, 0, -0.5f})).has_value();
         },
         true},
        {"9 with the time-out", [] { return turnPassed(Value("se acabó el tiempo")).has_value(); }, true},
        {"9 with another text", [] { return turnPassed(Value("hola")).has_value(); }, false},
        {"9 with an int", [] { return turnPassed(Value(std::int32_t(9))).has_value(); }, false},
        {"9 with a NaN cue",
         [] {
             return turnPassed(Value(Vec3{kNaN, 0, 0})).has_value();
         },
         false},
        {"9 empty", [] { return turnPassed(Value()).has_value(); }, false},
        // Foul (13) and verdict (18) texts.
        {"13 a foul", [] { return foulText(Value("Metió la bola Blanca")).has_value(); }, true},
        {"13 empty text", [] { return foulText(Value("")).has_value(); }, false},
        {"13 any text", [] { return foulText(Value("Has perdido")).has_value(); }, false},
        {"18 no foul", [] { return verdictText(Value("")).has_value(); }, true},
        {"18 a foul", [] { return verdictText(Value("Golpe invalido")).has_value(); }, true},
        {"18 any text", [] { return verdictText(Value("x")).has_value(); }, false},
        // Groups (21), called pocket (22), the int 1 and true.
        {"21 stripe", [] { return groupsStripe(Value(true)).has_value(); }, true},
        {"21 as int", [] { return groupsStripe(Value(std::int32_t(1))).has_value(); }, false},
        {"22 first pocket", [] { return calledPocket(Value(std::int32_t(0))).has_value(); }, true},
        {"22 last pocket", [] { return calledPocket(Value(std::int32_t(5))).has_value(); }, true},
        {"22 = 6", [] { return calledPocket(Value(std::int32_t(6))).has_value(); }, false},
        {"22 = -1", [] { return calledPocket(Value(std::int32_t(-1))).has_value(); }, false},
        {"22 as float", [] { return calledPocket(Value(2.0f)).has_value(); }, false},
        {"int 1", [] { return one(Value(std::int32_t(1))); }, true},
        {"int 2 for 1", [] { return one(Value(std::int32_t(2))); }, false},
        {"true for 1", [] { return one(Value(true)); }, false},
        {"3 true", [] { return yes(Value(true)); }, true},
        {"3 false", [] { return yes(Value(false)); }, false},
        // Frame state (24): 11 entries of their types and ranges.
        {"frame state", [] { return frameState(Value(frame())).has_value(); }, true},
        {"frame state, groups open",
         [] { return frameState(Value(frameWith(0, Value(TriBool{})))).has_value(); }, true},
        {"frame state of 10",
         [] {
             MixedArray a = frame();
             a.pop_back();
             return frameState(Value(a)).has_value();
         },
         false},
        {"frame state with a bool for the solid count",
         [] { return frameState(Value(frameWith(2, Value(true)))).has_value(); }, false},
        {"frame state, 8 solids",
         [] { return frameState(Value(frameWith(2, Value(std::int32_t(8))))).has_value(); }, false},
        {"frame state, a striped slot among the solids",
         [] { return frameState(Value(frameWith(5, Value(std::vector<std::int32_t>{9})))).has_value(); },
         false},
        {"frame state, a slot twice",
         [] {
             return frameState(Value(frameWith(4, Value(std::vector<std::int32_t>{9, 9})))).has_value();
         },
         false},
        {"frame state, the 8's slot",
         [] { return frameState(Value(frameWith(4, Value(std::vector<std::int32_t>{7})))).has_value(); },
         false},
        {"frame state, clock NaN", [] { return frameState(Value(frameWith(7, Value(kNaN)))).has_value(); },
         false},
        {"frame state, clock over full",
         [] { return frameState(Value(frameWith(7, Value(1.5f)))).has_value(); }, false},
        {"frame state, negative count",
         [] { return frameState(Value(frameWith(9, Value(std::int32_t(-1))))).has_value(); }, false},
        {"frame state as a vector list", [] { return frameState(Value(std::vector<Vec3>(11))).has_value(); },
         false},
        // Match start (199): cue within the list, time bonus in range, a room id of the game's form.
        {"199",
         [] { return matchStart(Value(start(std::int32_t(2), std::int32_t(5), kRoom)), 6).has_value(); },
         true},
        {"199 cue past the list",
         [] { return matchStart(Value(start(std::int32_t(6), std::int32_t(5), kRoom)), 6).has_value(); },
         false},
        {"199 negative time",
         [] { return matchStart(Value(start(std::int32_t(0), std::int32_t(-5), kRoom)), 6).has_value(); },
         false},
        {"199 time too long",
         [] { return matchStart(Value(start(std::int32_t(0), std::int32_t(3600), kRoom)), 6).has_value(); },
         false},
        {"199 a path for the room",
         [] {
             return matchStart(
                        Value(start(std::int32_t(0), std::int32_t(0), "PARTIDA/../x-241226101530123456")), 6)
                 .has_value();
         },
         false},
        {"199 of two",
         [] {
             return matchStart(Value(MixedArray{Value(std::int32_t(0)), Value(std::int32_t(0))}), 6)
                 .has_value();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.accepted(), c.expected);
    }
}

TEST(MatchPayloads, RoomIdsAreTheFormsTheGameMakes) {
    const std::pair<const char*, bool> ids[] = {
        {"PARTIDAabc_12-241226101530123456", true},
        {"REVANCHA_PARTIDA-PARTIDAabc_12-241226101530123456-251226101530123456", true},
        {"PARTIDA-241226101530123456", false},                      // no id
        {"PARTIDAabc-24122610153012345", false},                    // 17 digits
        {"PARTIDAabc-2412261015301234567", false},                  // 19 digits
        {"PARTIDAa b-241226101530123456", false},                   // a blank in the id
        {"PARTIDAa/b-241226101530123456", false},                   // a path separator
        {"partidaabc-241226101530123456", false},                   // the prefix is exact
        {"REVANCHA_PARTIDA-PARTIDAabc-241226101530123456", false},  // no time of its own
        {"REVANCHA_PARTIDA-REVANCHA_PARTIDA-PARTIDAa-241226101530123456-241226101530123456-"
         "241226101530123456",
         false},  // no chain
        {"", false},
    };
    for (auto [id, valid] : ids) {
        SCOPED_TRACE(id);
        EXPECT_EQ(validRoomId(id), valid);
    }
}

TEST(MatchPayloads, DecodedValuesAreTheSentOnesBitForBit) {
    std::vector<Vec3> sent = restingSnapshot();
    sent[1] = {0.1f, -0.2f, 0};
    sent[47] = {0, 0, 3.0000002f};
    auto s = snapshot(Value(sent));
    ASSERT_TRUE(s);
    EXPECT_EQ(Value(snapshotVectors(*s)), Value(sent));

    auto f = frameState(Value(frame()));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->senderSolid, std::optional<bool>(true));
    EXPECT_EQ(f->removedStriped, (std::vector<int>{9, 12}));
    EXPECT_EQ(f->removedSolid, (std::vector<int>{0, 4, 5}));
    EXPECT_EQ(f->snapshotCount, 7);
    EXPECT_EQ(frameStateValue(*f), Value(frame()));
}

}  // namespace
}  // namespace verdalis::payloads
