// The result scene's rules and its answers to the other device, on a headless engine: the rematch ids it
// makes and the ones it accepts from the other device, the quick-chat phrases of the owned packs, a rematch
// asked without the coins for it, and the events of the other player leaving and chatting.
#include <gtest/gtest.h>

#include "engine/game_object.h"
#include "engine/ui/text.h"
#include "engine_fixture.h"
#include "match/game_manager.h"
#include "match/static_strings.h"
#include "online/winner_controller_script.h"
#include "scenes/winner_scene.h"

namespace verdalis {
namespace {

const std::string kRoom = "PARTIDAabc123-241226120000000000";
const std::string kTime = "251226130000123456";

TEST(ResultRules, RematchIdsStayOneLevelDeepAndOnlyOurFormIsAccepted) {
    EXPECT_EQ(result::rematchGameId(kRoom, kTime), "REVANCHA_PARTIDA-" + kRoom + "-" + kTime);
    const std::string first = result::rematchGameId(kRoom, kTime);
    EXPECT_EQ(result::rematchGameId(first, "251226140000000000"),
              "REVANCHA_PARTIDA-" + kRoom + "-251226140000000000");
    EXPECT_EQ(result::firstRoomOf(first), kRoom);

    struct Case {
        std::string id;
        bool accepted;
    };
    for (const Case& c : {Case{first, true}, Case{result::rematchGameId(first, "251226140000000000"), true},
                          Case{"REVANCHA_PARTIDA-PARTIDAother-241226120000000000-" + kTime, false},
                          Case{"REVANCHA_PARTIDA-PARTIDAabc/../x-241226120000000000-" + kTime, false},
                          Case{"REVANCHA_PARTIDA-" + kRoom + "-1234", false}, Case{kRoom, false},
                          Case{"", false}, Case{first + "-" + kTime, false}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(result::acceptableRematchId(c.id, kRoom), c.accepted);
        EXPECT_EQ(result::acceptableRematchId(c.id, first), c.accepted) << "asked again from a rematch";
    }
}

TEST(ResultRules, QuickChatOffersTheFreePhrasesThenEachOwnedPack) {
    struct Case {
        std::string owned;
        std::size_t count;
        std::string last;
    };
    for (const Case& c : {Case{"", 15, "Hola!"}, Case{"'0'", 25, "¡Bien, bien!"}, Case{"'11'", 25, ":v"},
                          Case{"'1';'11'", 35, ":v"}, Case{"0", 15, "Hola!"}}) {
        SCOPED_TRACE(c.owned);
        auto phrases = result::quickChatPhrases(c.owned);
        EXPECT_EQ(phrases.size(), c.count);
        EXPECT_EQ(phrases.back(), c.last);
    }
}

class WinnerSceneTest : public testing::EngineTest {};

TEST_F(WinnerSceneTest, TheLoserWithoutCoinsIsToldSoAndThePeersEventsShow) {
    auto& g = GameManager::Instance();
    g.offlineMode = false;
    g.iWon = false;
    g.payoutCoins = 1000;
    g.coinsCount = 400;
    g.RoomId = kRoom;
    WinnerLayout w = buildWinnerScene();
    engine->runFrames(2);
    WinnerControllerScript& c = *w.controller;
    EXPECT_FALSE(c.rematchButton->activeSelf()) << "the balance does not cover the stake";
    EXPECT_TRUE(c.cancelButton->activeSelf());

    // Nobody asked and the coins do not cover it: a notice, never a match opened alone.
    c.sendRematchRequest();
    engine->runFrames(2);
    EXPECT_TRUE(c.notice->gameObject().activeSelf());
    EXPECT_EQ(c.notice->text, "No hay monedas!");
    EXPECT_FALSE(c.sentRematch);
    EXPECT_EQ(g.RoomId, kRoom);

    // A rematch id of another form is refused; nothing of it is kept.
    c.onMatchEvent(MatchEvent::Rematch, protocol::Value("REVANCHA_PARTIDA-PARTIDAx/y-1-2"));
    c.onMatchEvent(MatchEvent::Rematch, protocol::Value(std::int32_t{7}));
    engine->runFrames(2);
    EXPECT_EQ(g.RoomId, kRoom);

    auto bubbleText = [](const Ref<GameObject>& bubble) {
        return bubble->transform().child(0)->gameObject().getComponent<Text>()->text;
    };
    c.onMatchEvent(MatchEvent::ChatPhrase, protocol::Value("Buena partida"));
    EXPECT_TRUE(c.oppoMessageBubble->activeSelf());
    EXPECT_EQ(bubbleText(c.oppoMessageBubble), "Buena partida");
    engine->runFrames(60 * 7);
    EXPECT_TRUE(c.oppoMessageBubble->activeSelf()) << "on the result scene the phrase stays";

    g.coinsCount = 5000;
    c.rematchButton->setActive(true);
    c.onMatchEvent(MatchEvent::LeftResultScene, protocol::Value(std::int32_t{1}));
    EXPECT_FALSE(c.rematchButton->activeSelf());
    EXPECT_EQ(bubbleText(c.oppoMessageBubble), StaticStrings::cantPlayRightNow);
    EXPECT_EQ(g.payoutCoins, 0);
}

// The loser goes back to the menu while the winner's payment is still under way: once paid, the winner is
// offered no rematch with a player who has left.
TEST_F(WinnerSceneTest, TheOpponentLeavingBeforeTheWinnerIsPaidLeavesNoRematchToOffer) {
    auto& g = GameManager::Instance();
    g.offlineMode = false;
    g.iWon = true;
    g.payoutCoins = 1000;
    g.coinsCount = 5000;
    g.RoomId = kRoom;
    g.terminoRegistroMovimiento = true;  // the closing movements are still being logged
    WinnerLayout w = buildWinnerScene();
    engine->runFrames(2);
    WinnerControllerScript& c = *w.controller;
    EXPECT_FALSE(c.rematchButton->activeSelf());

    c.onMatchEvent(MatchEvent::LeftResultScene, protocol::Value(std::int32_t{1}));
    g.terminoRegistroMovimiento = false;
    engine->runFrames(30);
    EXPECT_TRUE(c.cancelButton->activeSelf()) << "the payment went through";
    EXPECT_FALSE(c.rematchButton->activeSelf());
}

}  // namespace
}  // namespace verdalis
