#include "support/game_process.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace verdalis::testing {

GameProcess::GameProcess(const std::filesystem::path& binary, const std::filesystem::path& dataDir,
                         Display display, const std::vector<std::string>& extraArgs, Start start) {
    std::vector<std::string> args{"--driver", "--data-dir", dataDir.string()};
    if (start == Start::OfflineMatch) args.insert(args.begin(), "--offline");
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<std::string> environment;
    if (display == Display::Headless)
        args.insert(args.begin(), "--headless");
    else {
        environment.push_back("SDL_RENDER_DRIVER=software");  // the same pixels on every machine
        // The frames a test scripts are the same frames of game time, drawn as fast as they can be.
        args.insert(args.begin(), "--fast");
    }
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    try {
        child_ = std::make_unique<ChildProcess>(binary, args, dataDir / "stderr.log", environment);
    } catch (const std::runtime_error&) {
        child_.reset();
    }
}

nlohmann::json GameProcess::send(const nlohmann::json& cmd, std::chrono::milliseconds timeout) {
    if (!child_ || !child_->writeLine(cmd.dump())) return {{"error", "the game is not running"}};
    std::optional<std::string> line = child_->readLine(timeout);
    if (!line) return {{"error", "no answer to " + cmd.dump()}};
    nlohmann::json answer = nlohmann::json::parse(*line, nullptr, false);
    return answer.is_discarded() ? nlohmann::json{{"error", "not JSON: " + *line}} : answer;
}

int GameProcess::quit() {
    if (!child_) return -1;
    send({{"cmd", "quit"}});
    child_->closeInput();
    return child_->wait();
}

}  // namespace verdalis::testing
