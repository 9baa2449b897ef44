// The stored records' two JSON encodings and the text forms inside them.

#include "records/actividad.h"
#include "records/club.h"
#include "records/friends.h"
#include "records/game.h"
#include "records/jugador.h"
#include "records/movements_balance.h"
#include "records/verdalis.h"

#include <gtest/gtest.h>

namespace verdalis {
namespace {

using nlohmann::json;

// The expected texts fix key order and spelling as well as defaults. A plain nlohmann::json object
// sorts its keys, so toJson has to return an ordered type for playFabId to come before email. Odd
// spellings such as PlayerOpponnet are part of the stored form.
TEST(RecordsTest, DefaultRecordsWriteEveryFieldInOrder) {
    EXPECT_EQ(
        toJson(Jugador{}).dump(),
        R"({"playFabId":"","email":"","password":"","playerName":"","coins":0,"loggedType":0,"cues":"0",)"
        R"("usedCue":"'0';'0';'0';'0'","club":"","chats":"0","nombres":"","apellidos":"","sexo":"","cedula":"",)"
        R"("celular":"","imageUrl":"","isLive":false})");
    EXPECT_EQ(
        toJson(Game{}).dump(),
        R"({"Id_Juego":"","Estado":0,"PlayerOwner":"","PlayerOpponnet":"Not Found","WinnerPlayer":"","Apuesta":0,)"
        R"("PlayersCount":0,"PayCount":"","created":""})");
    EXPECT_EQ(toJson(Friends{}).dump(), R"({"friendId":"","friendName":"","imageUrl":"","state":0})");
    EXPECT_EQ(toJson(Club{}).dump(),
              R"({"clubId":"","area_operacion":"","nombres":"","comision":0,"saldo":0,"ganancias":0})");
    EXPECT_EQ(toJson(Verdalis{}).dump(), R"({"Sales":0,"Profit":0,"saldo_recargas":0})");
}

TEST(RecordsTest, APlayerRecordNeverCarriesAPassword) {
    Jugador player;
    player.password = "hunter22";
    player.coins = 1500;
    // The key stays in the record with an empty text; the password's content is what gets dropped.
    EXPECT_EQ(toJson(player)["password"], "");
    EXPECT_EQ(toJson(player)["coins"], 1500);
}

TEST(RecordsTest, ReadingKeepsDefaultsForAbsentKeysIgnoresUnknownOnesAndRefusesWrongTypes) {
    auto read =
        jugadorFromJson(json::parse(R"({"playFabId":"p1","coins":250,"extra":{"a":1},"isLive":true})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->playFabId, "p1");
    EXPECT_EQ(read->coins, 250);
    EXPECT_TRUE(read->isLive);
    EXPECT_EQ(read->usedCue, "'0';'0';'0';'0'") << "a record without usedCue keeps the default";
    CueInUse cue = parseUsedCue(read->usedCue);
    EXPECT_EQ(cue.cueIndex, 0);
    EXPECT_EQ(cue.cuePower + cue.cueAim + cue.cueTime, 0);

    // A wrong type refuses the whole record instead of falling back to the default. 3000000000 is
    // an integer but exceeds 2,147,483,647, the largest signed 32-bit value, and 2.5 is a number
    // but no integer.
    const char* malformed[] = {
        R"({"coins":"250"})",  R"({"coins":2.5})",    R"({"coins":3000000000})",
        R"({"playerName":7})", R"({"isLive":"yes"})", R"([1,2])",
        R"("text")",
    };
    for (const char* text : malformed) EXPECT_FALSE(jugadorFromJson(json::parse(text))) << text;

    Jugador full;
    full.playFabId = "abc";
    full.playerName = "Niño";
    full.coins = -5;
    full.cues = "'0';'3'";
    full.isLive = true;
    // Goes through text, not just a json object, so the UTF-8 name is serialized and parsed as
    // well.
    auto back = jugadorFromJson(json::parse(toJson(full).dump()));
    ASSERT_TRUE(back);
    EXPECT_EQ(toJson(*back), toJson(full));
}

TEST(RecordsTest, GameStateAndFriendStateAreStoredAsIntegers) {
    Game game;
    game.Estado = GameState::Cerrado;
    EXPECT_EQ(toJson(game)["Estado"], 2);
    // The accepted range is 0 to 2, with Cerrado as 2; a number outside it or the state's name as
    // text refuses the record.
    for (int estado : {0, 1, 2}) {
        auto read = gameFromJson(json{{"Estado", estado}});
        ASSERT_TRUE(read);
        EXPECT_EQ(static_cast<int>(read->Estado), estado);
    }
    EXPECT_FALSE(gameFromJson(json{{"Estado", 3}}));
    EXPECT_FALSE(gameFromJson(json{{"Estado", "Cerrado"}}));
    Friends entry;
    entry.state = stateReq::acepted;
    EXPECT_EQ(toJson(entry)["state"], 2);
    EXPECT_EQ(friendsFromJson(json{{"state", 1}})->state, stateReq::invited);
    EXPECT_FALSE(clubFromJson(json{{"saldo", "10"}}));
}

TEST(RecordsTest, OwnedItemListsAndTheCueInUse) {
    struct Case {
        const char* list;
        int index;
        bool owned;
    };
    // An owned index stands in single quotes, and entries are separated by semicolons. The
    // unquoted 0 owns nothing, and the match covers the whole entry: '12' does not own 1 or 2.
    const Case cases[] = {
        {"0", 0, false},        {"'0'", 0, true},       {"'0';'12'", 0, true}, {"'0';'12'", 12, true},
        {"'0';'12'", 1, false}, {"'0';'12'", 2, false}, {"'11'", 1, false},    {"", 0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(ownsItem(c.list, c.index), c.owned) << c.list << " / " << c.index;
    EXPECT_EQ(withItem("'0'", 7), "'0';'7'");
    EXPECT_TRUE(ownsItem(withItem("0", 3), 3));

    // The four pieces are index, power, aim and time, in that order.
    CueInUse cue = parseUsedCue("'2';'1';'3';'0'");
    EXPECT_EQ(cue.cueIndex, 2);
    EXPECT_EQ(cue.cuePower, 1);
    EXPECT_EQ(cue.cueAim, 3);
    EXPECT_EQ(cue.cueTime, 0);
    EXPECT_EQ(usedCueText(cue), "'2';'1';'3';'0'");
    EXPECT_EQ(parseUsedCue("'5'").cueIndex, 5) << "missing pieces read 0";
    EXPECT_EQ(parseUsedCue("").cueAim, 0);
}

TEST(RecordsTest, MovementAndActivityDocuments) {
    MovementsBalance movement;
    EXPECT_EQ(
        movement.toDocumentJson(),
        R"({"name":null,"fields":{"descripcion":{},"monto":{},"people_id":{},"tipo":{},"origin_id":{},"created":{}},)"
        R"("createTime":null,"updateTime":null})")
        << "every field is present and empty before it is filled";
    // The first argument, the kind of movement, lands in tipo and the second in descripcion. An
    // empty text is written as an empty stringValue, unlike the bare {} of a field not yet filled,
    // and the integer 150 is written as a JSON string.
    movement.fill("COMPRA", "", 150, "p1", "admin", "2026-12-23 10:00:00");
    EXPECT_EQ(
        movement.toDocumentJson(),
        R"({"name":null,"fields":{"descripcion":{"stringValue":""},"monto":{"integerValue":"150"},)"
        R"("people_id":{"stringValue":"p1"},"tipo":{"stringValue":"COMPRA"},"origin_id":{"stringValue":"admin"},)"
        R"("created":{"stringValue":"2026-12-23 10:00:00"}},"createTime":null,"updateTime":null})");
    Actividad activity;
    activity.fill("Compró un taco", "p1", "2026-12-23 10:00:00");
    EXPECT_EQ(
        activity.toDocumentJson(),
        R"({"name":null,"fields":{"descripcion":{"stringValue":"Compró un taco"},"people_id":{"stringValue":"p1"},)"
        R"("created":{"stringValue":"2026-12-23 10:00:00"}},"createTime":null,"updateTime":null})");
}

TEST(RecordsTest, TickTextIsTheLowThirtyTwoBitsOfTheTicksAndRepeats) {
    // 1970-01-01 00:00:00 UTC is 621,355,968,000,000,000 ticks of 100 ns after 0001-01-01.
    const std::int64_t epochTicks = 621'355'968'000'000'000LL;
    // Masking keeps the low 32 bits, and the cast to std::int32_t makes the upper half of that
    // range negative, which is where a leading minus comes from.
    EXPECT_EQ(
        tickText(0),
        std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(epochTicks & 0xffffffffLL))));
    // 5 × 2^32 ticks is exactly 2,147,483,648 µs: two movements that far apart between the same parties get
    // the same id, so the later write replaces the earlier document.
    const std::int64_t t = 1'798'000'000'123'456LL;
    EXPECT_EQ(MovementsBalance::documentId(tickText(t), "p1", "admin"),
              MovementsBalance::documentId(tickText(t + 2'147'483'648LL), "p1", "admin"));
    // tickText takes microseconds, so one step is ten ticks and changes the low bits.
    EXPECT_NE(tickText(t), tickText(t + 1));
    bool sawNegative = false;
    // The ten samples are 100 s, or 1,000,000,000 ticks, apart and span 9,000,000,000 ticks, more
    // than two turns of 2^32. The negative half of a turn is 2,147,483,648 ticks long, wider than
    // one step, so the samples cannot jump over it.
    for (std::int64_t step = 0; step < 10; ++step)
        sawNegative |= tickText(t + step * 100'000'000LL).front() == '-';
    EXPECT_TRUE(sawNegative) << "about half of all tick texts begin with '-'";
    // Just the length is checked, because the text itself depends on the machine's time zone.
    EXPECT_EQ(localTimeText(0).size(), std::string("yyyy-MM-dd HH:mm:ss").size());
}

}  // namespace
}  // namespace verdalis
