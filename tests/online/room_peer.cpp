// The other device of a match, as a process of its own (so the network gate of the game's process under test
// leaves it alone): room_peer PORT ID_TOKEN USER_ID ROOM connects to the room service on 127.0.0.1:PORT,
// joins ROOM and prints "joined", then one line "event CODE" for every event it hears. It ends when its
// standard input closes.
#include "services/room/notification_dispatch.h"
#include "services/room/room_client.h"
#include "services/runtime/runtime.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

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

bool inputClosed() {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 0) <= 0) return false;
    char byte;
    return read(STDIN_FILENO, &byte, 1) <= 0;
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
        while (!inputClosed()) {
            services::pumpMainThreadUntil([] { return false; }, std::chrono::milliseconds(5));
            if (peer.connected && !asked) asked = client.joinRoom(argv[4]);
        }
        client.removeListener(&peer);
    }
    runtime.shutdown();
    return 0;
}
