#pragma once
// The game process: command-line options, the engine with its scenes, the settings store and log, where the
// services are (the local server it starts or shares when none is configured), and the driver when asked for.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace verdalis {

struct GameOptions {
    bool headless = false;
    bool driver = false;
    bool offline = false;
    // Headless on the real clock, each frame paced to 1/60 s as a window's are (latency measurements).
    bool realtime = false;
    // In a window: the virtual clock without pacing, so a scripted frame runs as fast as it draws (tests).
    bool fast = false;
    std::filesystem::path dataDir;        // empty: the user's data folder
    std::filesystem::path configFile;     // deployment settings; empty: <dataDir>/config.json if present
    std::string serverUrl;                // base URL of every service (--server); empty: as configured, else
                                          // the game's own local server
    std::optional<std::uint64_t> frames;  // headless without driver: quit after this many frames
    std::string firstScene = "LoginSplash";
    int windowWidth = 1280;  // points
    int windowHeight = 720;
};

// Parses argv; on a bad or --help argument returns nothing and fills `message` (usage or the error).
std::optional<GameOptions> parseGameOptions(const std::vector<std::string>& args, std::string& message);

// Runs the game until it quits; returns the process exit code.
int runGame(const GameOptions& options);

}  // namespace verdalis
