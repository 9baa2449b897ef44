#pragma once
// Two devices against one real verdalis-server on loopback (a fresh SQLite data folder): two headless
// `verdalis --driver` games, each with a data folder of its own, started on the first scene and signed in
// as guests up to "Menu". Headless games run frames only inside driver commands, so `runTogether` keeps
// both running at once, a thread each, until each has met its own condition.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/game_process.h"
#include "tests/server/support/server_process.h"
#include "tests/server/support/test_http.h"

namespace verdalis::e2e {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// One device: its game process and what the test learned of it.
struct Device {
    std::string label;  // "A" or "B", for failure messages
    fs::path dir;
    std::unique_ptr<testing::GameProcess> game;
    std::string id;    // the signed-in player's id
    std::string name;  // the name it shows

    Json send(const Json& command) { return game->send(command); }
    Json must(const Json& command) {
        Json answer = send(command);
        EXPECT_FALSE(answer.contains("error")) << label << ": " << command.dump() << " -> " << answer.dump();
        return answer;
    }
    // Goes to the menu's tables page (nothing when it is shown already) and presses table `n`, as a player
    // does.
    Json chooseTable(int n) {
        if (active("menuPage")) {
            must({{"cmd", "press"}, {"button", "showSelectTableScene"}});
            must({{"cmd", "frames"}, {"n", 2}});  // the page is laid out before it is tapped
        }
        return must({{"cmd", "press"}, {"button", "SelectedTabluButtonClicked"}, {"n", n}});
    }
    // Presses the button bound to `operation` once it takes presses: a dialog or menu on its way in takes
    // none yet.
    Json pressWhenIn(const std::string& operation) {
        must({{"cmd", "wait"}, {"for", "button"}, {"value", operation}, {"max_frames", 120}});
        return must({{"cmd", "press"}, {"button", operation}});
    }
    long logNext() { return send({{"cmd", "log"}, {"from", 1L << 39}})["next"].get<long>(); }
    // A wait on a log line (from index `from`) or a scene, bounded on the wall clock.
    static Json waitLogCommand(const std::string& text, long from, double seconds) {
        return {{"cmd", "wait"}, {"for", "log"}, {"value", text}, {"from", from}, {"max_seconds", seconds}};
    }
    static Json waitSceneCommand(const std::string& scene, double seconds) {
        return {{"cmd", "wait"}, {"for", "scene"}, {"value", scene}, {"max_seconds", seconds}};
    }
    bool waitLog(const std::string& text, long from, double seconds = 30) {
        return !send(waitLogCommand(text, from, seconds)).contains("error");
    }
    bool waitScene(const std::string& scene, double seconds = 30) {
        return !send(waitSceneCommand(scene, seconds)).contains("error");
    }
    std::string scene() { return send({{"cmd", "scene"}})["scene"]; }
    Json state() { return must({{"cmd", "state"}}); }
    bool active(const std::string& object) {
        Json answer = send({{"cmd", "objects"}});
        for (const Json& o : answer["objects"])
            if (o["name"] == object) return true;
        return false;
    }
    // Whether a line containing `text` was logged from index `from` on.
    bool logged(const std::string& text, long from) {
        Json answer = send({{"cmd", "log"}, {"from", from}});
        for (const Json& line : answer["lines"])
            if (line.get<std::string>().find(text) != std::string::npos) return true;
        return false;
    }
};

class TwoDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A headless game runs its virtual clock as fast as the driver asks, so a shot's stream reaches the
        // room service many times faster than from a player's device: the per-connection request limit,
        // sized for devices playing in real time, is lifted here.
        server = std::make_unique<test::ServerProcess>(
            nlohmann::json{{"realtime", {{"maxRequestsPerSecond", 1000000}, {"maxBurst", 1000000}}}});
        server->start();
        root = fs::temp_directory_path() / ("verdalis-two-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        a.label = "A";
        b.label = "B";
        a.dir = root / "a";
        b.dir = root / "b";
    }
    void TearDown() override {
        for (Device* d : {&a, &b}) {
            if (d->game) d->game->quit();
            d->game.reset();
        }
        server.reset();
        if (!std::getenv("VERDALIS_KEEP_E2E")) fs::remove_all(root);
    }

