// Requests no honest game sends, made with a raw HTTP client against the real server: each must be refused
// with its reason, leave every record readable and decodable by the game, and keep the server serving.

#include "tests/server/support/server_process.h"
#include "tests/server/support/test_http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace verdalis::test {
namespace {

using boost::beast::http::verb;
using nlohmann::json;

// Drives one live server through a table of HTTP requests, where each row holds the caller, the
// request and the status and message expected back. Two accounts are signed up first, and their
// ids replace the "{V}" and "{C}" markers just before a request goes out, so rows can be written
// before the ids are known. All rows share one server and run in table order, because some depend
// on what earlier ones left: a read of planted rows comes before the write that cleans them, and
// the sign-in rows count up failures. After the table, the stored records are read back and
// compared with what the set-up wrote, and then a refund and a sign-in must still succeed.
struct Abuse {
    const char* what;
    char caller;  // 'V' the victim, 'C' the cheater (a guest), '-' no token
    verb method;
    std::string target;  // "{V}" and "{C}" stand for the users' ids
    // Goes through the same marker replacement as the target; left empty for reads and deletes.
    std::string body;
    int status;
    std::string reason;  // a part of the error message; "" for a 200
    // Asks for the answer as an event stream. It comes last with a default, so ordinary rows can
    // leave it out.
    bool stream = false;
};

// The order of the phases matters: the set-up writes come first, then the planted rows, which a
// later whole write would drop, then the table, then the read-back. The refund follows the
// read-back because it changes the coins that the read-back compares.
TEST(AbuseTest, CheatingRequestsAreRefusedWithTheirReasonAndHurtNobody) {
    // The limits are lowered so that few requests reach them: two failed sign-ins start a
    // back-off, and a player may write 262144 bytes an hour.
    ServerProcess server(
        json{{"identity", {{"signInFailuresBeforeBackoff", 2}, {"signInMaxBackoffSeconds", 2}}},
             {"storage", {{"writeBytesPerPlayerPerHour", 256 * 1024}}}});
    server.start();
    // The keys are the caller letters of the table and also the letters inside the markers. V has
    // an e-mail and password because the sign-in rows need an account with a password; C has
    // neither.
    const std::map<char, TestUser> users{
        {'V', signUpEmail(server.port(), "v@example.com", "secret-v1", "Vera")},
        {'C', signUpGuest(server.port())}};
    // Takes its text by value, so the template in the table stays as it was and can be filled
    // again.
    auto fill = [&](std::string text) {
        for (const auto& [name, user] : users) {
            // The std::string around the brace is needed: adding a char to a bare literal would
            // move a pointer instead of joining text.
            const std::string marker = std::string("{") + name + "}";
            // Each search starts again from the beginning of the text, which ends only because a
            // user id does not itself contain a marker.
            for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker))
                text.replace(at, marker.size(), user.uid);
        }
        return text;
    };
    // Both target and body are filled here, so callers pass templates. A caller other than '-'
    // must be a key of users, since at() throws for an unknown one.
    auto send = [&](char caller, verb method, const std::string& target, const std::string& body = "",
                    bool stream = false) {
        Headers headers;
        if (caller != '-') headers = bearer(users.at(caller).idToken);
        // Turns a plain read into a request for a stream. Another player's whole record may be
        // read but not streamed, so this header alone decides between a 200 and a 403.
        if (stream) headers["Accept"] = "text/event-stream";
        return httpRequest(server.port(), method, fill(target), fill(body), headers);
    };

    // What the game writes: the victim's whole record, a game naming the cheater, a friend request from the
    // cheater, the admin totals.
    const json victim = {{"playFabId", users.at('V').uid},
                         {"email", "v@example.com"},
                         {"password", ""},
                         {"playerName", "Vera"},
                         {"coins", 500},
                         {"loggedType", 1},
                         {"cues", "'0'"},
                         {"usedCue", "'0';'0';'0';'0'"},
                         {"club", ""},
                         {"chats", "'0'"},
                         {"nombres", ""},
                         {"apellidos", ""},
                         {"sexo", ""},
                         {"cedula", "1712345678"},
                         {"celular", "0991234567"},
                         {"imageUrl", ""},
                         {"isLive", false}};
    // Keeps its marker, since send fills it. Rows that address one member cut the last 5
    // characters, \".json\", and append for example \"/Apuesta.json\".
    const std::string game = "/db/Games/PARTIDA{V}-241226120000000000.json";
    // Recorded before the record is written, and equal to the 500 coins which that record claims.
    server.owe("players/" + users.at('V').uid + "/coins", 500);  // as a grant would
    // The set-up writes use ASSERT, because the refusals and the read-back below would mean
    // nothing without these records.
    ASSERT_EQ(send('V', verb::put, "/db/players/{V}.json", victim.dump()).status, 200);
    ASSERT_EQ(send('V', verb::put, game,
                   R"({"Id_Juego":"PARTIDA{V}-241226120000000000","Estado":1,"PlayerOwner":"{V}",)"
                   R"("PlayerOpponnet":"{C}","Apuesta":200,"PlayersCount":2})")
                  .status,
              200);
    // C writes into V's list, under its own id as the key and with the same id in friendId. The
    // later rows try to change this entry, and it must come back with state 1.
    ASSERT_EQ(send('C', verb::put, "/db/gamefriends/{V}/{C}.json",
                   R"({"friendId":"{C}","friendName":"Cris","imageUrl":"","state":1})")
                  .status,
              200);
    ASSERT_EQ(send('V', verb::put, "/db/verdalis/admin.json", R"({"Sales":0,"Profit":0,"saldo_recargas":0})")
                  .status,
              200);
    // What an older server or a hand edit may have left: a key that is not UTF-8, a value that is not JSON, a
    // leaf with children. Reads skip them; the next write of the node drops them.
    // What the server owes: the Sales a purchase left to count, the refund of an interrupted game.
    server.owe("verdalis/admin/Sales", 5);
    // Covers the refund near the end of the test: 500 coins in the record plus these 50 make the
    // 550 that C writes. The 5 Sales above likewise match the row that raises Sales from 0 to 5.
    server.owe("players/" + users.at('V').uid + "/coins", 50);
    // These paths are built from the real id because they go straight to the server object and not
    // through send, so a marker would stay unfilled.
    server.plantTreeRows(
        {{"verdalis/admin/\xFF", "1"},
         {"players/" + users.at('V').uid + "/nombres/x", "1"},
         {"gamefriends/" + users.at('V').uid + "/\xFF/state", "1"},
         {"Games/PARTIDA" + users.at('V').uid + "-241226120000000000/created", "{not json"}});

    // The bounds are those of a signed 32-bit integer, so 2147483648 is the first value too large
    // and -2147483649 the first too small. The 4294967296 in one row is 2^32, whose low 32 bits
    // are all zero, so cutting it down would give 0. Rows put the member's name in front where the
    // message must name it too.
    const std::string int32Reason = "must be an integer from -2147483648 to 2147483647";
    const std::string signIn = "/v1/accounts:signInWithPassword";
    const std::string wrongPassword = R"({"email":"v@example.com","password":"guess-1"})";
    // 307200 bytes, more than the 262144 allowed in an hour, so a single request passes the quota
    // whatever was written before.
    const std::string pile(300 * 1024, 'x');
    // Keep the sign-in rows together and in this order. The first two wrong passwords are answered
    // as plain failures and start the wait; the next three attempts must arrive while it lasts,
    // and even the right password or another letter case of the address is then turned away.
    const std::vector<Abuse> cases{
        // Integers the game reads in 32 bits.
        {"another's coins past 2^31", 'C', verb::put, "/db/players/{V}/coins.json", "2147483648", 400,
         "\"coins\" of a player record " + int32Reason},
        {"a whole record with coins past 2^31", 'C', verb::put, "/db/players/{C}.json",
         R"({"playFabId":"{C}","playerName":"Cris","coins":4294967296})", 400, int32Reason},
        {"own coins below -2^31", 'C', verb::put, "/db/players/{C}/coins.json", "-2147483649", 400,
         int32Reason},
        {"Profit at 2^31", 'C', verb::put, "/db/verdalis/admin/Profit.json", "2147483648", 400,
         "\"Profit\" of the admin totals " + int32Reason},
        {"a new admin total past 2^31", 'C', verb::put, "/db/verdalis/admin/bonus.json", "2147483648", 400,
         "\"bonus\" of the admin totals " + int32Reason},
        {"a club's balance past 2^31", 'C', verb::put, "/db/clubs/K1/saldo.json", "2147483648", 400,
         "\"saldo\" of a club " + int32Reason},
        {"a game's pot past 2^31", 'C', verb::put, game.substr(0, game.size() - 5) + "/Apuesta.json",
         "2147483648", 400, "\"Apuesta\" of a game record " + int32Reason},
        // Shapes the game's readers refuse.
        {"a fractional coin count", 'C', verb::put, "/db/players/{C}/coins.json", "1.5", 400, int32Reason},
        {"coins as text", 'C', verb::put, "/db/players/{C}.json", R"({"playFabId":"{C}","coins":"100"})", 400,
         int32Reason},
        {"coins made an object", 'C', verb::put, "/db/players/{C}/coins/a.json", "1", 400, int32Reason},
        {"a name that is not text", 'C', verb::put, "/db/players/{C}/playerName.json", "7", 400,
         "\"playerName\" of a player record must be a string"},
        {"isLive as text", 'C', verb::put, "/db/players/{C}/isLive.json", "\"yes\"", 400,
         "must be true or false"},
        {"a member the record has not", 'C', verb::put, "/db/players/{C}/junk.json", "1", 400,
         "a player record has no member \"junk\""},
        {"a record claiming another's id", 'C', verb::put, "/db/players/{C}.json", R"({"playFabId":"{V}"})",
         400, "\"playFabId\" of a player record must be its key"},
        {"a game state outside 0..2", 'C', verb::put, game.substr(0, game.size() - 5) + "/Estado.json", "7",
         400, "\"Estado\" of a game record must be 0, 1 or 2"},
        {"a friend entry without state", 'C', verb::put, "/db/gamefriends/{V}/{C}.json",
         R"({"friendId":"{C}","friendName":"Cris"})", 400, "a friend entry must have its \"state\""},
        {"removing a friend entry's state", 'C', verb::delete_, "/db/gamefriends/{V}/{C}/state.json", "", 400,
         "a friend entry must have its \"state\""},
        {"a friend state as text", 'C', verb::put, "/db/gamefriends/{V}/{C}/state.json", "\"2\"", 400,
         "must be 0, 1 or 2"},
        {"a friend entry naming someone else", 'C', verb::put, "/db/gamefriends/{V}/{C}.json",
         R"({"friendId":"{V}","state":2})", 400, "\"friendId\" of a friend entry must be its key"},
        {"a whole list with a bad entry", 'C', verb::put, "/db/gamefriends/{C}.json",
         R"({"{V}":{"friendId":"{V}","state":9}})", 400, "must be 0, 1 or 2"},
        // Keys: UTF-8 without control characters or . $ # [ ] /.
        {"a key that is not UTF-8", 'C', verb::put, "/db/verdalis/admin/%FF.json", "1", 400,
         "keys are 1 to 768 bytes of UTF-8"},
        {"reading below a key that is not UTF-8", 'C', verb::get, "/db/players/%FF.json", "", 400,
         "invalid key \"%FF\""},
        {"a key with a control character", 'C', verb::put, "/db/players/{C}/a%01.json", "1", 400,
         "invalid key"},
        {"a key with a reserved character", 'C', verb::put, "/db/players/{C}/a%24b.json", "1", 400,
         "invalid key"},
        {"an overlong UTF-8 key", 'C', verb::put, "/db/players/{C}/%C0%AE.json", "1", 400, "invalid key"},
        {"a reserved character in a value's key", 'C', verb::put, "/db/players/{C}.json", R"({"a.b":1})", 400,
         "invalid key \"a.b\" in value"},
        // Another player's private members.
        {"another's e-mail", 'C', verb::get, "/db/players/{V}/email.json", "", 403, "are private"},
        {"another's identity document", 'C', verb::get, "/db/players/{V}/cedula.json", "", 403,
         "are private"},
        {"another's mobile number", 'C', verb::get, "/db/players/{V}/celular.json", "", 403, "are private"},
        {"another's password", 'C', verb::get, "/db/players/{V}/password.json", "", 403, "are private"},
        {"streaming another's whole record", 'C', verb::get, "/db/players/{V}.json", "", 403,
         "read, not streamed", true},
        {"changing another's e-mail in a whole record", 'C', verb::put, "/db/players/{V}.json",
         R"({"playFabId":"{V}","email":"c@evil.example","playerName":"Vera","coins":600})", 403,
         "may only have its \"coins\" raised"},
        // Reads of nodes holding planted rows answer what is readable; the next whole write cleans them.
        {"the admin totals read past a bad key", 'C', verb::get, "/db/verdalis/admin.json", "", 200, ""},
        {"a friend list reads past a bad key", 'V', verb::get, "/db/gamefriends/{V}.json", "", 200, ""},
        {"a game reads past a value that is not JSON", 'C', verb::get, game, "", 200, ""},
        {"a counting write over a bad key", 'C', verb::put, "/db/verdalis/admin.json",
         R"({"Sales":5,"Profit":0,"saldo_recargas":0})", 200, ""},
        // Data poured in beyond the player's hour of writes (the other player writes on).
        {"a database write past the hour's quota", 'C', verb::put, "/db/players/{C}/nombres.json",
         "\"" + pile + "\"", 429, "QUOTA_EXCEEDED"},
        {"a document past the hour's quota", 'C', verb::patch,
         "/v1beta1/projects/verdalis-local/databases/(default)/documents/actividades/pile",
         R"({"fields":{"people_id":{"stringValue":"{C}"},"descripcion":{"stringValue":")" + pile + R"("}}})",
         429, "QUOTA_EXCEEDED"},
        {"the other player's write", 'V', verb::put, "/db/players/{V}/nombres.json", "\"\"", 200, ""},
        // Password guessing backs off.
        {"a first wrong password", '-', verb::post, signIn, wrongPassword, 400, "INVALID_LOGIN_CREDENTIALS"},
        {"a second wrong password", '-', verb::post, signIn, wrongPassword, 400, "INVALID_LOGIN_CREDENTIALS"},
        {"a third guess at once", '-', verb::post, signIn, wrongPassword, 429, "TOO_MANY_ATTEMPTS_TRY_LATER"},
        {"the right password during the back-off", '-', verb::post, signIn,
         R"({"email":"v@example.com","password":"secret-v1"})", 429, "try again in 1 s"},
        {"the same account in capitals", '-', verb::post, signIn,
         R"({"email":"V@EXAMPLE.COM","password":"guess-2"})", 429, "TOO_MANY_ATTEMPTS_TRY_LATER"},
    };
    for (const auto& c : cases) {
        HttpAnswer answer = send(c.caller, c.method, c.target, c.body, c.stream);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
        // Rows expecting 200 have no reason to look for; what they read or wrote is checked after
        // the loop.
        if (c.status != 200) {
            json body = answer.json();
            // is_object comes first because looking up a name in a JSON array or string throws. In
            // an object, a missing member is created as null, so an absent error fails the check
            // below with the row's name instead of ending the test; this is also why body is not
            // const.
            const bool explained = body.is_object() && body["error"]["message"].is_string();
            EXPECT_TRUE(explained) << c.what << ": " << answer.body;
            if (explained) {
                // A substring is enough, so a row may give just the telling part of a message,
                // such as "invalid key".
                EXPECT_NE(body["error"]["message"].get<std::string>().find(fill(c.reason)), std::string::npos)
                    << c.what << ": " << answer.body;
            }
        }
        // The target is compared because the quota rows also expect 429, and nothing is asked of
        // their header. The value must stay 1 for all three refused sign-ins, so attempts made
        // during the wait may not lengthen it.
        if (c.status == 429 && c.target == signIn) {
            EXPECT_EQ(answer.header("retry-after"), "1") << c.what;
        }
    }

    // Nothing got through, and everything the game reads still decodes.
    json seenByOwner = send('V', verb::get, "/db/players/{V}.json").json();
    // The coins are still 500: neither the 2147483648 nor the 600 that C sent was stored, and the
    // 50 owed is not part of the balance yet. The row planted below nombres does not show either.
    EXPECT_EQ(seenByOwner, victim);
    json seenByOther = send('C', verb::get, "/db/players/{V}.json").json();
    json projected = victim;
    // The four members must be absent from C's view, not merely blank.
    for (const char* key : {"email", "cedula", "celular", "password"}) projected.erase(key);
    EXPECT_EQ(seenByOther, projected) << "others see all but the private members";
    // The sum is 0 from the set-up plus the 5 owed, as written by the counting row. Comparing the
    // whole object also shows that the planted key is gone and that the refused "bonus" was not
    // added.
    EXPECT_EQ(send('C', verb::get, "/db/verdalis/admin.json").json(),
              json({{"Sales", 5}, {"Profit", 0}, {"saldo_recargas", 0}}));
    // The text is filled before parsing because the user id is also a key of the object.
    EXPECT_EQ(send('V', verb::get, "/db/gamefriends/{V}.json").json(),
              json::parse(fill(R"({"{C}":{"friendId":"{C}","friendName":"Cris","imageUrl":"","state":1}})")));
    // The refused write of 7 must have left the state given in the set-up.
    EXPECT_EQ(send('C', verb::get, game).json()["Estado"], 1);

    // The game's refund to an opponent: read the projected record, raise its coins, write it back whole. The
    // private members it was not shown stay as they were.
    seenByOther["coins"] = 550;
    // C was not shown these members, so its whole-record write carries them as empty strings. They
    // must not overwrite the stored values, which afterRefund checks: the e-mail and both numbers
    // stay, and only coins changes.
    for (const char* key : {"email", "cedula", "celular", "password"}) seenByOther[key] = "";
    // C had two writes refused for the quota, yet this small one must pass, so the refused bodies
    // may not count against its hour.
    HttpAnswer refund = send('C', verb::put, "/db/players/{V}.json", seenByOther.dump());
    EXPECT_EQ(refund.status, 200) << refund.body;
    EXPECT_FALSE(refund.json().contains("email")) << "the answer is projected too";
    json afterRefund = victim;
    afterRefund["coins"] = 550;
    EXPECT_EQ(send('V', verb::get, "/db/players/{V}.json").json(), afterRefund);

    // An honest retry after the back-off gets in.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // The 1100 ms pause just outlasts the 1 second announced in retry-after. A longer back-off
    // setting would need a longer pause here.
    HttpAnswer honest = send('-', verb::post, signIn, R"({"email":"v@example.com","password":"secret-v1"})");
    EXPECT_EQ(honest.status, 200) << honest.body;
    // Asked without a token, as a last check that the server still answers after everything above.
    EXPECT_EQ(httpRequest(server.port(), verb::get, "/healthz").status, 200);
}

}  // namespace
}  // namespace verdalis::test
