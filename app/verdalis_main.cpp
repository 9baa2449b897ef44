#include <iostream>
#include <string>
#include <vector>

#include "app/game_app.h"
#include "services/runtime/runtime.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string message;
    auto options = verdalis::parseGameOptions(args, message);
    if (!options) {
        std::cerr << message << "\n";
        return message.rfind("usage:", 0) == 0 ? 0 : 2;
    }
    // Built before the engine and everything in it, shut down after them: see services/runtime/runtime.h.
    verdalis::services::Runtime runtime;
    int code = verdalis::runGame(*options);
    runtime.shutdown();
    return code;
}
