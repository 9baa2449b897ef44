/*
 * Lets an outside program run the engine with one JSON command per line. handleLine parses the
 * line, dispatch looks up the handler by its "cmd", and the handler's result or its exception
 * becomes the JSON answer. Handlers check their arguments with the require helpers, which throw
 * DriverError. Commands that simulate input feed it first and then run engine frames themselves,
 * so the answer describes the state after the input was handled.
 */
#include "engine/driver.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "engine/component.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/press_target.h"
#include "engine/text_input.h"
#include "engine/time.h"

namespace verdalis {
namespace {

using Json = nlohmann::json;

Json vec(Vec3 v) { return Json::array({v.x, v.y, v.z}); }

// Returns a reference into `cmd`, valid only as long as the command is. The throw ends the
// handler, and handleLine turns it into an error answer.
const Json& require(const Json& cmd, const char* key) {
    if (!cmd.contains(key)) throw DriverError(std::string("missing \"") + key + "\"");
    return cmd[key];
}

long requireCount(const Json& cmd, const char* key, long max) {
    const Json& v = require(cmd, key);
    // The type is tested first, because get<long> throws its own, less helpful error on a string.
    if (!v.is_number_integer() || v.get<long>() < 0 || v.get<long>() > max)
        throw DriverError(std::string("\"") + key + "\" must be a whole number from 0 to " +
                          std::to_string(max));
    return v.get<long>();
}

std::string requireString(const Json& cmd, const char* key) {
    const Json& v = require(cmd, key);
    if (!v.is_string()) throw DriverError(std::string("\"") + key + "\" must be a string");
    return v.get<std::string>();
}

// PressTarget is an interface beside Component, so it is found with a cast over the components.
// The first match counts; null means the object is not a button.
PressTarget* pressTargetOf(const GameObject& go) {
    for (Component* c : go.getComponents<Component>())
        if (auto* t = dynamic_cast<PressTarget*>(c)) return t;
    return nullptr;
}

std::string quotedNames(const std::vector<GameObject*>& objects) {
    std::string names;
    for (const GameObject* go : objects) names += (names.empty() ? "\"" : ", \"") + go->name() + "\"";
    return names;
}

// Every frame a command may run is bounded so a test can never hang the process forever.
constexpr long kMaxFramesPerCommand = 10'000'000;

}  // namespace

// Registers the built-in commands. Most handlers capture `this`, so they work on this very Driver
// object.
Driver::Driver(Engine& engine) : engine_(engine) {
    addCommand("frames", [this](const Json& cmd) {
        long n = requireCount(cmd, "n", kMaxFramesPerCommand);
        engine_.runFrames(std::uint64_t(n));
        return Json{{"time", Time::time()}, {"frame", Time::frameCount()}};
    });
    addCommand("scene", [this](const Json&) { return Json{{"scene", engine_.scenes().activeSceneName()}}; });
    addCommand("objects", [this](const Json&) {
        Json list = Json::array();
        for (const auto& go : engine_.scenes().objects()) {
            // Only live, active objects are listed, so "active" is true in each entry.
            if (!go->alive() || !go->activeInHierarchy()) continue;
            list.push_back({{"name", go->name()},
                            {"tag", go->tag()},
                            {"layer", go->layer()},
                            {"position", vec(go->transform().position())},
                            {"active", go->activeInHierarchy()}});
            if (const PressTarget* button = pressTargetOf(*go)) {
                // back() is the entry just added; only buttons get these two keys.
                list.back()["label"] = button->shownLabel();
                list.back()["operation"] = button->boundOperation();
            }
        }
        return Json{{"objects", list}};
    });
    addCommand("press", [this](const Json& cmd) {
        // Counts the ways the target was named, so that giving none or several is an error rather
        // than a silent choice.
        int given = int(cmd.contains("object")) + int(cmd.contains("button")) + int(cmd.contains("label"));
        if (given != 1) throw DriverError("give exactly one of \"object\", \"button\" or \"label\"");
        GameObject* go = nullptr;
        if (cmd.contains("object")) {
            std::string name = requireString(cmd, "object");
            go = GameObject::find(name);
            if (!go) throw DriverError("no active object named \"" + name + "\"");
        } else {
            go = &findActiveButton(cmd);
        }
        return pressObject(*go);
    });
    addCommand("pointer", [this](const Json& cmd) {
        std::string action = requireString(cmd, "action");
        PointerAction a;
        if (action == "down")
            a = PointerAction::Down;
        else if (action == "move")
            a = PointerAction::Move;
        else if (action == "up")
            a = PointerAction::Up;
        else
            throw DriverError("\"action\" must be \"down\", \"move\" or \"up\"");
        const Json& x = require(cmd, "x");
        const Json& y = require(cmd, "y");
        if (!x.is_number() || !y.is_number()) throw DriverError("\"x\" and \"y\" must be numbers");
        std::string space = cmd.contains("space") ? requireString(cmd, "space") : "screen";
        Vec2 screen;
        if (space == "world")
            screen = engine_.camera().worldToScreen({x.get<float>(), y.get<float>(), 0});
        else if (space == "screen")
            screen = {x.get<float>(), y.get<float>()};
        else
            throw DriverError("\"space\" must be \"world\" or \"screen\"");
        // The event is fed before the frame, so that this frame can handle it. The world point in
        // the answer is worked out afterwards, with the camera as the frame left it.
        engine_.input().feed(a, screen);
        engine_.frame();
        Vec3 world = engine_.camera().screenToWorld(screen);
        return Json{{"screen", {screen.x, screen.y}}, {"world", vec(world)}};
    });
    addCommand("type", [this](const Json& cmd) {
        std::string name = requireString(cmd, "object");
        std::string text = requireString(cmd, "text");
        GameObject* go = GameObject::find(name);
        if (!go) throw DriverError("no active object named \"" + name + "\"");
        // The first component that takes text gets all of it, followed by one frame. If none does,
        // the loop ends and the error below is thrown.
        for (Component* c : go->getComponents<Component>()) {
            if (auto* field = dynamic_cast<TextInputTarget*>(c)) {
                field->typeText(text);
                engine_.frame();
                return Json{{"typed", name}};
            }
        }
        throw DriverError("\"" + name + "\" is not an input field");
    });
    addCommand("wait", [this](const Json& cmd) {
        std::string what = requireString(cmd, "for");
        std::string value = requireString(cmd, "value");
        // At least one bound is required. With only "max_seconds", the frame limit falls back to
        // kMaxFramesPerCommand, so both limits still apply.
        if (!cmd.contains("max_frames") && !cmd.contains("max_seconds"))
            throw DriverError("give \"max_frames\", \"max_seconds\" or both");
        long maxFrames = cmd.contains("max_frames") ? requireCount(cmd, "max_frames", kMaxFramesPerCommand)
                                                    : kMaxFramesPerCommand;
        // Wall-clock bound: headless frames run far faster than a network answers, so a wait on a reply
        // from a server is bounded in real seconds, not in frames.
        std::optional<std::chrono::steady_clock::time_point> deadline;
        if (cmd.contains("max_seconds")) {
            const Json& v = cmd["max_seconds"];
            if (!v.is_number() || v.get<double>() < 0 || v.get<double>() > 3600)
                throw DriverError("\"max_seconds\" must be a number from 0 to 3600");
            deadline = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(v.get<double>()));
        }
        // The branches below fill in the condition that is tested before the first frame and after
        // each one. Those that capture by reference are fine because `value` and `from` outlive
        // the wait.
        std::function<bool()> reached;
        std::size_t from = 0;
        if (what == "scene") {
            reached = [&] { return engine_.scenes().activeSceneName() == value; };
        } else if (what == "log") {
            // Without "from", only lines logged after this point count. To catch a line written
            // between two commands, pass the "next" of an earlier "log" answer as "from".
            from = cmd.contains("from") ? std::size_t(requireCount(cmd, "from", 1L << 40)) : Log::count();
            reached = [&] { return Log::containsSince(from, value); };
        } else if (what == "button") {
            // Until a button bound to the operation `value` (with `n`, the one of that argument) takes
            // presses: one on a panel still sliding in takes none yet.
            Json probe{{"button", value}};
            if (cmd.contains("n")) probe["n"] = cmd["n"];
            // `probe` is copied because it goes out of scope at the end of this branch, before the
            // wait runs.
            reached = [this, probe] {
                // findActiveButton reports no match and several matches by throwing; here both
                // just mean "not yet", and the next frame tries again.
                try {
                    findActiveButton(probe);
                    return true;
                } catch (const DriverError&) {
                    return false;
                }
            };
        } else {
            throw DriverError("\"for\" must be \"scene\", \"log\" or \"button\"");
        }
        bool outOfTime = false;
        long ran = runUntil(
            [&] {
                // The condition is tested before the clock, so a goal reached in the same frame as
                // the deadline counts as success, and a limit of 0 seconds still gets one test.
                if (reached()) return true;
                if (!deadline) return false;
                outOfTime = std::chrono::steady_clock::now() >= *deadline;
                // Waiting on the wall clock, the frames need not spin a core: a short nap between frames
                // leaves the network its time at little cost in answers.
                if (!outOfTime) std::this_thread::sleep_for(std::chrono::microseconds(500));
                return outOfTime;
            },
            maxFrames);
        // The timeout also ends runUntil as "done", with a frame count of 0 or more, so it has to
        // be turned into a failure here.
        if (outOfTime) ran = -1;
        if (ran < 0) {
            std::string bound =
                outOfTime ? cmd["max_seconds"].dump() + " seconds" : std::to_string(maxFrames) + " frames";
            throw DriverError("waited " + bound + " for " + what + " \"" + value + "\"");
        }
        return Json{{"frames", ran}, {"time", Time::time()}};
    });
    addCommand("log", [](const Json& cmd) {
        std::size_t from = cmd.contains("from") ? std::size_t(requireCount(cmd, "from", 1L << 40)) : 0;
        // "next" is the log's length now; given back as "from", it continues where this answer
        // stopped.
        return Json{{"lines", Log::linesFrom(from)}, {"next", Log::count()}};
    });
    addCommand("pause", [this](const Json&) {
        engine_.setApplicationPaused(true);
        return Json{{"paused", true}};
    });
    addCommand("resume", [this](const Json&) {
        engine_.setApplicationPaused(false);
        return Json{{"paused", false}};
    });
    addCommand("screenshot", [this](const Json& cmd) {
        std::string path = requireString(cmd, "path");
        // The callback is set from outside; an empty one means there is no window to capture.
        if (!screenshot) throw DriverError("screenshots need a window; this process is headless");
        std::string error;
        if (!screenshot(path, error)) throw DriverError(error.empty() ? "screenshot failed" : error);
        return Json{{"path", path}};
    });
    addCommand("quit", [this](const Json&) {
        // Both the driver and the engine are told to quit, and the command still gets its answer.
        quit_ = true;
        engine_.quit();
        return Json{{"quit", true}};
    });
}

