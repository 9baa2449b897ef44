#pragma once
// "GameScene" as one device of an online match opens it, headless with the real physics world: the room
// owner (who racks and breaks, the shooter) or the other device (the watcher, racked from the owner's 198).
// What the device raises is recorded instead of going to a room (with the frame it was raised in, so a test
// can hand the events to the other role at the same pace), and the session is a stand-in that pays the
// stake and counts what the table asks of it.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/rigidbody.h"
#include "engine/time.h"
#include "match/game_manager.h"
#include "match/lock_z_position_state.h"
#include "match/match_events.h"
#include "match/match_session.h"
#include "match/plain_display.h"
#include "rules/game_controller_script.h"
#include "rules/poted_balls_gui_controller.h"
#include "scenes/game_scene_driver.h"
#include "scenes/scene_catalog.h"
#include "table/cue_controller.h"
#include "table/lock_z_position.h"
#include "table/spawn_balls_script.h"

namespace verdalis::testing {

struct StandInSession : MatchSession {
    int payFailures = 0;  // payments refused before one succeeds
    int payments = 0;
    std::vector<std::vector<std::string>> movements;
    int gameUpdates = 0, finalizations = 0, firstSceneReturns = 0, roomLeaves = 0, unpaidLeaves = 0;
    bool refuseStake = false;    // the balance does not cover the stake
    bool slowMovements = false;  // a movement stays being written (terminoRegistroMovimiento) until cleared
    std::vector<int> refusedCodes;
    bool connected = true;

    void removeCoinsRequest(std::int64_t) override {
        ++payments;
        GameManager::Instance().managerUpdatePay = !refuseStake && payments > payFailures;
    }
    bool removingCoins() const override { return false; }
    bool stakeRefused() const override { return refuseStake; }
    void leaveUnpaidMatch() override { ++unpaidLeaves; }
    bool registrarMovimiento(const std::string& tipo, const std::string& descripcion, std::int64_t monto,
                             const std::string& people, const std::string& origin) override {
        movements.push_back({tipo, descripcion, std::to_string(monto), people, origin});
        if (slowMovements) GameManager::Instance().terminoRegistroMovimiento = true;
        return true;
    }
    bool registrarActividad(const std::string&, const std::string&) override { return true; }
    void GameUpdateRegister() override { ++gameUpdates; }
    void FinalizoPartida() override { ++finalizations; }
    void returnToFirstScene() override { ++firstSceneReturns; }
    bool roomConnected() const override { return connected; }
    std::string playerId() const override { return "me"; }
    std::string opponentId() const override { return "them"; }
    void matchEventRefused(std::uint8_t code) override { refusedCodes.push_back(code); }
    void leaveMatchRoom() override { ++roomLeaves; }
};

struct RaisedEvent {
    MatchEvent event;
    protocol::Value payload;
    long frame;  // the engine frame it was raised in
};

// Rack positions of balls 1 to 15 that the watcher takes when no owner's rack is given: a loose triangle.
inline std::vector<Vec3> looseRack() {
    std::vector<Vec3> at;
    for (int n = 1; n <= 15; ++n)
        at.push_back({1.0f + 0.45f * float(n % 5), -2.0f + 0.45f * float(n / 5), -0.24f});
    return at;
}

class OnlineTable {
public:
    // `owner`: this device created the room (racks, breaks). `rack`: for the other device, the owner's 198.
    // `payFailures`: stake payments the session refuses before one succeeds.
    OnlineTable(bool owner, std::vector<Vec3> rack = looseRack(), int payFailures = 0,
                bool refuseStake = false, bool slowMovements = false) {
        Log::setStderr(false);
        session.payFailures = payFailures;
        session.refuseStake = refuseStake;
        session.slowMovements = slowMovements;
        GameManager& gm = GameManager::Instance();
        gm.resetAllData();
        LockZPositionState::isSolid.reset();
        gm.iWon = gm.iLost = false;
        gm.calledPocket = false;
        gm.callPocketAll = gm.callPocketBlack = false;
        gm.tableNumber = 1;
        gm.payoutCoins = 500;
        gm.RoomId = "PARTIDAme-241226101530123456";
        gm.nameOpponent = "Rival";
        gm.offlineMode = false;
        gm.roomOwner = owner;
        gm.opponentActive = true;
        gm.initPositions = owner ? std::vector<Vec3>{} : std::move(rack);
        setMatchSession(&session);
        setMatchEventCapture([this](MatchEvent e, const protocol::Value& v) {
            if (refuseRaises) return false;
            raised.push_back({e, v, long(Time::frameCount())});
            return true;
        });
        physics = std::make_unique<PhysicsSystem>();
        engine = std::make_unique<Engine>();
        engine->addSystem(*physics);
        registerGameScenes(engine->scenes());
        driver = std::make_unique<Driver>(*engine);
        addGameSceneCommands(*driver);
        logFrom = Log::count();
        engine->scenes().loadScene("GameScene");
        engine->scenes().applyPendingLoad();
        engine->runFrames(3);
    }
    ~OnlineTable() {
        driver.reset();
        engine.reset();
        physics.reset();
        setMatchEventCapture({});
        setMatchSession(nullptr);
    }

    GameManager& gm() { return GameManager::Instance(); }
    CueController& cc() { return *gm().cueController.get(); }
    GameObject& ball(int n) { return *gm().balls[std::size_t(n)].get(); }
    Vec3 pos(int n) { return ball(n).transform().position(); }
    GameControllerScript& clock() { return *gm().gameControllerScript.get(); }
    PotedBallsGUIController& tray() {
        return *GameObject::findAny("PotedBallsGUI")->getComponent<PotedBallsGUIController>();
    }
    SpawnBallsScript& spawn() { return *GameObject::findAny("SpawnBalls")->getComponent<SpawnBallsScript>(); }

    void deliver(MatchEvent e, const protocol::Value& v = {}) { deliverMatchEvent(matchEventCode(e), v); }
    nlohmann::json command(const nlohmann::json& cmd) {
        nlohmann::json answer = nlohmann::json::parse(driver->handleLine(cmd.dump()));
        EXPECT_FALSE(answer.contains("error")) << cmd.dump() << " -> " << answer.dump();
        return answer;
    }
    nlohmann::json state() { return command({{"cmd", "table"}}); }
    std::vector<RaisedEvent> raisedOf(MatchEvent e) const {
        std::vector<RaisedEvent> out;
        for (const RaisedEvent& r : raised) {
            if (r.event == e) out.push_back(r);
        }
        return out;
    }
    bool logged(const std::string& line) { return Log::containsSince(logFrom, line); }

    StandInSession session;
    std::vector<RaisedEvent> raised;
    bool refuseRaises = false;
    std::unique_ptr<PhysicsSystem> physics;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Driver> driver;
    std::size_t logFrom = 0;
};

}  // namespace verdalis::testing
