// The plain rules of matchmaking: the room's name, the room ids taken from the other device, the stake
// labels and the stake animation's steps, the open-tables summary and the match-start payloads.
#include "online/matchmaking_rules.h"

#include <gtest/gtest.h>

#include <limits>

namespace verdalis::matchmaking {
namespace {

using protocol::MixedArray;
using protocol::Value;
using protocol::room::RoomListEntry;

TEST(RoomName, PrefixBaseDashAndEighteenDigitsOfLocalTime) {
    LocalTime t{2026, 3, 7, 9, 5, 4, 42};
    EXPECT_EQ(roomName("abc123", t), "PARTIDAabc123-070326090504000042");
    LocalTime late{2031, 12, 31, 23, 59, 59, 999999};
    EXPECT_EQ(roomName("X", late), "PARTIDAX-311231235959999999");
    EXPECT_EQ(recordTime(t), "2026-03-07 09:05:04");
    // What the game makes is what it takes back from the other device.
    EXPECT_TRUE(plausibleRoomName(roomName("u_9-Z", localTimeNow())));
}

TEST(RoomName, OnlyTheGamesOwnFormIsTakenFromAPeer) {
    const char* refused[] = {
        "",
        "PARTIDA",
        "PARTIDA-070326090504000042",      // no base
        "PARTIDAabc070326090504000042",    // no dash before the time
        "PARTIDAabc-07032609050400004",    // 17 digits
        "PARTIDAabc-07032609050400004x",   // a letter in the time
        "PARTIDAa/b-070326090504000042",   // a path separator
        "PARTIDAa.b-070326090504000042",   // a key character the database refuses
        "partidaabc-070326090504000042",   // another prefix
        "PARTIDAab c-070326090504000042",  // a blank
    };
    for (const char* name : refused) EXPECT_FALSE(plausibleRoomName(name)) << name;
    EXPECT_FALSE(plausibleRoomName("PARTIDA" + std::string(200, 'a') + "-070326090504000042"));
    EXPECT_TRUE(plausibleRoomName("PARTIDAabc-070326090504000042"));
}

TEST(StakeLabel, IntegersThenThousandsThenMillions) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"},          {800, "800"},      {999, "999"},     {1000, "1k"},     {1500, "1.5k"},
        {2000, "2k"},      {1234, "1.2k"},    {1250, "1.3k"},   {999000, "999k"}, {1000000, "1M"},
        {2500000, "2.5M"}, {15000000, "15M"}, {100000, "100k"},
    };
    for (const auto& [amount, label] : cases) EXPECT_EQ(stakeLabel(amount), label) << amount;
}

// The animation ends at exactly 0 on each pile and twice the stake in the pot, whatever the stake: a
// stake below 50 or not a multiple of 50 no longer leaves the pot short.
TEST(CoinsSteps, EndAtNothingOnThePilesAndTwiceTheStakeInThePot) {
    struct Case {
        std::int64_t count;
        const char* stake;
        const char* pot;
    };
    const Case cases[] = {
        {1500, "0.0k", "3k"},
        {800, "0", "1.6k"},
        {500, "0", "1k"},
        {100, "0", "200"},
        {10, "0", "20"},
        {49, "0", "98"},
        {1, "0", "2"},
        {1234, "0.0k", "2.5k"},
        {2500000, "0.0M", "5M"},
        {100000, "0.0k", "200k"},
        {510000, "0.0k", "1.0M"},
        {0, "0", "0"},
    };
    for (const Case& c : cases) {
        CoinsStep last = coinsStep(c.count, kCoinsSteps);
        EXPECT_EQ(last.stake, 0) << c.count;
        EXPECT_EQ(last.pot, 2 * c.count) << c.count;
        EXPECT_EQ(last.stakeText, c.stake) << c.count;
        EXPECT_EQ(last.potText, c.pot) << c.count;
    }
}

TEST(CoinsSteps, MoveSteadilyAndShowOneDecimalOnTheWay) {
    std::int64_t previousStake = 1500, previousPot = 0;
    for (int i = 1; i <= kCoinsSteps; ++i) {
        CoinsStep step = coinsStep(1500, i);
        EXPECT_LE(step.stake, previousStake);
        EXPECT_GE(step.pot, previousPot);
        EXPECT_EQ(step.pot + 2 * step.stake, 3000) << "the coins only move from the piles to the pot";
        previousStake = step.stake;
        previousPot = step.pot;
    }
    EXPECT_EQ(coinsStep(1500, 1).stakeText, "1.5k");  // 1470
    EXPECT_EQ(coinsStep(1500, 1).potText, "0.1k");    // 60
    EXPECT_EQ(coinsStep(1500, 25).potText, "1.5k");
    EXPECT_EQ(coinsStep(800, 25).potText, "800");
    EXPECT_EQ(coinsStep(800, 40).potText, "1.3k");  // 1280 passes a thousand
    // A small stake still moves: 10 coins are 20 in the pot by the end, some on the way.
    EXPECT_GT(coinsStep(10, 30).pot, 0);
}

