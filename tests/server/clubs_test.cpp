// The operator's clubs through the real binary: `verdalis-server clubs create` with and without a server on
// the data folder, the record players read, and what it refuses without changing anything. It runs once more
// with the data on PostgreSQL (clubs_test.postgresql), where the command takes --storage.

#include "tests/server/support/server_process.h"
#include "tests/server/support/test_http.h"

#include <gtest/gtest.h>

namespace verdalis::test {
namespace {

using boost::beast::http::verb;
using nlohmann::json;

class ClubsTest : public ::testing::Test {
protected:
    void SetUp() override { server.start(); }
    CommandResult create(const std::vector<std::string>& words) {
        std::vector<std::string> args{"clubs", "create", "--data", server.dataDir().string()};
        // On PostgreSQL the command is told the database, as the server is.
        if (!server.storage().empty()) args.insert(args.end(), {"--storage", server.storage()});
        args.insert(args.end(), words.begin(), words.end());
        return runServerCommand(args);
    }
    json club(const std::string& id) {
        if (!reader) reader = signUpGuest(server.port());
        return httpRequest(server.port(), verb::get, "/db/clubs/" + id + ".json", "", bearer(reader->idToken))
            .json();
    }
    ServerProcess server;
    std::optional<TestUser> reader;
};

TEST_F(ClubsTest, ACreatedClubIsWhatTheGameReadsAndIsNeverOverwritten) {
    CommandResult made = create({"norte", "Club Norte", "Quito", "40"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(club("norte"), (json{{"clubId", "norte"},
                                   {"area_operacion", "Quito"},
                                   {"nombres", "Club Norte"},
                                   {"comision", 40},
                                   {"saldo", 0},
                                   {"ganancias", 0}}));
    // A player cannot make or change a club.
    TestUser player = signUpGuest(server.port());
    EXPECT_EQ(httpRequest(server.port(), verb::put, "/db/clubs/norte/nombres.json", "\"Mio\"",
                          bearer(player.idToken))
                  .status,
              403);

    CommandResult again = create({"norte", "Otro", "Loja", "10"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;
    EXPECT_EQ(club("norte")["nombres"], "Club Norte");

    // Without a server the command writes the folder itself; the server started again sees the club.
    server.stop();
    ASSERT_EQ(create({"sur", "Club Sur", "Cuenca", "0"}).status, 0);
    server.start();
    EXPECT_EQ(club("sur")["comision"], 0);
}

TEST_F(ClubsTest, BadArgumentsAreRefusedAndWriteNothing) {
    struct Case {
        const char* why;
        std::vector<std::string> words;
        int status;
    };
    const std::vector<Case> cases = {
        {"a commission above 100", {"c1", "Club", "Area", "101"}, 1},
        {"a negative commission", {"c2", "Club", "Area", "-1"}, 1},
        {"a commission that is not a number", {"c3", "Club", "Area", "ten"}, 1},
        {"an id with a slash", {"a/b", "Club", "Area", "10"}, 1},
        {"an id with a dot", {"a.b", "Club", "Area", "10"}, 1},
        {"an empty name", {"c4", "", "Area", "10"}, 1},
        {"a missing word", {"c5", "Club", "10"}, 2},
    };
    for (const Case& c : cases) {
        CommandResult r = create(c.words);
        EXPECT_EQ(r.status, c.status) << c.why << ": " << r.err;
    }
    for (const char* id : {"c1", "c2", "c3", "c4", "c5"}) EXPECT_TRUE(club(id).is_null()) << id;
}

}  // namespace
}  // namespace verdalis::test