    // Starts the device's game on its first scene, its services pointing at the test's server (headless
    // unless told; `extraArgs` such as "--size" follow).
    void start(Device& d, testing::GameProcess::Display display = testing::GameProcess::Display::Headless,
               const std::vector<std::string>& extraArgs = {}) {
        fs::create_directories(d.dir);
        std::string http = "http://127.0.0.1:" + std::to_string(server->port());
        std::string ws = "ws://127.0.0.1:" + std::to_string(server->port());
        Json config = {{"roomServiceAddress", ws + "/v1/room"}, {"chatServiceAddress", ws + "/v1/chat"},
                       {"databaseAddress", http + "/db"},       {"identityAddress", http},
                       {"documentStoreAddress", http},          {"termsPageAddress", http + "/terms"}};
        std::ofstream(d.dir / "game-config.json") << config.dump(2);
        std::vector<std::string> args{"--config", (d.dir / "game-config.json").string()};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        d.game = std::make_unique<testing::GameProcess>(VERDALIS_BINARY, d.dir / "data", display, args,
                                                        testing::GameProcess::Start::FirstScene);
        ASSERT_TRUE(d.game->ok()) << d.label;
        d.must({{"cmd", "frames"}, {"n", 3}});
    }

    // Starts the device and signs it in as a guest ("Login" through the guest button), up to "Menu".
    void signInAsGuest(Device& d,
                       testing::GameProcess::Display display = testing::GameProcess::Display::Headless,
                       const std::vector<std::string>& extraArgs = {}) {
        start(d, display, extraArgs);
        d.must({{"cmd", "press"}, {"button", "GuestLogin"}});
        ASSERT_TRUE(d.waitScene("Menu", 60)) << d.label << " reaches the menu";
        Json s = d.state();
        d.name = s["nameMy"];
        std::ifstream in(d.dir / "data" / "settings.json");
        Json settings = Json::parse(in, nullptr, false);
        ASSERT_TRUE(settings.contains("playFabId")) << d.label;
        d.id = settings["playFabId"]["v"];
        // The menu's first frames read the balance and start the coin listener.
        d.must({{"cmd", "frames"}, {"n", 5}});
    }

    // Credits `amount` coins to the device's player on the server, while it runs, the way an operator
    // does: `verdalis-server coins grant --data DIR PLAYER AMOUNT`.
    void grantCoins(const Device& d, long amount) {
        fs::path errors = root / ("grant-" + d.label + ".log");
        testing::ChildProcess grant(
            VERDALIS_SERVER_BINARY,
            {"coins", "grant", "--data", server->dataDir().string(), d.id, std::to_string(amount)}, errors);
        grant.closeInput();
        int status = grant.wait(std::chrono::seconds(30));
        std::ifstream in(errors);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(status, 0) << "verdalis-server coins grant failed for " << d.label << " (exit " << status
                             << "); this server must have the `coins grant` command: " << text;
    }

    // The player's record as the server holds it (read by a player of its own); null when absent.
    Json recordOf(const std::string& id) {
        if (!reader) reader = test::signUpGuest(server->port());
        test::HttpAnswer answer =
            test::httpRequest(server->port(), boost::beast::http::verb::get, "/db/players/" + id + ".json",
                              "", test::bearer(reader->idToken));
        return answer.status == 200 ? answer.json() : Json();
    }

    // Runs both games at once until each has met its own condition (a driver `wait` command, bounded by
    // its max_seconds); a game whose condition is met keeps running frames until the other's is, so what
    // the other waits for (an event this one raises in a frame) still comes. True when both were met.
    bool runTogether(const Json& waitA, const Json& waitB, Json* answerA = nullptr, Json* answerB = nullptr) {
        std::atomic<bool> doneA{false}, doneB{false};
        Json resultA, resultB;
        auto run = [](Device& d, const Json& wait, Json& result, std::atomic<bool>& mine,
                      std::atomic<bool>& other) {
            result = d.send(wait);
            mine = true;
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!other && std::chrono::steady_clock::now() < until) {
                d.send({{"cmd", "frames"}, {"n", 4}});
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        std::thread threadA(run, std::ref(a), std::cref(waitA), std::ref(resultA), std::ref(doneA),
                            std::ref(doneB));
        std::thread threadB(run, std::ref(b), std::cref(waitB), std::ref(resultB), std::ref(doneB),
                            std::ref(doneA));
        threadA.join();
        threadB.join();
        if (answerA) *answerA = resultA;
        if (answerB) *answerB = resultB;
        EXPECT_FALSE(resultA.contains("error")) << "A: " << waitA.dump() << " -> " << resultA.dump();
        EXPECT_FALSE(resultB.contains("error")) << "B: " << waitB.dump() << " -> " << resultB.dump();
        return !resultA.contains("error") && !resultB.contains("error");
    }

    std::unique_ptr<test::ServerProcess> server;
    fs::path root;
    Device a, b;
    std::optional<test::TestUser> reader;
};

}  // namespace verdalis::e2e
