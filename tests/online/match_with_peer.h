#pragma once
// One game's process (the session manager, the persistent objects and the match scene on a headless engine)
// against a real server on loopback, signed in as a guest, with the other device of the match played by a
// process of its own (room_peer): out of reach of this process's network gate, it hears the events this
// device raises and raises its own.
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
#include "records/rest_client_firebase.h"
#include "scenes/scene_catalog.h"
#include "services/identity/identity_client.h"
#include "services/net/network_gate.h"
#include "support/child_process.h"
#include "tests/server/support/server_process.h"
#include "tests/server/support/test_http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include <unistd.h>

namespace verdalis {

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
    // Raises `code` with `value` to this device's room.
    void raise(int code, bool value) {
        process_.writeLine("raise " + std::to_string(code) + (value ? " true" : " false"));
    }
    // Raises `code` with the payload room_peer reads from `payload` ("int 7", "vecs 16 nan 0 0", …).
    void raisePayload(int code, const std::string& payload) {
        process_.writeLine("raisev " + std::to_string(code) + " " + payload);
    }
    bool joined = false;
    std::vector<int> heard;

private:
    testing::ChildProcess process_;
};

class MatchWithPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        DeploymentConfig config;
        std::string error;
        ASSERT_TRUE(setServerAddress(config, server.baseUrl(), error)) << error;
        setDeploymentConfig(config);
        // The records' address is kept from the first use; each suite has a server of its own.
        RestClientFirebase::urlBase.clear();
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
    void storeGame(const Game& record) {
        ASSERT_EQ(test::httpRequest(server.port(), boost::beast::http::verb::put,
                                    "/db/Games/" + record.Id_Juego + ".json", toJson(record).dump(),
                                    test::bearer(token))
                      .status,
                  200);
    }
    void storeGame(const std::string& room, GameState state) {
        Game record;
        record.Id_Juego = room;
        record.Estado = state;
        record.PlayerOwner = session->PlayFabId;
        storeGame(record);
    }
    // Both devices in one room with a player time-to-live, the match scene loaded on this one (which first
    // leaves the room it may still be in).
    void startMatch(const std::string& room, std::int32_t playerTtlMs = 60000) {
        if (session->room->inRoom()) {
            session->room->leaveRoom();
            ASSERT_TRUE(
                until([&] { return session->room->isConnectedAndReady() && !session->room->inRoom(); }));
        }
        services::RoomOptions options;
        options.maxPlayers = 2;
        options.playerTtlMs = playerTtlMs;
        ASSERT_TRUE(session->room->createRoom(room, options));
        ASSERT_TRUE(until([&] { return session->room->inRoom(); }));
        test::TestUser user = test::signUpGuest(server.port());
        other = std::make_unique<OtherDevice>(
            server.port(), user, room,
            std::filesystem::temp_directory_path() / ("room-peer-" + std::to_string(getpid()) + ".log"));
        ASSERT_TRUE(until([&] {
            other->poll();
            return other->joined;
        }));
        storeGame(room, GameState::Jugando);
        auto& g = GameManager::Instance();
        g.RoomId = room;
        Settings::get().setString("roomId", room);
        engine.scenes().loadScene("GameScene");
        engine.frame();  // the load takes effect at the end of the frame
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

    // One server for the whole program: the records' clients keep the addresses they were first given.
    static void SetUpTestSuite() {
        serverProcess = new test::ServerProcess();
        serverProcess->start();
    }
    static void TearDownTestSuite() {
        delete serverProcess;
        serverProcess = nullptr;
    }
    static inline test::ServerProcess* serverProcess = nullptr;
    test::ServerProcess& server = *serverProcess;
    PhysicsSystem physics;
    Engine engine;
    PlayFabManager* session = nullptr;
    ConnectionLostController* lost = nullptr;
    std::string token;
    std::unique_ptr<OtherDevice> other;
};

}  // namespace verdalis
