// The match-making screen and the session's match set-up on a headless engine, in the real "Menu" scene
// with the session manager of a signed-in player but no room: the reel rolls, slows once the opponent is
// known and stops with the opponent's tile in the centre; an opponent gone (no room) or rejected makes it
// give up; the cancel button and a rejection close only this room's match record; the long-wait notice;
// the stake animation's last values; the other device's pause in the bubble; and the rack and start
// announcements, refused whole when they do not fit.
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/settings.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "match/game_manager.h"
#include "online/control_avatars.h"
#include "online/facebook_manager.h"
#include "online/play_fab_manager.h"
#include "records/game.h"
#include "scenes/scene_catalog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace verdalis {
namespace {

constexpr const char* kRoom = "PARTIDAme-241226101010000001";

class MatchmakingScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        Settings::get().deleteAll();
        auto& g = GameManager::Instance();
        registerGameScenes(engine.scenes());
        engine.scenes().loadScene("LoginSplash");
        engine.scenes().applyPendingLoad();
        engine.runFrames(2);
        session = g.playfabManager.get();
        ASSERT_NE(session, nullptr);
        session->PlayFabId = "me";
        g.nameMy = "Ana";
        g.nameOpponent = "Rival";
        g.avatarOpponent.reset();
        g.RoomId = kRoom;
        g.payoutCoins = 500;
        g.offlineMode = false;
        engine.scenes().loadScene("Menu");
        engine.scenes().applyPendingLoad();
        engine.runFrames(2);
        screen = g.controlAvatars.get();
        ASSERT_NE(screen, nullptr);
    }
    // Opens the screen as a table button does once the stake is covered.
    void search() {
        GameManager::Instance().facebookManager->startRandomGame();
        engine.runFrames(1);
    }
    bool shown() { return screen->shown(); }
    bool active(const char* name) {
        GameObject* go = GameObject::findAny(name);
        return go && go->activeInHierarchy();
    }
    std::string textOf(const char* name) {
        GameObject* go = GameObject::findAny(name);
        Text* t = go ? go->getComponent<Text>() : nullptr;
        return t ? t->text : "<none>";
    }
    void runSeconds(float s) { engine.runFrames(std::uint64_t(s * 60)); }
    bool loggedSince(std::size_t from, const std::string& text) {
        for (const std::string& line : Log::linesFrom(from))
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // Runs frames until the reel has stopped (at most 20 s).
    void untilStopped() {
        for (int i = 0; i < 1200 && !screen->startedGame; ++i) engine.runFrames(1);
        ASSERT_TRUE(screen->startedGame) << "the reel stopped";
    }

    Engine engine;
    PlayFabManager* session = nullptr;
    ControlAvatars* screen = nullptr;
};

TEST_F(MatchmakingScreenTest, TheReelRollsSlowsOnceTheOpponentIsKnownAndStopsWithItsTileInTheCentre) {
    search();
    ASSERT_TRUE(shown());
    ASSERT_EQ(screen->avatars.size(), 10u);
    EXPECT_EQ(textOf("namePlayer"), "Ana");
    EXPECT_TRUE(active("cancelGameButton")) << "the way back shows while searching";
    // Ten tiles, ten different pictures, one reel spacing apart.
    std::set<const Picture*> pictures;
    for (const auto& tile : screen->avatars) pictures.insert(tile->getComponent<Image>()->picture.get());
    EXPECT_EQ(pictures.size(), 10u);
    engine.runFrames(120);
    EXPECT_FLOAT_EQ(screen->speed1, screen->speed) << "no opponent yet: the reel keeps its speed";
    std::vector<float> heights;
    for (const auto& tile : screen->avatars) heights.push_back(verticalOf(*tile));
    std::sort(heights.begin(), heights.end());
    for (std::size_t i = 1; i < heights.size(); ++i)
        EXPECT_NEAR(heights[i] - heights[i - 1], screen->tileWidth, 0.01f) << "the tiles stay evenly spaced";
    EXPECT_GE(heights.front(), -200 - screen->speed);

    std::size_t from = Log::count();
    screen->foundPlayer = true;
    engine.runFrames(1);
    EXPECT_LT(screen->speed1, screen->speed) << "known: the reel slows";
    untilStopped();
    GameObject* opponent = screen->OpponentAvatar.get();
    ASSERT_NE(opponent, nullptr);
    EXPECT_TRUE(opponent->activeSelf());
    EXPECT_EQ(opponent->transform().localPosition().x, 0);
    EXPECT_EQ(opponent->transform().localPosition().y, 0);
    EXPECT_EQ(opponent->getComponent<Image>()->picture, screen->noAvatarSprite)
        << "no picture: the placeholder";
    int shownTiles = 0;
    for (const auto& tile : screen->avatars) shownTiles += tile->activeSelf() ? 1 : 0;
    EXPECT_EQ(shownTiles, 1);
    EXPECT_EQ(textOf("opponentNameText"), "Rival");
    // No room holds two players here: the opponent is gone, the screen says so and closes 5 s later.
    EXPECT_TRUE(loggedSince(from, "player length: 0"));
    EXPECT_TRUE(active("cantPlayNowOppo"));
    EXPECT_FALSE(active("leftcoins"));
    runSeconds(4.8f);
    EXPECT_TRUE(shown());
    runSeconds(0.4f);
    EXPECT_FALSE(shown());
    EXPECT_TRUE(loggedSince(from, "Timeout 1"));
    EXPECT_FALSE(session->imReady) << "a device that gave up is not ready for the next match";
}

