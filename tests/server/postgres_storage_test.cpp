// The PostgreSQL back end as an operator meets it: a connection string's password shown nowhere, and a server
// that carries on when the database restarts under it. Runs against the test process's private PostgreSQL.

#include "server/storage/postgres_storage.h"
#include "tests/server/support/postgres_server.h"
#include "tests/server/support/server_process.h"
#include "tests/server/support/test_http.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace verdalis::test {
namespace {

using boost::beast::http::verb;
using nlohmann::json;

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The password of a postgresql://user:password@host… string.
std::string passwordOf(const std::string& url) {
    const auto colon = url.find(':', std::string("postgresql://").size());
    return url.substr(colon + 1, url.find('@') - colon - 1);
}

TEST(PostgresStorageTest, APasswordIsNeverShownInAnyForm) {
    struct Case {
        const char* connection;
        const char* shows;  // what of it is shown
    };
    const Case cases[] = {
        {"postgresql://ana:s3cret@db.example.org:5433/verdalis", "host=db.example.org"},
        {"postgresql://ana@db.example.org/verdalis?password=s3cret&sslmode=require", "sslmode=require"},
        {"postgres://ana:s3cret@[::1]/verdalis", "dbname=verdalis"},
        {"host=db.example.org password='s3cret' dbname=verdalis", "user="},
    };
    for (const Case& c : cases) {
        const std::string shown = server::redactConnectionString(c.connection);
        EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
        EXPECT_NE(shown.find("password=****"), std::string::npos) << shown;
        if (std::string_view(c.shows) != "user=") {
            EXPECT_NE(shown.find(c.shows), std::string::npos) << shown;
        }
    }
    EXPECT_EQ(server::redactConnectionString("postgresql://db.example.org/verdalis").find("****"),
              std::string::npos);
}

TEST(PostgresStorageTest, TheServerShowsItsDatabaseWithoutThePassword) {
    // A wrong password: the server does not start, and says where it failed to connect without it.
    const std::string url = newPostgresDatabase();
    const std::string password = passwordOf(url);
    ASSERT_GT(password.size(), 8u);
    std::string wrong = url;
    wrong.replace(wrong.find(password), password.size(), "wrong-" + password.substr(0, 6));
    const std::string data = (std::filesystem::temp_directory_path() / "verdalis-pg-secret").string();
    CommandResult refused = runServerCommand({"--listen", "127.0.0.1:0", "--data", data, "--storage", wrong});
    std::filesystem::remove_all(data);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("cannot connect to PostgreSQL"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("password=****"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find("wrong-"), std::string::npos) << refused.err;

    // Only PostgreSQL connection strings: anything else is a mistake, never a silent SQLite file.
    CommandResult typo = runServerCommand({"--listen", "127.0.0.1:0", "--storage", "verdalis.db"});
    EXPECT_EQ(typo.status, 2);
    EXPECT_NE(typo.err.find("--storage wants a postgresql://"), std::string::npos) << typo.err;

    // A server that runs on it writes the password nowhere in its log.
    ServerProcess server;
    server.start();
    TestUser user = signUpGuest(server.port());
    server.stop();
    EXPECT_EQ(readAll(server.root() / "server.log").find(passwordOf(server.storage())), std::string::npos);
}

TEST(PostgresStorageTest, AServerCarriesOnWhenTheDatabaseRestarts) {
    ServerProcess server;
    server.start();
    TestUser ana = signUpGuest(server.port());
    const std::string path = "/db/players/" + ana.uid + ".json";
    auto put = [&](int n) {
        return httpRequest(server.port(), verb::put, path,
                           json{{"playFabId", ana.uid}, {"loggedType", n}}.dump(), bearer(ana.idToken));
    };
    ASSERT_EQ(put(1).status, 200);

    restartPostgresServer();
    // Every connection the server holds is broken now; each is opened again on its next use, and the calls
    // that found them broken (a transaction's start, a read) are sent again, so no request fails.
    EXPECT_EQ(put(2).status, 200);
    for (int read = 0; read < 4; ++read) {  // more reads than the server has read connections
        HttpAnswer answer = httpRequest(server.port(), verb::get, path, "", bearer(ana.idToken));
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(json::parse(answer.body, nullptr, false).value("loggedType", 0), 2) << answer.body;
    }
    TestUser bea = signUpGuest(server.port());
    EXPECT_FALSE(bea.uid.empty());
}

TEST(PostgresStorageTest, TheOperatorsCommandsWorkOnTheDatabase) {
    ServerProcess server;
    server.start();
    TestUser ana = signUpGuest(server.port());
    const std::string path = "/db/players/" + ana.uid + ".json";
    ASSERT_EQ(httpRequest(server.port(), verb::put, path, json{{"playFabId", ana.uid}, {"coins", 0}}.dump(),
                          bearer(ana.idToken))
                  .status,
              200);
    server.stop();
    const std::string data = server.dataDir().string();
    // No server holds the folder: the command writes the database itself.
    CommandResult granted =
        runServerCommand({"coins", "grant", "--data", data, "--storage", server.storage(), ana.uid, "900"});
    EXPECT_EQ(granted.status, 0) << granted.out << granted.err;
    CommandResult audit = runServerCommand({"audit", "--data", data, "--storage", server.storage()});
    EXPECT_EQ(audit.status, 0) << audit.out << audit.err;
    EXPECT_NE(audit.out.find("coins held 900 = 900 granted: holds"), std::string::npos) << audit.out;
    EXPECT_EQ(runServerCommand({"audit", "--data", data}).status, 1) << "the folder holds no SQLite data";

    server.start();
    HttpAnswer read = httpRequest(server.port(), verb::get, path, "", bearer(ana.idToken));
    EXPECT_EQ(read.json().value("coins", 0), 900) << read.body;
}

}  // namespace
}  // namespace verdalis::test
