// The challenge messages as another device may send them: what is taken and what is dropped unchanged.

#include "online/invitation_rules.h"

#include "protocol/catalogue.h"

#include <gtest/gtest.h>

using namespace verdalis;
using invitation::Kind;

namespace {

const std::string kAna = "a1";   // the challenger
const std::string kBeto = "b2";  // the invited friend
// The room id is PARTIDA, the invited friend's id, the challenger's id, a dash and eighteen
// digits. The middle part, b2 followed by a1, is the pair's base, which an invitation carries
// alone as b2a1.
const std::string kRoom = "PARTIDAb2a1-241226101530123456";

}  // namespace

TEST(InvitationRules, TheMessagesAreBuiltInTheirFieldOrder) {
    const catalogue::Table table = catalogue::tables().at(1);
    // The receiver's id is passed before the sender's, and the base joins them in that order, so
    // swapping the two arguments would give a1b2, which the reader drops.
    EXPECT_EQ(invitation::sendText(kBeto, kAna, "Ana", table.stake, table.number),
              "INVITE_SEND;b2a1;Ana;" + std::to_string(table.stake) + ";" + std::to_string(table.number));
    // A ';' in a player's name is written as ',', since it would otherwise split the name in two
    // and the message would be dropped for having one field too many.
    EXPECT_EQ(invitation::replyText(Kind::Accept, kRoom, "Be;to"), "INVITE_ACCEPT;" + kRoom + ";Be,to");
    EXPECT_EQ(invitation::replyText(Kind::Stop, kRoom, "Ana"), "INVITE_STOP;" + kRoom + ";Ana");
}

TEST(InvitationRules, WellFormedMessagesAreReadAtTheirReceiver) {
    const catalogue::Table table = catalogue::tables().back();
    auto send =
        invitation::read(invitation::sendText(kBeto, kAna, "Ana", table.stake, table.number), kAna, kBeto);
    // The reads below dereference the result, so an empty one has to end the test here.
    ASSERT_TRUE(send);
    EXPECT_EQ(send->kind, Kind::Send);
    EXPECT_EQ(send->room, "b2a1");
    EXPECT_EQ(send->name, "Ana");
    EXPECT_EQ(send->stake, table.stake);
    EXPECT_EQ(send->table, table.number);

    struct Case {
        Kind kind;
        std::string room;
        std::string sender, receiver;
    };
    // Accept and Reject travel from the invited friend to the challenger, Start and Stop the other
    // way, yet the base stays b2a1 in both directions. Reject names only the base; the other three
    // name the full room.
    for (const Case& c : std::vector<Case>{{Kind::Accept, kRoom, kBeto, kAna},
                                           {Kind::Reject, "b2a1", kBeto, kAna},
                                           {Kind::Start, kRoom, kAna, kBeto},
                                           {Kind::Stop, kRoom, kAna, kBeto}}) {
        auto m = invitation::read(invitation::replyText(c.kind, c.room, "X"), c.sender, c.receiver);
        ASSERT_TRUE(m) << invitation::kindText(c.kind);
        EXPECT_EQ(m->kind, c.kind);
        EXPECT_EQ(m->room, c.room);
        EXPECT_EQ(m->name, "X");
    }
}