RoomListEntry room(const std::string& name, std::int32_t table, bool available = true, int players = 1) {
    RoomListEntry entry;
    entry.name = name;
    entry.properties = {{"tbl", Value(table)}, {"isAvailable", Value(available)}};
    entry.playerCount = std::uint8_t(players);
    entry.maxPlayers = 2;
    return entry;
}

TEST(OpenTablesSummary, CountsTheCurrentListLevelByLevel) {
    EXPECT_EQ(openTablesSummary({}), kNoOpenTables);
    EXPECT_EQ(openTablesSummary({room("a", 2)}), "Jugadores disponibles en: \n (Nivel 3) ");
    EXPECT_EQ(openTablesSummary({room("b", 5), room("a", 0), room("c", 5)}),
              "Jugadores disponibles en: \n (Nivel 1)  (Nivel 6) ");
    // The same room seen again (the lobby lists everything at each join) leaves its level open.
    EXPECT_EQ(openTablesSummary({room("a", 2), room("a", 2)}), "Jugadores disponibles en: \n (Nivel 3) ");
    // One room of a level filling up leaves the level open while another of it still waits.
    EXPECT_EQ(openTablesSummary({room("a", 2, false, 2), room("b", 2)}),
              "Jugadores disponibles en: \n (Nivel 3) ");
    RoomListEntry removed = room("a", 2);
    removed.removed = true;
    RoomListEntry closed = room("b", 4);
    closed.open = false;
    RoomListEntry noTable = room("c", 1);
    noTable.properties.erase("tbl");
    EXPECT_EQ(openTablesSummary({removed, closed, noTable, room("d", 3, true, 2)}), kNoOpenTables);
}

TEST(RackPayload, AtMostFifteenFinitePositionsOrNothing) {
    std::vector<Vec3> fifteen(15, Vec3{1, 2, 3});
    ASSERT_TRUE(rackPositions(Value(fifteen)));
    EXPECT_EQ(rackPositions(Value(fifteen))->size(), 15u);
    EXPECT_TRUE(rackPositions(Value(std::vector<Vec3>{}))->empty());
    EXPECT_FALSE(rackPositions(Value(std::vector<Vec3>(16, Vec3{}))));
    auto withNaN = fifteen;
    withNaN[7].y = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(rackPositions(Value(withNaN)));
    auto withInfinity = fifteen;
    withInfinity[14].x = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(rackPositions(Value(withInfinity)));
    EXPECT_FALSE(rackPositions(Value(std::int32_t(1))));
    EXPECT_FALSE(rackPositions(Value()));
}

TEST(MatchStartPayload, ThreeValuesOfTheirTypesAndAPlausibleRoom) {
    const std::string id = "PARTIDAabc-070326090504000042";
    auto start = matchStart(Value(MixedArray{Value(std::int32_t(3)), Value(std::int32_t(5)), Value(id)}));
    ASSERT_TRUE(start);
    EXPECT_EQ(start->cueIndex, 3);
    EXPECT_EQ(start->cueTime, 5);
    EXPECT_EQ(start->roomId, id);
    const Value refused[] = {
        Value(MixedArray{Value(std::int32_t(3)), Value(std::int32_t(5))}),
        Value(MixedArray{Value(std::int32_t(3)), Value(std::int32_t(5)), Value(id), Value(true)}),
        Value(MixedArray{Value(3.0f), Value(std::int32_t(5)), Value(id)}),
        Value(MixedArray{Value(std::int32_t(3)), Value(std::int32_t(5)), Value("players/victim")}),
        Value(MixedArray{Value(std::int32_t(-1)), Value(std::int32_t(5)), Value(id)}),
        Value(MixedArray{Value(std::int32_t(3)), Value(std::int32_t(100000)), Value(id)}),
        Value(id),
        Value(),
    };
    for (const Value& payload : refused) EXPECT_FALSE(matchStart(payload)) << protocol::describe(payload);
}

}  // namespace
}  // namespace verdalis::matchmaking
