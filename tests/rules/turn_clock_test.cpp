#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/time.h"
#include "tests/table/match_scene_fixture.h"

namespace verdalis {
namespace {

// What the bubble did and when: "text" when it came up showing text, "-" when it went down.
struct BubbleEvent {
    std::string what;
    double at;  // seconds after the watch began
};

class TurnClockTest : public testing::MatchSceneTest {
public:
    GameControllerScript& hud() { return *gm().gameControllerScript.get(); }
    PlainAnimator& bubbleAnimator() {
        return *GameObject::findAny("MessageBubble")->getComponent<PlainAnimator>();
    }
    // Runs `seconds` of frames, doing each action once its time has come, and returns what the bubble did.
    std::vector<BubbleEvent> watchBubble(double seconds,
                                         std::vector<std::pair<double, std::function<void()>>> actions = {}) {
        std::vector<BubbleEvent> events;
        double from = Time::time();
        std::size_t seen = bubbleAnimator().played.size();
        auto collect = [&] {
            const std::vector<std::string>& played = bubbleAnimator().played;
            for (; seen < played.size(); ++seen)
                events.push_back({played[seen] == "ShowBubble" ? bubble() : "-", Time::time() - from});
        };
        std::size_t next = 0;
        while (Time::time() - from < seconds) {
            for (; next < actions.size() && actions[next].first <= Time::time() - from + 1e-6; ++next) {
                actions[next].second();
                collect();
            }
            engine->runFrames(1);
            collect();
        }
        return events;
    }
    static std::vector<std::string> texts(const std::vector<BubbleEvent>& events) {
        std::vector<std::string> out;
        for (const BubbleEvent& e : events)
            if (e.what != "-") out.push_back(e.what);
        return out;
    }
};

// 60 s of virtual time with nobody at the table: judged as a shot that touched nothing.
TEST_F(TurnClockTest, OfflineTimeOutPassesTheTurnWithTheCueBallInHand) {
    struct Case {
        bool afterBreak;
        const char* fault;
    };
    for (Case c : {Case{false, "Golpe invalido"}, Case{true, "La tacadora no tocó otra bola"}}) {
        SCOPED_TRACE(c.fault);
        std::size_t from = Log::count();
        gm().ballsStriked = c.afterBreak;
        int before = gm().offlinePlayerTurn;
        hud().resetTimers(before, false);
        engine->runFrames(59 * 60);
        EXPECT_EQ(gm().offlinePlayerTurn, before) << "not before the minute";
        EXPECT_GT(hud().currentTimePlayer, 0.0f);
        EXPECT_TRUE(hud().timeSoundsStarted);
        EXPECT_EQ(
            GameObject::findAny("AvatarClock" + std::to_string(before))->getComponent<PlainSprite>()->picture,
            "clockLimit");
        std::vector<BubbleEvent> shown = watchBubble(2 + 13);
        EXPECT_TRUE(Log::containsSince(from, std::string("Fault: ") + c.fault));
        EXPECT_NE(gm().offlinePlayerTurn, before);
        EXPECT_TRUE(gm().hasCueInHand);
        EXPECT_TRUE(cc().ballHand->activeSelf());
        EXPECT_EQ(hud().currentImage, gm().offlinePlayerTurn);
        if (!c.afterBreak) {
            EXPECT_NEAR(pos(0).x, -2.9f, 1e-3);
        }
        // Whichever clock ran out: why the turn passed, what it was judged as, then whose turn it is.
        std::string incoming = gm().offlinePlayerTurn == 2 ? "Turno de Jugador 2" : "Turno de Jugador 1";
        EXPECT_EQ(texts(shown), (std::vector<std::string>{"Tu se acabó el tiempo", c.fault, incoming}));
        engine->runFrames(6 * 60);
    }
}

// The bubble's queue: each text that still holds gets its own 6 s, in order; a text whose turn has passed is
// dropped (or, already up, comes down at once); a verdict goes ahead of the turn text it explains; the banner
// clears the bubble and only notices show after it.
using Step = std::function<void(TurnClockTest&)>;
struct QueueCase {
    const char* name;
    std::vector<std::pair<double, Step>> actions;
    std::vector<BubbleEvent> expected;
    double seconds = 13.5;  // watched for
};

Step post(const char* text, BubbleScope scope = BubbleScope::Notice) {
    return [text, scope](TurnClockTest& t) { t.hud().showMessage(text, scope); };
}
Step turnTo(int player) {
    return [player](TurnClockTest& t) { t.hud().resetTimers(player, true); };
}
// The strike stops the clocks; the shot's verdict comes before its change of turn.
Step strike() {
    return [](TurnClockTest& t) { t.gm().stopTimer = true; };
}

void PrintTo(const QueueCase& c, std::ostream* os) { *os << c.name; }

class BubbleQueueCases : public TurnClockTest, public ::testing::WithParamInterface<QueueCase> {};

TEST_P(BubbleQueueCases, OnlyTextsThatStillHoldShow) {
    const QueueCase& c = GetParam();
    engine->runFrames(7 * 60);  // past the opening message's window
    std::vector<std::pair<double, std::function<void()>>> actions;
    for (const auto& [at, step] : c.actions) actions.emplace_back(at, [this, step] { step(*this); });
    std::vector<BubbleEvent> seen = watchBubble(c.seconds, actions);
    ASSERT_EQ(seen.size(), c.expected.size()) << ::testing::PrintToString(texts(seen));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].what, c.expected[i].what) << i;
        EXPECT_NEAR(seen[i].at, c.expected[i].at, 1.5 / 60) << seen[i].what;
    }
    EXPECT_TRUE(hud().pendingMessages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Bubble, BubbleQueueCases,
    ::testing::Values(QueueCase{"texts that hold each get their own 6 s, in order",
                                {{0, post("primero")}, {1, post("segundo")}, {2, post("tercero")}},
                                {{"primero", 0}, {"-", 5}, {"segundo", 6}, {"-", 11}, {"tercero", 12}}},
                      QueueCase{"a queued turn text whose turn passed is dropped",
                                {{0, post("aviso")}, {0.5, turnTo(2)}, {1, turnTo(1)}},
                                {{"aviso", 0}, {"-", 5}, {"Turno de Jugador 1", 6}, {"-", 11}}},
                      QueueCase{"a turn text in the bubble comes down as its turn passes, the foul first",
                                {{0, turnTo(2)},
                                 {2, strike()},
                                 {2, post("Metió la bola Blanca", BubbleScope::ShotVerdict)},
                                 {2, turnTo(1)}},
                                {{"Turno de Jugador 2", 0},
                                 {"-", 2},
                                 {"Metió la bola Blanca", 2},
                                 {"-", 7},
                                 {"Turno de Jugador 1", 8},
                                 {"-", 13}}},
                      QueueCase{"a verdict goes ahead of the turn text it explains",
                                {{0, post("aviso")},
                                 {1, turnTo(2)},
                                 {1.5, post("Falló en golpear bola lisa", BubbleScope::ShotVerdict)}},
                                {{"aviso", 0},
                                 {"-", 5},
                                 {"Falló en golpear bola lisa", 6},
                                 {"-", 11},
                                 {"Turno de Jugador 2", 12}}},
                      QueueCase{"a verdict whose next turn has also passed is dropped",
                                {{0, post("aviso")},
                                 {1, strike()},
                                 {1, post("Ninguna bola tocó banda", BubbleScope::ShotVerdict)},
                                 {1, turnTo(2)},
                                 {3, turnTo(1)}},
                                {{"aviso", 0}, {"-", 5}, {"Turno de Jugador 1", 6}, {"-", 11}}},
                      QueueCase{
                          "the banner clears the bubble; only notices after it",
                          {{0, turnTo(2)},
                           {0.5, post("Golpe invalido", BubbleScope::ShotVerdict)},
                           {1, [](TurnClockTest& table) { table.cc().showResultBanner(true); }},
                           {2, turnTo(1)},
                           {2.5, post("Jugador desconectado. Has ganado")}},
                          {{"Turno de Jugador 2", 0}, {"-", 1}, {"Jugador desconectado. Has ganado", 2.5}},
                          3.8}),  // the banner's 3 s, then the frame leaves the table
    [](const ::testing::TestParamInfo<QueueCase>& param) { return "case" + std::to_string(param.index); });

