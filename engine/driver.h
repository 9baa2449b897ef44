#pragma once
// The control channel of a game process: one JSON command per line in, exactly one JSON answer line out.
// Commands act through the same paths a person uses (pointer presses go through Input, not to controllers).
// Layers above the engine add their own commands (for example the match-state dump and the table's aiming
// commands) with addCommand. A bad command answers {"error": "..."} and the game keeps running.

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace verdalis {

class Engine;
class GameObject;

class Driver {
public:
    using Json = nlohmann::json;
    // A handler answers the command's JSON object; throwing DriverError (or any std::exception) answers
    // {"error": message}.
    using Handler = std::function<Json(const Json& command)>;

    explicit Driver(Engine& engine);

    void addCommand(std::string name, Handler handler);
    // Parses and runs one line, returning the one-line answer (no newline).
    std::string handleLine(const std::string& line);
    bool quitRequested() const { return quit_; }

    // Screenshots need a renderer; until one registers, the command answers an error.
    std::function<bool(const std::string& path, std::string& error)> screenshot;

    Engine& engine() { return engine_; }

    // Runs frames until `done` holds or `maxFrames` ran; returns the frames run, or -1 when it never held.
    long runUntil(const std::function<bool()>& done, long maxFrames);

private:
    Json dispatch(const Json& command);
    // The one active button a "press" names by "button" (its operation) or "label" (its text).
    GameObject& findActiveButton(const Json& command);
    // A pointer press and release at the object, a frame each, as a person's tap.
    Json pressObject(GameObject& go);
    Engine& engine_;
    std::map<std::string, Handler> commands_;
    bool quit_ = false;
};

struct DriverError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace verdalis