TEST(InvitationRules, MalformedOrForeignMessagesAreDropped) {
    const catalogue::Table table = catalogue::tables().at(0);
    const std::string stake = std::to_string(table.stake);
    const std::string number = std::to_string(table.number);
    const std::string otherStake = std::to_string(table.stake + 1);
    struct Case {
        const char* why;
        std::string text;
        // Rows that name no players are read as sent by Ana to Beto, the direction of a send, a
        // start or a stop. The accept and reject rows swap the two, so that their direction is
        // right and only the fault they name can drop them.
        std::string sender = kAna;
        std::string receiver = kBeto;
    };
    // The row with the kind not first still has five fields, as a proper send does, so a count of
    // fields alone would let it through. The stake past 64 bits has twenty digits, while the
    // largest signed 64-bit value has nineteen.
    const std::vector<Case> cases = {
        {"from oneself", "INVITE_SEND;b2a1;Ana;" + stake + ";" + number, kBeto, kBeto},
        {"no known kind", "HELLO;b2a1;Ana;" + stake + ";" + number},
        {"an empty text", ""},
        {"the kind not first", "x;INVITE_SEND;b2a1;Ana;" + stake},
        {"a field missing", "INVITE_SEND;b2a1;Ana;" + stake},
        {"an extra ';' in the name", "INVITE_SEND;b2a1;An;a;" + stake + ";" + number},
        {"a stake that is not the table's", "INVITE_SEND;b2a1;Ana;" + otherStake + ";" + number},
        {"a negative stake", "INVITE_SEND;b2a1;Ana;-" + stake + ";" + number},
        {"a table not on the list", "INVITE_SEND;b2a1;Ana;" + stake + ";99"},
        {"a stake that is not a number", "INVITE_SEND;b2a1;Ana;5e2;" + number},
        {"a stake past 64 bits", "INVITE_SEND;b2a1;Ana;99999999999999999999;" + number},
        {"another pair's base", "INVITE_SEND;c3a1;Ana;" + stake + ";" + number},
        {"the pair the wrong way round", "INVITE_SEND;a1b2;Ana;" + stake + ";" + number},
        {"an accept naming a room of another form", "INVITE_ACCEPT;../players/b2;Beto", kBeto, kAna},
        {"an accept naming another pair's room", "INVITE_ACCEPT;PARTIDAc3a1-241226101530123456;Beto", kBeto,
         kAna},
        {"an accept with a short time", "INVITE_ACCEPT;PARTIDAb2a1-2412;Beto", kBeto, kAna},
        {"an accept with one field more", "INVITE_ACCEPT;" + kRoom + ";Beto;x", kBeto, kAna},
        {"a refusal of another invitation", "INVITE_REJECT;c3a1;Beto", kBeto, kAna},
        {"a start for a room with a slash", "INVITE_START;PARTIDAb2a1/x-241226101530123456;Ana"},
        {"a stop without a room", "INVITE_STOP;;Ana"},
    };
    // A row that is wrongly accepted does not stop the loop, so one run reports every such row
    // with its reason and text.
    for (const Case& c : cases)
        EXPECT_FALSE(invitation::read(c.text, c.sender, c.receiver)) << c.why << ": " << c.text;
}

TEST(InvitationRules, AStatusIsAppendedOnceThenReplaced) {
    std::vector<std::vector<std::string>> statuses;
    invitation::recordStatus(statuses, "b2", 2);
    invitation::recordStatus(statuses, "c3", 0);
    // The second status for b2 overwrites the 2 in its own row, which keeps its place ahead of c3.
    // Statuses are stored as text, hence "0" below.
    invitation::recordStatus(statuses, "b2", 0);
    EXPECT_EQ(statuses, (std::vector<std::vector<std::string>>{{"b2", "0"}, {"c3", "0"}}));
}

TEST(InvitationRules, TheChatComesBackWithAPauseUnlessClosedOrTakenOver) {
    using std::chrono::milliseconds;
    // An empty result means no reconnection, whatever the number of the try; for other causes the
    // result holds the pause.
    EXPECT_FALSE(invitation::chatReconnectDelay("DisconnectByClientLogic", 1));
    EXPECT_FALSE(invitation::chatReconnectDelay("Replaced", 1));
    // The pauses fit a doubling from one second: try 1 waits 1000 ms and try 3 waits 1000 x 2 x 2
    // = 4000 ms. By try 40 the doubling would be far past the limit, so the pause stays at 30000
    // ms.
    EXPECT_EQ(invitation::chatReconnectDelay("ClientTimeout", 1), milliseconds(1000));
    EXPECT_EQ(invitation::chatReconnectDelay("ServerTimeout", 3), milliseconds(4000));
    EXPECT_EQ(invitation::chatReconnectDelay("ExceptionOnConnect", 40), milliseconds(30000));
}