// The case a player saw: Jugador 2 scratches two seconds into "Turno de Jugador 2". The foul shows at once,
// then Jugador 1's turn; the passed turn's text is never up during Jugador 1's turn.
TEST_F(TurnClockTest, AScratchSoonAfterTheTurnTextShowsTheFoulThenTheNewTurn) {
    engine->runFrames(7 * 60);
    gm().ballsStriked = true;
    endShotAsStruck();  // Jugador 1 touches nothing
    ASSERT_EQ(gm().offlinePlayerTurn, 2);
    watchBubble(6.5);
    ASSERT_EQ(bubble(), "Turno de Jugador 2");
    engine->runFrames(2 * 60);
    cc().dataSent = cc().ballsInMovement = true;
    gm().stopTimer = true;  // as the strike does
    touch(0, "Ball3");
    pot(0, 2);
    std::vector<BubbleEvent> seen;
    std::string staleDuringNewTurn;
    double from = Time::time();
    std::size_t played = bubbleAnimator().played.size();
    while (Time::time() - from < 12) {
        engine->runFrames(1);
        for (; played < bubbleAnimator().played.size(); ++played) {
            bool shows = bubbleAnimator().played[played] == "ShowBubble";
            seen.push_back({shows ? bubble() : "-", Time::time() - from});
        }
        if (gm().offlinePlayerTurn == 1 && bubbleAnimator().current == "ShowBubble" &&
            bubble() == "Turno de Jugador 2")
            staleDuringNewTurn = "shown at " + std::to_string(Time::time() - from);
    }
    EXPECT_EQ(gm().offlinePlayerTurn, 1);
    EXPECT_EQ(staleDuringNewTurn, "");
    ASSERT_EQ(texts(seen), (std::vector<std::string>{"Metió la bola Blanca", "Turno de Jugador 1"}));
    double foulAt = 0, turnAt = 0;
    for (const BubbleEvent& e : seen) {
        if (e.what == "Metió la bola Blanca") foulAt = e.at;
        if (e.what == "Turno de Jugador 1") turnAt = e.at;
    }
    EXPECT_LT(foulAt, 1.0) << "the foul does not wait for the passed turn's text";
    EXPECT_NEAR(turnAt - foulAt, 6.0, 1.5 / 60);
}

