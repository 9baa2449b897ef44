#pragma once
// A fresh headless engine per test with a scene "Test" loaded, so objects can be created at once.

#include <gtest/gtest.h>

#include <memory>

#include "engine/engine.h"
#include "engine/game_object.h"

namespace verdalis::testing {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = std::make_unique<Engine>(options());
        engine->scenes().registerScene("Test", [] {});
        engine->scenes().registerScene("Other", [] {});
        engine->scenes().loadScene("Test");
        engine->scenes().applyPendingLoad();
    }
    void TearDown() override { engine.reset(); }
    virtual EngineOptions options() { return {}; }

    std::unique_ptr<Engine> engine;
};

}  // namespace verdalis::testing