// Finds the one button that matches by operation or by shown label and can take a press now. It
// throws when there is none or more than one, so a test never presses an arbitrary button.
GameObject& Driver::findActiveButton(const Json& cmd) {
    bool byOperation = cmd.contains("button");
    const char* key = byOperation ? "button" : "label";
    std::string wanted = requireString(cmd, key);
    // "n" picks, among the buttons of one operation, the one that runs it with that argument.
    std::optional<long> argument;
    if (cmd.contains("n")) {
        const Json& n = cmd["n"];
        if (!n.is_number_integer()) throw DriverError("\"n\" must be a whole number");
        argument = n.get<long>();
    }
    // Matches that are hidden or not accepting presses are kept apart, only to be named in the
    // error. That tells a button that isn't ready from one that doesn't exist.
    std::vector<GameObject*> active, inactive;
    for (const auto& go : engine_.scenes().objects()) {
        if (!go->alive()) continue;
        const PressTarget* button = pressTargetOf(*go);
        if (!button || (byOperation ? button->boundOperation() : button->shownLabel()) != wanted) continue;
        // Applied only when "n" was given; otherwise buttons of the same operation with different
        // arguments all match and may be reported as ambiguous.
        if (argument && button->pressArgument() != argument) continue;
        (go->activeInHierarchy() && button->acceptsPress() ? active : inactive).push_back(go.get());
    }
    std::string what = byOperation ? "bound to \"" + wanted + "\"" : "showing \"" + wanted + "\"";
    if (argument) what += " with n = " + std::to_string(*argument);
    if (active.size() == 1) return *active.front();
    if (active.size() > 1)
        throw DriverError(std::to_string(active.size()) + " active buttons are " + what + ": " +
                          quotedNames(active));
    std::string error = "no active button " + what;
    if (!inactive.empty()) error += " (not taking presses: " + quotedNames(inactive) + ")";
    throw DriverError(error);
}

