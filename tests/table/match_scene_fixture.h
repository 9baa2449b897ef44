#pragma once
// A headless engine with "GameScene" loaded as the offline play opens it (table 0, one device, this device
// breaks), the real physics world included, and the table's driver commands, so tests act through the same
// pointer paths a person uses. Helpers move balls where a case needs them and hand contacts to the balls'
// behaviours the way the physics world does after a step.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/physics/match_table.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/sphere_collider.h"
#include "match/game_manager.h"
#include "match/lock_z_position_state.h"
#include "match/plain_display.h"
#include "rules/game_controller_script.h"
#include "scenes/game_scene_driver.h"
#include "scenes/scene_catalog.h"
#include "table/cue_controller.h"
#include "table/lock_z_position.h"

namespace verdalis::testing {

// An angle difference in degrees brought into [-180, 180].
inline float wrap(float d) {
    while (d > 180) d -= 360;
    while (d < -180) d += 360;
    return d;
}

class MatchSceneTest : public ::testing::Test {
public:
    void SetUp() override {
        Log::setStderr(false);
        GameManager& gm = GameManager::Instance();
        gm.resetAllData();
        LockZPositionState::isSolid.reset();
        gm.iWon = gm.iLost = false;
        gm.calledPocket = false;
        gm.calledPocketID = 0;
        gm.callPocketAll = gm.callPocketBlack = false;
        gm.tableNumber = tableNumber();
        gm.offlineMode = true;
        gm.roomOwner = true;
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
    void TearDown() override {
        driver.reset();
        engine.reset();
        physics.reset();
    }
    virtual int tableNumber() { return 0; }

    GameManager& gm() { return GameManager::Instance(); }
    CueController& cc() { return *gm().cueController.get(); }
    GameObject& ball(int n) { return *gm().balls[std::size_t(n)].get(); }
    LockZPosition& behaviour(int n) { return *ball(n).getComponent<LockZPosition>(); }
    Vec3 pos(int n) { return ball(n).transform().position(); }
    void place(int n, float x, float y) {
        ball(n).transform().setPosition({x, y, -0.24f});
        if (auto* body = ball(n).getComponent<Rigidbody>()) body->sleep();
    }
    // Moves every object ball but those listed far off the table, where nothing reaches them.
    void clearTableBut(std::initializer_list<int> keep) {
        for (int n = 1; n <= 15; ++n) {
            if (std::find(keep.begin(), keep.end(), n) == keep.end()) place(n, 40.0f + float(n), 40.0f);
        }
        engine->runFrames(2);
    }

    nlohmann::json command(const nlohmann::json& cmd) {
        nlohmann::json answer = nlohmann::json::parse(driver->handleLine(cmd.dump()));
        EXPECT_FALSE(answer.contains("error")) << cmd.dump() << " -> " << answer.dump();
        return answer;
    }
    // Plays frames until the shot has come to rest and been judged, at most `maxFrames`.
    bool waitShotEnd(long maxFrames = 3000) {
        long ran =
            driver->runUntil([&] { return Log::containsSince(shotFrom, "STOP - Data Sent"); }, maxFrames);
        engine->runFrames(12);  // the outcome report 0.1 s later
        return ran >= 0;
    }
    // Strikes from where the cue ball is: aims at (x, y) and pulls the slider to `fraction`.
    void shoot(float x, float y, float fraction) {
        shotFrom = Log::count();
        command({{"cmd", "aim"}, {"x", x}, {"y", y}});
        command({{"cmd", "power"}, {"fraction", fraction}});
    }
    // As if a shot had been struck and every ball had rested: the end-of-shot check then runs the rules.
    void endShotAsStruck() {
        shotFrom = Log::count();
        cc().dataSent = true;
        cc().ballsInMovement = true;
        waitShotEnd(60);
    }
    void touch(int n, const std::string& otherTag) {
        GameObject& self = n == 0 ? ball(0) : ball(n);
        Collision c;
        c.otherTag = otherTag;
        for (Component* comp : self.getComponents<Component>()) comp->onCollisionEnter(c);
    }
    void pot(int n, int pocket) {
        TriggerContact t;
        t.otherTag = "Pot" + std::to_string(pocket);
        for (Component* comp : ball(n).getComponents<Component>()) comp->onTriggerEnter(t);
    }
    std::string bubble() {
        GameObject* t = GameObject::findAny("BubbleText");
        return t ? t->getComponent<PlainText>()->text : "";
    }
    bool logged(const std::string& line) { return Log::containsSince(logFrom, line); }
    Vec3 pocketCentre(int n) {
        GameObject* p = GameObject::findAny("Pot" + std::to_string(n));
        return p ? p->transform().position() : Vec3{};
    }

    std::unique_ptr<PhysicsSystem> physics;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Driver> driver;
    std::size_t logFrom = 0;
    std::size_t shotFrom = 0;
};

}  // namespace verdalis::testing
