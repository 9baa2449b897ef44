// The connection-lost controller in the match (match_with_peer.h: one game's process against a real server,
// the other device a process of its own). The device's network goes down with the process's network gate:
// the dialog opens with its buttons unusable, the clock freezes and nothing is tried while there is no
// network; once it is back the buttons come, and reconnecting rejoins the room and tells the other device
// (event 152); back from a pause the device tells it too (153). A game closed meanwhile sends the device to
// "Menu" instead, and a room that cannot be rejoined is given up after a bounded number of backed-off
// attempts, with a notice in "Menu".
#include "match_with_peer.h"

namespace verdalis {
namespace {

using RejoinTest = MatchWithPeerTest;

TEST_F(RejoinTest, TheRoomIsRejoinedOnceTheNetworkIsBackAndAClosedGameGoesToTheMenu) {
    const std::string room = "PARTIDA" + session->PlayFabId + "-241226101010000000";
    startMatch(room);
    loseNetwork();
    std::size_t from = Log::count();
    engine.runFrames(600);
    EXPECT_EQ(logged("Connecting to the room service again", from), 0)
        << "nothing is tried without a network";

    NetworkGate::set(true);
    ASSERT_TRUE(until([&] { return lost->BtnReconect->acceptsPress(); }));
    EXPECT_EQ(lost->textConnect->text, ConnectionLostController::kConnected);
    lost->BtnReconect->click();
    ASSERT_TRUE(until(
        [&] {
            other->poll();
            return other->count(152) == 1;
        },
        30s))
        << "the other device hears the return";
    engine.runFrames(2);
    EXPECT_TRUE(session->room->inRoom());
    EXPECT_FALSE(lost->canvas->activeSelf());
    EXPECT_FALSE(lost->SinConexion);
    EXPECT_FALSE(GameManager::Instance().stopTimer);
    EXPECT_EQ(scene(), "GameScene");

    // Back from a pause with the game still open: the other device hears the resume.
    session->FinalizoPartida();
    EXPECT_TRUE(until([&] {
        other->poll();
        return other->count(153) == 1;
    }));
    EXPECT_EQ(scene(), "GameScene");

    // Lost again, and the other device closed the game meanwhile: back to the menu, not into the room.
    loseNetwork();
    NetworkGate::set(true);
    storeGame(room, GameState::Cerrado);
    ASSERT_TRUE(until([&] { return lost->BtnReconect->acceptsPress(); }));
    lost->BtnReconect->click();
    ASSERT_TRUE(until([&] { return scene() == "Menu"; }, 30s));
    EXPECT_FALSE(Settings::get().hasKey("roomId"));
    EXPECT_FALSE(lost->canvas->activeSelf());
    other->poll();
    EXPECT_EQ(other->count(152), 1);
}

TEST_F(RejoinTest, ARoomThatCannotBeRejoinedIsGivenUpAfterBoundedBackedOffAttempts) {
    const std::string room = "PARTIDA" + session->PlayFabId + "-241226121212000000";
    // The room keeps a player who went away for half a second only.
    startMatch(room, 500);
    loseNetwork();
    std::this_thread::sleep_for(1500ms);
    NetworkGate::set(true);
    ASSERT_TRUE(until([&] { return lost->BtnReconect->acceptsPress(); }));
    std::size_t from = Log::count();
    lost->BtnReconect->click();
    ASSERT_TRUE(until([&] { return scene() == "Menu"; }, 60s));
    EXPECT_EQ(logged("reconectar a sala", from), ConnectionLostController::kMaxRejoinAttempts);
    EXPECT_EQ(logged("nuevo intento a la room", from), ConnectionLostController::kMaxRejoinAttempts - 1);
    EXPECT_TRUE(until([&] { return logged(ConnectionLostController::kGaveUp, from) > 0; }));
    EXPECT_FALSE(lost->canvas->activeSelf());
    EXPECT_FALSE(Settings::get().hasKey("roomId"));
}

TEST(RejoinRoomName, ARematchRejoinsTheRoomOfTheFirstMatch) {
    struct Case {
        const char* roomId;
        const char* room;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"PARTIDAabc-241226101010000000", "PARTIDAabc-241226101010000000"},
             {"REVANCHA_PARTIDA-PARTIDAabc-241226101010000000-1", "PARTIDAabc-241226101010000000"},
             {"REVANCHA_PARTIDA-PARTIDAabc", "REVANCHA_PARTIDA-PARTIDAabc"},
         })
        EXPECT_EQ(ConnectionLostController::rejoinRoomName(c.roomId), c.room) << c.roomId;
}

}  // namespace
}  // namespace verdalis