// Presses at a screen position instead of calling the object directly, so anything lying on top
// can take the press, as it would for a player.
Driver::Json Driver::pressObject(GameObject& go) {
    std::optional<Vec2> at;
    // The first component that offers an anchor decides where to press; without one, the object's
    // position is projected through the camera.
    for (Component* c : go.getComponents<Component>()) {
        if ((at = c->pointerAnchor())) break;
    }
    Vec2 screen = at ? *at : engine_.camera().worldToScreen(go.transform().position());
    // Copied now, because the frames below run game code that may destroy the object; `go` is not
    // used after this.
    std::string name = go.name();
    engine_.input().feed(PointerAction::Move, screen);
    engine_.input().feed(PointerAction::Down, screen);
    // A frame runs between Down and Up, so the engine can handle the press and the object that
    // took it can be read while the pointer is still held.
    engine_.frame();
    GameObject* hit = engine_.input().pressedObject();
    std::string hitName = hit ? hit->name() : "";
    engine_.input().feed(PointerAction::Up, screen);
    engine_.frame();
    Json answer{{"pressed", name}, {"screen", {screen.x, screen.y}}, {"hit", hitName}};
    // Only a warning, since the press has already taken place, on whatever was there.
    if (hitName != name)
        answer["warning"] = hitName.empty() ? "nothing under the pointer took the press"
                                            : "the press landed on \"" + hitName + "\"";
    return answer;
}

