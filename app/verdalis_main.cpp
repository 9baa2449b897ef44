#include <iostream>
#include <string>
#include <vector>

#include "app/game_app.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string message;
    auto options = verdalis::parseGameOptions(args, message);
    if (!options) {
        std::cerr << message << "\n";
        return message.rfind("usage:", 0) == 0 ? 0 : 2;
    }
    return verdalis::runGame(*options);
}