// A rejection is acted on when the reel stops, and cancelling closes the match record only when this
// device holds the record of this very room.
TEST_F(MatchmakingScreenTest, ARejectionOrTheCancelButtonClosesOnlyTheRecordOfThisRoom) {
    struct Case {
        const char* what;
        const char* recordRoom;  // nullptr: no record held
        bool byButton;
        bool closed;
    };
    const Case cases[] = {
        {"the creator's own record, rejected", kRoom, false, true},
        {"the creator's own record, cancelled", kRoom, true, true},
        {"an earlier match's record", "PARTIDAme-241226090909000001", false, false},
        {"an earlier match's record, cancelled", "PARTIDAme-241226090909000001", true, false},
        {"no record (the joining device)", nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<Game> record;
        if (c.recordRoom) {
            record = std::make_shared<Game>();
            record->Id_Juego = c.recordRoom;
            record->PlayersCount = 1;
        }
        session->game(record);
        GameManager::Instance().RoomId = kRoom;
        search();
        if (c.byButton) {
            GameObject::findAny("cancelGameButton")->getComponent<Button>()->click();
            engine.runFrames(1);
            EXPECT_FALSE(active("cancelGameButton"));
            runSeconds(2.8f);
            EXPECT_TRUE(shown()) << "the cancel takes 3 s";
            runSeconds(0.4f);
        } else {
            screen->foundPlayer = screen->playerRejected = true;
            untilStopped();
        }
        EXPECT_FALSE(shown());
        EXPECT_FALSE(screen->playerRejected);
        // The record is closed once its write has been answered (here refused at once: there is no
        // server), which a busy machine may take longer to tell than the frames above.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (record && c.closed && record->Estado != GameState::Cerrado &&
               std::chrono::steady_clock::now() < until) {
            engine.runFrames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (record) {
            EXPECT_EQ(record->Estado, c.closed ? GameState::Cerrado : GameState::Creado);
            EXPECT_EQ(record->PlayersCount, c.closed ? 0 : 1);
        }
    }
}

TEST_F(MatchmakingScreenTest, TheLongWaitNoticeComesAfterThirtySecondsOnlyWhileNobodyIsFound) {
    search();
    runSeconds(29.5f);
    EXPECT_FALSE(active("longTimeMessage"));
    runSeconds(1);
    EXPECT_TRUE(active("longTimeMessage"));

    search();  // the reset hides it and counts again
    EXPECT_FALSE(active("longTimeMessage"));
    runSeconds(10);
    session->onMatchSetupEvent(MatchEvent::ResumedMatchmaking, protocol::Value(std::int32_t(1)));
    runSeconds(21);
    EXPECT_FALSE(active("longTimeMessage")) << "the other device's resume cancels the notice";
}

TEST_F(MatchmakingScreenTest, TheStakeAnimationEndsAtNothingOnThePilesAndTwiceTheStakeInThePot) {
    struct Case {
        int stake;
        const char* start;
        const char* pile;
        const char* pot;
    };
    const Case cases[] = {
        {1500, "1.5k", "0.0k", "3k"}, {2000, "2k", "0.0k", "4k"},      {800, "800", "0", "1.6k"},
        {10, "10", "0", "20"},        {2500000, "2.5M", "0.0M", "5M"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stake);
        search();
        GameManager::Instance().payoutCoins = c.stake;
        screen->coinsAnimate();
        EXPECT_EQ(textOf("myPayoutCoins"), c.start);
        EXPECT_EQ(textOf("oppontentPayoutCoins"), c.start);
        EXPECT_EQ(textOf("centerPayoutCoins"), "0");
        std::size_t from = Log::count();
        screen->startRoutine(screen->countDownCoins(c.stake));
        runSeconds(5);
        EXPECT_TRUE(loggedSince(from, "Se ha creado un RaiseEvent, eventCode:199"));
        EXPECT_TRUE(session->imReady || loggedSince(from, "Player Desconectado"));
        EXPECT_EQ(textOf("myPayoutCoins"), c.pile);
        EXPECT_EQ(textOf("oppontentPayoutCoins"), c.pile);
        EXPECT_EQ(textOf("centerPayoutCoins"), c.pot);
        runSeconds(6);
    }
}

TEST_F(MatchmakingScreenTest, TheOtherDevicesPauseShowsInTheBubbleOnlyWhileTheScreenShows) {
    auto pause = [&] {
        session->onMatchSetupEvent(MatchEvent::PausedMatchmaking, protocol::Value(std::int32_t(1)));
    };
    pause();
    engine.runFrames(5);
    EXPECT_FALSE(active("messageBubble"));
    EXPECT_TRUE(screen->opponentActive) << "the screen is not shown: nothing changes";

    search();
    pause();
    engine.runFrames(30);
    EXPECT_TRUE(active("messageBubble"));
    EXPECT_FALSE(screen->opponentActive);
    EXPECT_EQ(textOf("messageBubbleText"), "Esperando tu oponente 45");
    runSeconds(2);
    EXPECT_EQ(textOf("messageBubbleText"), "Esperando tu oponente 44");
    runSeconds(4);
    EXPECT_EQ(textOf("messageBubbleText"), "Esperando tu oponente 42");
    session->onMatchSetupEvent(MatchEvent::ResumedMatchmaking, protocol::Value(std::int32_t(1)));
    runSeconds(1);
    EXPECT_TRUE(screen->opponentActive);
    EXPECT_FALSE(active("messageBubble"));
    // The count's next step (due when the resume came) is its last.
    runSeconds(4);
    std::string after = textOf("messageBubbleText");
    runSeconds(10);
    EXPECT_EQ(textOf("messageBubbleText"), after) << "the count stopped with the resume";
}

TEST_F(MatchmakingScreenTest, ARackOrStartAnnouncementThatDoesNotFitChangesNothing) {
    auto& g = GameManager::Instance();
    g.receivedInitPositions = false;
    g.initPositions.clear();
    session->onMatchSetupEvent(MatchEvent::Rack, protocol::Value(std::vector<Vec3>(16, Vec3{1, 1, 0})));
    EXPECT_FALSE(g.receivedInitPositions) << "sixteen positions for fifteen balls";
    EXPECT_TRUE(g.initPositions.empty());
    session->onMatchSetupEvent(MatchEvent::Rack, protocol::Value(std::int32_t(3)));
    EXPECT_FALSE(g.receivedInitPositions);
    session->onMatchSetupEvent(MatchEvent::Rack, protocol::Value(std::vector<Vec3>(15, Vec3{1, 1, 0})));
    EXPECT_TRUE(g.receivedInitPositions);
    EXPECT_EQ(g.initPositions.size(), 15u);

    session->roomOwner = false;
    session->opponentReady = false;
    using protocol::MixedArray;
    using protocol::Value;
    session->onMatchSetupEvent(
        MatchEvent::MatchStart,
        Value(MixedArray{Value(std::int32_t(2)), Value(std::int32_t(4)), Value("players/x")}));
    EXPECT_FALSE(session->opponentReady);
    EXPECT_EQ(g.RoomId, kRoom);
    const std::string other = "PARTIDArival-241226111111000002";
    session->onMatchSetupEvent(
        MatchEvent::MatchStart,
        Value(MixedArray{Value(std::int32_t(2)), Value(std::int32_t(4)), Value(other)}));
    EXPECT_TRUE(session->opponentReady);
    EXPECT_EQ(g.opponentCueIndex, 2);
    EXPECT_EQ(g.opponentCueTime, 4);
    EXPECT_EQ(g.RoomId, other) << "the joining device learns the room's name";
    EXPECT_EQ(Settings::get().getString("roomId", ""), other);
}

// The opponent's picture address comes from the other device: only http(s) is fetched, a failed fetch
// leaves no picture, and the identification goes on either way (here, alone in no room, to a rejection).
TEST_F(MatchmakingScreenTest, AnOpponentPictureIsFetchedOnlyFromAnHttpAddressAndAFailureLeavesNone) {
    struct Case {
        const char* url;
        const char* logged;
    };
    const Case cases[] = {
        {"file:///etc/passwd", "not an http(s) address"},
        {"javascript:alert(1)", "not an http(s) address"},
        {"gopher://127.0.0.1/", "not an http(s) address"},
        {"http://127.0.0.1:1/picture.png", "ERROR ::> Opponent image:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        GameManager::Instance().avatarOpponent.reset();
        std::size_t from = Log::count();
        session->getOpponentData("Rival", c.url);
        EXPECT_EQ(GameManager::Instance().avatarOponentUrl, c.url);
        for (int i = 0; i < 3000 && !loggedSince(from, "Opponent rejected as playerError"); ++i) {
            engine.runFrames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(loggedSince(from, c.logged));
        EXPECT_TRUE(loggedSince(from, "Opponent rejected as playerError"));
        EXPECT_EQ(GameManager::Instance().avatarOpponent, nullptr);
        EXPECT_EQ(GameManager::Instance().nameOpponent, "playerError");
    }
}

}  // namespace
}  // namespace verdalis