void Driver::addCommand(std::string name, Handler handler) {
    // Adding a name that already exists replaces the earlier handler.
    commands_[std::move(name)] = std::move(handler);
}

// Returns how many frames it took, or −1 if the limit came first. The test comes before the first
// frame, so a condition that already holds gives 0 and runs nothing; one met after the second
// frame gives 2.
long Driver::runUntil(const std::function<bool()>& done, long maxFrames) {
    if (done()) return 0;
    for (long i = 1; i <= maxFrames; ++i) {
        engine_.frame();
        if (done()) return i;
    }
    return -1;
}

Driver::Json Driver::dispatch(const Json& command) {
    if (!command.is_object()) throw DriverError("a command is a JSON object");
    if (!command.contains("cmd") || !command["cmd"].is_string()) throw DriverError("missing \"cmd\"");
    std::string name = command["cmd"].get<std::string>();
    auto it = commands_.find(name);
    if (it == commands_.end()) throw DriverError("unknown command \"" + name + "\"");
    return it->second(command);
}

std::string Driver::handleLine(const std::string& line) {
    // With exceptions turned off, bad input gives a discarded value, which is tested below.
    Json command = Json::parse(line, nullptr, false);
    Json answer;
    if (command.is_discarded()) {
        answer = Json{{"error", "not valid JSON"}};
    } else {
        try {
            // The catch takes any std::exception, so errors from the JSON library or from game
            // code run by a frame also become an answer instead of ending the process.
            answer = dispatch(command);
        } catch (const std::exception& e) {
            answer = Json{{"error", e.what()}};
        }
    }
    // An indent of −1 keeps the answer on one line, with line breaks in strings escaped. Invalid
    // UTF-8, for example from a log line, is replaced, because by default dump would throw here,
    // outside the try.
    return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace verdalis
