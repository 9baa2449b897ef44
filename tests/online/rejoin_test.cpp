// The connection-lost controller in the match, in one game's process against a real server on loopback,
// the other device played by a room client of the test. The device's network goes down with the process's
// network gate: the dialog opens with its buttons unusable, the clock freezes and nothing is tried while
// there is no network; once it is back the buttons come, and reconnecting rejoins the room and tells the
// other device (event 152); back from a pause the device tells it too (153). A game closed meanwhile sends the device to "Menu" instead, and a room that
// cannot be rejoined is given up after a bounded number of backed-off attempts, with a notice in "Menu".
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/physics/physics_system.h"
#include "engine/settings.h"
#include "engine/ui/button.h"
#include "match/deployment_config.h"
#include "match/game_manager.h"
#include "online/auth_controller.h"
#include "online/connection_lost_controller.h"
#include "online/play_fab_manager.h"
#include "records/game.h"
#include "scenes/scene_catalog.h"
#include "services/identity/identity_client.h"
#include "services/net/network_gate.h"
#include "tests/server/support/server_process.h"
#include "tests/server/support/test_http.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include <unistd.h>

namespace verdalis {
namespace {

using namespace std::chrono_literals;
using net::NetworkGate;

// The other device: a process of its own in the room, counting the events it hears.
class OtherDevice {
public:
    OtherDevice(std::uint16_t port, const test::TestUser& user, const std::string& room,
                const std::filesystem::path& log)
        : process_(ROOM_PEER_BINARY, {std::to_string(port), user.idToken, user.uid, room}, log) {}
    // Reads what the process printed so far, without waiting.
    void poll() {
        while (auto line = process_.readLine(std::chrono::milliseconds(5))) {
            if (*line == "joined") joined = true;
            if (line->rfind("event ", 0) == 0) heard.push_back(std::stoi(line->substr(6)));
        }
    }
    int count(int code) const { return int(std::count(heard.begin(), heard.end(), code)); }
    bool joined = false;
    std::vector<int> heard;

private:
    testing::ChildProcess process_;
};

class RejoinTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.start();
        DeploymentConfig config;
        std::string error;
        ASSERT_TRUE(setServerAddress(config, server.baseUrl(), error)) << error;
        setDeploymentConfig(config);
        Settings::get().deleteAll();
        auto& g = GameManager::Instance();
        g.resetAllData();
        g.offlineMode = false;
        g.roomOwner = false;
        engine.addSystem(physics);
        registerGameScenes(engine.scenes());
        engine.scenes().loadScene("LoginSplash");
        engine.scenes().applyPendingLoad();
        engine.runFrames(3);
        session = g.playfabManager.get();
        lost = g.connectionLost.get();
        ASSERT_TRUE(session && lost);

        std::optional<services::AuthResult> signedIn;
        g.authController->auth->signInAnonymously([&](const services::AuthResult& r) { signedIn = r; });
        ASSERT_TRUE(until([&] { return signedIn.has_value(); }));
        ASSERT_TRUE(signedIn->ok) << signedIn->error;
        session->PlayFabId = signedIn->user.localId;
        token = signedIn->user.idToken;
        session->reconnectRoomService();
        ASSERT_TRUE(until([&] { return session->room->isConnectedAndReady(); }));
    }
    void TearDown() override { NetworkGate::set(true); }

    // Runs frames until `done` or the wall-clock limit.
    bool until(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            engine.frame();
            std::this_thread::sleep_for(200us);
        }
        return true;
    }
    void storeGame(const std::string& room, GameState state) {
        Game record;
        record.Id_Juego = room;
        record.Estado = state;
        record.PlayerOwner = session->PlayFabId;
        ASSERT_EQ(test::httpRequest(server.port(), boost::beast::http::verb::put, "/db/Games/" + room + ".json",
                                    toJson(record).dump(), test::bearer(token))
                      .status,
                  200);
    }
    // Both devices in one room with a player time-to-live, the match scene loaded on this one.
    void startMatch(const std::string& room, std::int32_t playerTtlMs = 60000) {
        services::RoomOptions options;
        options.maxPlayers = 2;
        options.playerTtlMs = playerTtlMs;
        ASSERT_TRUE(session->room->createRoom(room, options));
        ASSERT_TRUE(until([&] { return session->room->inRoom(); }));
        test::TestUser user = test::signUpGuest(server.port());
        other = std::make_unique<OtherDevice>(server.port(), user, room, std::filesystem::temp_directory_path() / ("room-peer-" + std::to_string(getpid()) + ".log"));
        ASSERT_TRUE(until([&] {
            other->poll();
            return other->joined;
        }));
        storeGame(room, GameState::Jugando);
        auto& g = GameManager::Instance();
        g.RoomId = room;
        Settings::get().setString("roomId", room);
        engine.scenes().loadScene("GameScene");
        ASSERT_TRUE(until([&] { return bool(g.cueController); }));
    }
    void loseNetwork() {
        NetworkGate::set(false);
        ASSERT_TRUE(until([&] { return lost->SinConexion; }));
        EXPECT_TRUE(lost->canvas->activeSelf());
        EXPECT_FALSE(lost->BtnReconect->acceptsPress()) << "no button while the connection is checked";
        EXPECT_FALSE(lost->BtnClosed->acceptsPress());
        EXPECT_TRUE(GameManager::Instance().stopTimer) << "the match's clock freezes";
    }
    int logged(const std::string& text, std::size_t from) {
        int n = 0;
        for (const std::string& line : Log::linesFrom(from)) n += line.find(text) != std::string::npos;
        return n;
    }
    std::string scene() { return engine.scenes().activeSceneName(); }

    test::ServerProcess server;
    PhysicsSystem physics;
    Engine engine;
    PlayFabManager* session = nullptr;
    ConnectionLostController* lost = nullptr;
    std::string token;
    std::unique_ptr<OtherDevice> other;
};

TEST_F(RejoinTest, TheRoomIsRejoinedOnceTheNetworkIsBackAndAClosedGameGoesToTheMenu) {
    const std::string room = "PARTIDA" + session->PlayFabId + "-241226101010000000";
    startMatch(room);
    loseNetwork();
    std::size_t from = Log::count();
    engine.runFrames(600);
    EXPECT_EQ(logged("Connecting to the room service again", from), 0) << "nothing is tried without a network";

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