// Whose turn it is shows on the plates: the shooter's plate is highlighted and only its clock runs, the
// other plate, its avatar, clock ring and name are dimmed; a kept turn keeps the marks where they are.
TEST_F(TurnClockTest, TheShootersPlateIsHighlightedAndOnlyItsClockRuns) {
    struct Step {
        const char* name;
        std::function<void(TurnClockTest&)> shot;  // nothing for the opening break
        int shooter;
    };
    const Step steps[] = {
        {"Jugador 1 breaks", nullptr, 1},
        {"Jugador 1 touches nothing",
         [](TurnClockTest& t) {
             t.gm().ballsStriked = true;
             t.endShotAsStruck();
         },
         2},
        {"Jugador 2 pots a ball and keeps the table",
         [](TurnClockTest& t) {
             t.touch(0, "Ball10");
             t.pot(10, 3);
             t.endShotAsStruck();
         },
         2},
        {"Jugador 2 touches nothing", [](TurnClockTest& t) { t.endShotAsStruck(); }, 1},
    };
    auto sprite = [](const std::string& name) {
        return GameObject::findAny(name)->getComponent<PlainSprite>();
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.shot) step.shot(*this);
        ASSERT_EQ(gm().offlinePlayerTurn, step.shooter);
        engine->runFrames(60);
        for (int i = 1; i <= 2; ++i) {
            std::string n = std::to_string(i);
            bool shooting = i == step.shooter;
            float alpha = shooting ? 1.0f : GameControllerScript::kIdlePlateAlpha;
            EXPECT_EQ(sprite("Plate" + n)->picture, shooting ? "plateActive" : "plateIdle") << i;
            EXPECT_FLOAT_EQ(sprite("Avatar" + n)->color[3], alpha) << i;
            EXPECT_FLOAT_EQ(sprite("AvatarClock" + n)->color[3], alpha) << i;
            EXPECT_FLOAT_EQ(GameObject::findAny("PlayerName" + n)->getComponent<PlainText>()->alpha, alpha)
                << i;
            if (shooting)
                EXPECT_LT(sprite("AvatarClock" + n)->fillAmount, 1.0f) << "the shooter's clock runs";
            else
                EXPECT_FLOAT_EQ(sprite("AvatarClock" + n)->fillAmount, 1.0f) << "the other clock waits full";
        }
        // Jugador 2's red avatar stays red, only fainter.
        EXPECT_FLOAT_EQ(sprite("Avatar2")->color[1], 0.3f);
    }
}

TEST_F(TurnClockTest, TurnTextsNameThePlayer) {
    engine->runFrames(7 * 60);
    hud().resetTimers(2, true);
    EXPECT_EQ(bubble(), "Turno de Jugador 2");
    EXPECT_EQ(hud().currentImage, 2);
    EXPECT_FALSE(gm().stopTimer);
}

}  // namespace
}  // namespace verdalis
