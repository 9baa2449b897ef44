// The connection-lost dialog in the real game against a real server on loopback, the device's network put
// down and up with the driver's `net` command: the loss opens the dialog with its buttons unusable, the room
// service is asked to connect again only at a backed-off pace while the server is away, the buttons come
// back once it answers, reconnecting closes the dialog, and closing goes back to the first scene with the
// guest's session kept, so the same player comes back.

#include "sign_in_fixture.h"

namespace verdalis::e2e {
namespace {

class ConnectionLostTest : public SignInTest {
protected:
    void net(bool up) { must({{"cmd", "net"}, {"up", up}}); }
    // The number of log lines from `from` holding `text`.
    int countLog(const std::string& text, long from) {
        int n = 0;
        const Json answer = send({{"cmd", "log"}, {"from", from}});
        for (const Json& line : answer["lines"]) n += line.get<std::string>().find(text) != std::string::npos;
        return n;
    }
    bool pressable(const std::string& operation) {
        return !send({{"cmd", "press"}, {"button", operation}}).contains("error");
    }
};

TEST_F(ConnectionLostTest, ALossInTheMenuIsOfferedBackOnceTheServerAnswersAndClosingKeepsTheGuest) {
    startGame();
    press("GuestLogin");
    ASSERT_TRUE(waitScene("Menu"));
    const std::string id = storedId();
    ASSERT_FALSE(id.empty());

    long from = logNext();
    net(false);
    ASSERT_TRUE(waitLog("No Conecta a internet!!", from, 5));
    ASSERT_TRUE(active("ConnectionLostDialog"));
    EXPECT_TRUE(waitLog("Notice textConnect: verificando la conexión a internet...", from, 1));
    EXPECT_FALSE(pressable("reconectarAplicacion")) << "no button while the connection is being checked";
    EXPECT_FALSE(pressable("closeApp"));

    // The server goes away while the network is down; back up, the room service is asked again, but at a
    // growing pause, not once a frame.
    server().stop();
    from = logNext();
    net(true);
    must({{"cmd", "frames"}, {"n", 600}});
    int attempts = countLog("Connecting to the room service again", from);
    EXPECT_GE(attempts, 1);
    EXPECT_LE(attempts, 3) << "600 frames asked the server " << attempts << " times";

    server().start();
    ASSERT_TRUE(waitLog("Notice textConnect: Conectado !Vamos a Jugar¡", from, 30));
    // No match in progress: reconnecting is all there is to do, and the dialog closes.
    from = logNext();
    press("reconectarAplicacion");
    ASSERT_TRUE(waitLog("Connection back with no match to rejoin", from, 30));
    must({{"cmd", "frames"}, {"n", 2}});
    EXPECT_FALSE(active("ConnectionLostDialog"));
    EXPECT_EQ(send({{"cmd", "scene"}})["scene"], "Menu");

    // Lost again, then closed: back to the first scene, and the kept guest signs in by itself.
    from = logNext();
    net(false);
    ASSERT_TRUE(waitLog("No Conecta a internet!!", from, 5));
    net(true);
    ASSERT_TRUE(waitLog("Notice textConnect: Conectado !Vamos a Jugar¡", from, 30));
    press("closeApp");
    ASSERT_TRUE(waitScene("LoginSplash"));
    ASSERT_TRUE(waitScene("Menu"));
    EXPECT_EQ(storedId(), id) << "the guest is the same player after the way back to the first scene";
    EXPECT_FALSE(active("ConnectionLostDialog"));
}

}  // namespace
}  // namespace verdalis::e2e
