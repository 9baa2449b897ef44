// The other device of a match, as a process of its own (so the network gate of the game's process under test
// leaves it alone): room_peer PORT ID_TOKEN USER_ID ROOM connects to the room service on 127.0.0.1:PORT,
// joins ROOM and prints "joined", then one line "event CODE" for every event it hears (and "left N
// inactive|gone", "entered N" for the other player). A line "raise CODE true|false" on its standard input
// raises that event with that bool; "raisev CODE KIND ..." with another payload: "none", "int N",
// "float F", "text WORD" or "vecs COUNT X Y Z" (COUNT copies of one vector; nan and inf are read as such).
// It ends when its standard input closes.
#include "services/room/notification_dispatch.h"
#include "services/room/room_client.h"
#include "services/runtime/runtime.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace verdalis;

namespace {

struct Peer : services::RoomListener {
    bool connected = false;
    bool joined = false;
    void onConnectedToMaster() override { connected = true; }
    void onJoinRoomFailed(int code, const std::string& message) override {
        std::fprintf(stderr, "join refused: %d %s\n", code, message.c_str());
    }
    void onDisconnected(const std::string& cause) override {
        std::fprintf(stderr, "disconnected: %s\n", cause.c_str());
    }
    void onJoinedRoom() override {
        joined = true;
        std::printf("joined\n");
        std::fflush(stdout);
    }
    void onPlayerLeftRoom(const services::Actor& actor, bool inactive) override {
        std::printf("left %d %s\n", int(actor.number), inactive ? "inactive" : "gone");
        std::fflush(stdout);
    }
    void onPlayerEnteredRoom(const services::Actor& actor) override {
        std::printf("entered %d\n", int(actor.number));
        std::fflush(stdout);
    }
    void onEvent(std::uint8_t code, const services::Value&, std::int32_t) override {
        std::printf("event %d\n", int(code));
        std::fflush(stdout);
    }
};

// The payload a "raisev" line names after its code; nothing for a line it cannot read.
std::optional<services::Value> payloadOf(const std::string& rest) {
    char kind[8] = {};
    int used = 0;
    if (std::sscanf(rest.c_str(), "%7s %n", kind, &used) < 1) return std::nullopt;
    const char* args = rest.c_str() + used;
    const std::string k = kind;
    if (k == "none") return services::Value();
    int n = 0;
    float x = 0, y = 0, z = 0;
    char word[64] = {};
    if (k == "int" && std::sscanf(args, "%d", &n) == 1) return services::Value(std::int32_t(n));
    if (k == "float" && std::sscanf(args, "%f", &x) == 1) return services::Value(x);
    if (k == "text" && std::sscanf(args, "%63s", word) == 1) return services::Value(std::string(word));
    if (k == "vecs" && std::sscanf(args, "%d %f %f %f", &n, &x, &y, &z) == 4 && n >= 0 && n <= 4096)
        return services::Value(std::vector<Vec3>(std::size_t(n), Vec3{x, y, z}));
    return std::nullopt;
}

// Reads what standard input holds now into `buffer`; false once it has closed.
bool readInput(std::string& buffer) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 0) <= 0) return true;
    char chunk[256];
    ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, std::size_t(n));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: room_peer PORT ID_TOKEN USER_ID ROOM\n");
        return 2;
    }
    // A forked child holds copies of its parent's sockets; closed here, so the parent's sockets end when the
    // parent closes them, as they would on two devices.
    ::close_range(3, ~0U, 0);
    services::Runtime runtime;
    {
        services::RoomClientSettings settings;
        settings.port = static_cast<std::uint16_t>(std::stoi(argv[1]));
        Peer peer;
        services::RoomClient client(settings);
        client.addListener(&peer);
        client.connect({argv[2], {{"userID", argv[3]}, {"loggedType", "5"}}});
        bool asked = false;
        std::string input;
        while (readInput(input)) {
            services::pumpMainThreadUntil([] { return false; }, std::chrono::milliseconds(5));
            if (peer.connected && !asked) asked = client.joinRoom(argv[4]);
            for (auto nl = input.find('\n'); nl != std::string::npos; nl = input.find('\n')) {
                std::string line = input.substr(0, nl);
                input.erase(0, nl + 1);
                int code = 0;
                char value[8] = {};
                int used = 0;
                if (std::sscanf(line.c_str(), "raisev %d %n", &code, &used) == 1 && used > 0) {
                    if (auto payload = payloadOf(line.substr(std::size_t(used))))
                        client.raise(std::uint8_t(code), *payload);
                    else
                        std::fprintf(stderr, "unreadable payload: %s\n", line.c_str());
                } else if (std::sscanf(line.c_str(), "raise %d %7s", &code, value) == 2) {
                    client.raise(std::uint8_t(code), services::Value(std::string(value) == "true"));
                }
            }
        }
        client.removeListener(&peer);
    }
    runtime.shutdown();
    return 0;
}
