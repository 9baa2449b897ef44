#include "app/game_app.h"

#include <SDL.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "app/embedded_server.h"
#include "engine/audio/audio_mixer.h"
#include "engine/driver.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/physics/physics_system.h"
#include "engine/platform/window.h"
#include "engine/render/fonts.h"
#include "engine/render/render_system.h"
#include "engine/settings.h"
#include "match/deployment_config.h"
#include "match/game_manager.h"
#include "scenes/game_scene_driver.h"
#include "scenes/game_scene_view.h"
#include "scenes/scene_catalog.h"
#include "scenes/start_screens.h"
#include "services/net/network_gate.h"

namespace verdalis {
namespace {

constexpr const char* kUsage =
    "usage: verdalis [--headless] [--driver] [--offline] [--data-dir DIR] [--config FILE] [--server URL]\n"
    "                [--frames N] [--size WxH] [--realtime] [--fast]\n"
    "  --headless     no window; a virtual clock advances one frame per loop iteration\n"
    "  --realtime     headless on the real clock, 60 frames a second as a window (for latency figures)\n"
    "  --fast         in a window: the virtual clock; the driver's commands run their frames (each 1/60 s "
    "of\n"
    "                 game time) unpaced and unshown, screenshots drawn afresh (window tests)\n"
    "  --driver       read JSON commands on standard input, answer one JSON line each on standard output\n"
    "  --offline      open a one-device match at once\n"
    "  --data-dir DIR where settings and the log are kept (default: the user's data folder)\n"
    "  --config FILE  deployment settings (service addresses and identifiers)\n"
    "  --server URL   every service at this base, http://HOST[:PORT][/PATH] or https://... (room and chat\n"
    "                 at ws[s]://.../v1/room and /v1/chat); without it and without addresses in the\n"
    "                 deployment settings, the game starts (or shares) a local verdalis-server\n"
    "  --frames N     headless without driver: quit after N frames\n"
    "  --size WxH     the window's size in points (default 1280x720), e.g. 2340x1080 as a phone held "
    "sideways";

// Lines read from standard input by a reader thread, handed to the main thread between frames. The reader
// may stay blocked in a read when the game quits; it owns nothing the main thread frees, so it is detached.
struct CommandLines {
    std::mutex mutex;
    std::deque<std::string> lines;
    bool ended = false;
};

void writeAnswer(const std::string& answer) {
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Where the services are: --server, else the deployment settings' addresses, else the local server this game
// starts or shares (not for --offline, which plays on this device only). The answer holds this game's use of
// the local server, which lasts as long as it does.
std::unique_ptr<EmbeddedServer> installServiceAddresses(const GameOptions& options) {
    std::filesystem::path file = options.configFile;
    if (file.empty()) file = options.dataDir / "config.json";
    DeploymentConfig config = loadDeploymentConfig(file);
    std::unique_ptr<EmbeddedServer> embedded;
    std::string error;
    if (!options.serverUrl.empty()) {
        setServerAddress(config, options.serverUrl, error);  // checked when the options were read
        Log::info("Services at " + options.serverUrl + " (--server)");
    } else if (config.serviceAddressesConfigured) {
        Log::info("Services at " + config.identityAddress + " (deployment settings " + file.string() + ")");
    } else if (!options.offline) {
        embedded = EmbeddedServer::attach({options.dataDir, defaultServerBinary()}, error);
        if (embedded) {
            setServerAddress(config, embedded->baseUrl(), error);
            Log::info("Services at " + embedded->baseUrl() + " (local verdalis-server " +
                      std::to_string(embedded->pid()) + (embedded->startedHere() ? ", started" : ", shared") +
                      ")");
        } else {
            // The game still opens: the one-device match needs no server, and the online parts find none as
            // they would find an unreachable one.
            Log::error("No local server: " + error);
        }
    }
    setDeploymentConfig(std::move(config));
    return embedded;
}

// What every run shares, windowed or headless: the data folder, log, settings, deployment settings and where
// the services are.
std::unique_ptr<EmbeddedServer> prepareProcess(const GameOptions& options) {
    std::error_code ec;
    std::filesystem::create_directories(options.dataDir, ec);
    Log::openFile(options.dataDir / "verdalis.log");
    Settings::get().open(options.dataDir / "settings.json");
    return installServiceAddresses(options);
}

void installEngineHooks(Engine& engine) {
    engine.onPauseChanged = [](bool paused) {
        if (paused) Settings::get().save();
    };
}

// Registers the scenes and opens the first one (with --offline, a one-device match as the menu's offline play
// opens it: table 0, one device, this device breaks).
void openFirstScene(Engine& engine, const GameOptions& options) {
    registerGameScenes(engine.scenes());
    if (options.offline)
        openOfflineMatch();
    else
        engine.scenes().loadScene(options.firstScene);
    engine.scenes().applyPendingLoad();
}

void addGameCommands(Driver& driver) {
    driver.addCommand("state", [](const Driver::Json&) { return GameManager::Instance().toJson(); });
    // The device's network: down closes every socket of this process and refuses new ones until up.
    driver.addCommand("net", [](const Driver::Json& cmd) -> Driver::Json {
        if (cmd.contains("up")) {
            if (!cmd["up"].is_boolean()) return {{"error", "net: \"up\" must be true or false"}};
            net::NetworkGate::set(cmd["up"].get<bool>());
        }
        return {{"up", net::NetworkGate::up()}};
    });
    addGameSceneCommands(driver);
    addScreenCommands(driver);
}

int runWindowed(const GameOptions& options) {
    auto server = prepareProcess(options);

    EngineOptions engineOptions;
    // A window keeps the real clock and paces its frames. A window test (--fast) keeps the virtual clock: the
    // frames its commands run are recorded but neither paced nor shown (a screenshot draws its own frame),
    // and those between its commands are paced and shown as a player's are, so game time between two
    // commands is what it would be in a player's window.
    engineOptions.virtualClock = options.fast;
    engineOptions.paceToFrameRate = true;
    // The physics world outlives the engine's objects, whose colliders leave it when they are destroyed.
    PhysicsSystem physics;
    Engine engine(engineOptions);
    engine.addSystem(physics);
    installEngineHooks(engine);
    int code = 0;
    try {
        WindowOptions windowOptions;
        windowOptions.width = options.windowWidth;
        windowOptions.height = options.windowHeight;
        Window window(engine, windowOptions);
        GameSceneView view(engine);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) AudioMixer::get().openDevice();
        openFirstScene(engine, options);

        // The engine paces each frame to the frame rate (paceToFrameRate), driver commands' frames included.
        auto paced = [&] { return engine.frame(); };

        if (options.driver) {
            Driver driver(engine);
            addGameCommands(driver);
            driver.screenshot = [&window](const std::string& path, std::string& error) {
                return window.screenshot(path, error);
            };
            auto input = std::make_shared<CommandLines>();
            std::thread([input] {
                std::string line;
                while (std::getline(std::cin, line)) {
                    std::lock_guard lock(input->mutex);
                    input->lines.push_back(line);
                }
                std::lock_guard lock(input->mutex);
                input->ended = true;
            }).detach();
            bool running = true;
            while (running && !driver.quitRequested()) {
                running = paced();
                for (;;) {
                    std::string line;
                    {
                        std::lock_guard lock(input->mutex);
                        if (input->lines.empty()) {
                            // Standard input closed and every command answered: the driver's session is over.
                            if (input->ended) running = false;
                            break;
                        }
                        line = std::move(input->lines.front());
                        input->lines.pop_front();
                    }
                    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
                    if (options.fast) {
                        engine.setPaceToFrameRate(false);
                        window.renderSystem().setPresenting(false);
                    }
                    writeAnswer(driver.handleLine(line));
                    engine.setPaceToFrameRate(true);
                    window.renderSystem().setPresenting(true);
                    if (driver.quitRequested()) break;
                }
            }
        } else {
            std::uint64_t limit = options.frames.value_or(UINT64_MAX);
            for (std::uint64_t i = 0; i < limit && paced(); ++i) {
            }
        }
        engine.scenes().destroyAll();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\nRun with --headless where there is no display.\n";
        code = 3;
    }
    AudioMixer::get().stopAll();
    AudioMixer::get().closeDevice();
    Fonts::shutdown();
    SDL_Quit();
    Settings::get().save();
    Log::closeFile();
    return code;
}

}  // namespace

std::optional<GameOptions> parseGameOptions(const std::vector<std::string>& args, std::string& message) {
    GameOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* flag) -> std::optional<std::string> {
            if (i + 1 >= args.size()) {
                message = std::string(flag) + " needs a value\n" + kUsage;
                return std::nullopt;
            }
            return args[++i];
        };
        if (a == "--headless")
            o.headless = true;
        else if (a == "--driver")
            o.driver = true;
        else if (a == "--offline")
            o.offline = true;
        else if (a == "--realtime")
            o.realtime = true;
        else if (a == "--fast")
            o.fast = true;
        else if (a == "--help" || a == "-h") {
            message = kUsage;
            return std::nullopt;
        } else if (a == "--data-dir") {
            auto v = value("--data-dir");
            if (!v) return std::nullopt;
            o.dataDir = *v;
        } else if (a == "--config") {
            auto v = value("--config");
            if (!v) return std::nullopt;
            o.configFile = *v;
        } else if (a == "--server") {
            auto v = value("--server");
            if (!v) return std::nullopt;
            DeploymentConfig check;
            std::string error;
            if (!setServerAddress(check, *v, error)) {
                message = "--server: " + error + "\n" + kUsage;
                return std::nullopt;
            }
            o.serverUrl = *v;
        } else if (a == "--frames") {
            auto v = value("--frames");
            if (!v) return std::nullopt;
            try {
                std::size_t used = 0;
                unsigned long long n = std::stoull(*v, &used);
                if (used != v->size()) throw std::invalid_argument("trailing");
                o.frames = n;
            } catch (const std::exception&) {
                message = "--frames needs a whole number\n" + std::string(kUsage);
                return std::nullopt;
            }
        } else if (a == "--size") {
            auto v = value("--size");
            if (!v) return std::nullopt;
            int w = 0, h = 0;
            char x = 0, extra = 0;
            if (std::sscanf(v->c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || x != 'x' || w < 320 ||
                h < 180 || w > 7680 || h > 4320) {
                message = "--size needs WIDTHxHEIGHT between 320x180 and 7680x4320\n" + std::string(kUsage);
                return std::nullopt;
            }
            o.windowWidth = w;
            o.windowHeight = h;
        } else {
            message = "unknown argument \"" + a + "\"\n" + kUsage;
            return std::nullopt;
        }
    }
    if (o.dataDir.empty()) o.dataDir = Settings::defaultDataDir();
    return o;
}

int runGame(const GameOptions& options) {
    if (!options.headless) return runWindowed(options);
    auto server = prepareProcess(options);

    EngineOptions engineOptions;
    engineOptions.virtualClock = options.headless && !options.realtime;
    engineOptions.paceToFrameRate = options.realtime;
    // The physics world outlives the engine's objects, whose colliders leave it when they are destroyed.
    PhysicsSystem physics;
    Engine engine(engineOptions);
    engine.addSystem(physics);
    installEngineHooks(engine);
    openFirstScene(engine, options);

    int code = 0;
    if (options.driver) {
        Driver driver(engine);
        addGameCommands(driver);
        std::string line;
        while (!driver.quitRequested() && std::getline(std::cin, line)) {
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            writeAnswer(driver.handleLine(line));
        }
    } else {
        std::uint64_t limit = options.frames.value_or(UINT64_MAX);
        for (std::uint64_t i = 0; i < limit && engine.frame(); ++i) {
        }
    }
    Settings::get().save();
    Log::closeFile();
    return code;
}

}  // namespace verdalis
