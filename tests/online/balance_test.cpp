// The balance query against a real server: it reads the record afresh, so a stale balance held on the
// device gives way to the stored one, and the coin label shows it in its format; with the server gone the
// held balance stays and the query still ends.
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/ui/text.h"
#include "match/deployment_config.h"
#include "match/game_manager.h"
#include "online/play_fab_manager.h"
#include "records/rest_client_firebase.h"
#include "services/identity/identity_client.h"
#include "tests/server/support/server_process.h"
#include "tests/server/support/test_http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace verdalis {
namespace {

TEST(Balance, TheQueryReadsTheStoredBalanceAndTheLabelShowsIt) {
    test::ServerProcess server;
    server.start();
    DeploymentConfig config;
    config.databaseAddress = server.baseUrl() + "/db";
    config.roomServiceAddress = "ws://127.0.0.1:" + std::to_string(server.port()) + "/v1/room";
    setDeploymentConfig(config);
    test::TestUser user = test::signUpGuest(server.port());

    Engine engine;
    engine.scenes().registerScene("Menu", [] {});
    engine.scenes().loadScene("Menu");
    engine.scenes().applyPendingLoad();
    services::IdentityClient identity(server.baseUrl());
    GameObject& rest = GameObject::create("RestFirebase");
    RestClientFirebase& firebase = rest.addComponent<RestClientFirebase>();
    PlayFabManager& session = GameObject::create("PlayFabManager").addComponent<PlayFabManager>();
    GameObject& label = GameObject::create("coinsTextMenu");
    label.addComponent<Text>();
    auto& g = GameManager::Instance();
    g.coinsTextMenu.reset(&label);
    engine.frame();  // start()
    firebase.setTokenSource([token = user.idToken] { return token; });
    session.PlayFabId = user.uid;

    Jugador stored;
    stored.playFabId = user.uid;
    stored.playerName = "Ana";
    stored.coins = 1000;
    server.owe("players/" + user.uid + "/coins", 1000);  // as an operator's grant would
    ASSERT_EQ(
        test::httpRequest(server.port(), boost::beast::http::verb::put, "/db/players/" + user.uid + ".json",
                          toJson(stored).dump(), test::bearer(user.idToken))
            .status,
        200);
    auto run = [&] {
        session.startRoutine(session.ConsultarSaldo());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            engine.frame();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        } while (session.terminoConsultaDatos && std::chrono::steady_clock::now() < deadline);
        return !session.terminoConsultaDatos;
    };

    g.coinsCount = 500;  // stale
    ASSERT_TRUE(run());
    EXPECT_EQ(g.coinsCount, 1000);
    EXPECT_EQ(label.getComponent<Text>()->text, "1 000");

    server.stop();
    g.coinsCount = 1000;
    ASSERT_TRUE(run()) << "a failed read still ends the query";
    EXPECT_EQ(g.coinsCount, 1000) << "the balance held before stays";
    EXPECT_EQ(label.getComponent<Text>()->text, "1 000");
    g.coinsTextMenu.reset();
}

}  // namespace
}  // namespace verdalis
