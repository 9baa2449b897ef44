// The document store through the real server: create, replace, read, the party check and typed values.

#include "tests/server/support/server_process.h"
#include "tests/server/support/test_http.h"

#include <gtest/gtest.h>

namespace verdalis::test {
namespace {

using boost::beast::http::verb;
using nlohmann::ordered_json;

// It ends in a slash, so tests append only the collection and id, as in "actividades/1".
const std::string kRoot = "/v1beta1/projects/verdalis-local/databases/(default)/documents/";

// Builds a request body whose two parties are people_id and origin_id. An ordered_json keeps
// insertion order, so descripcion must stay the first field: the create test checks that it comes
// back first.
ordered_json movement(const std::string& people, const std::string& origin, const std::string& monto) {
    ordered_json fields = ordered_json::object();
    fields["descripcion"] = {{"stringValue", "Compra de taco"}};
    // The integer travels as a decimal string, which lets a case send text such as "12a" in the
    // same member.
    fields["monto"] = {{"integerValue", monto}};
    fields["people_id"] = {{"stringValue", people}};
    fields["tipo"] = {{"stringValue", "COMPRA"}};
    fields["origin_id"] = {{"stringValue", origin}};
    fields["created"] = {{"stringValue", "2026-12-23 10:00:00"}};
    ordered_json body = ordered_json::object();
    body["name"] = nullptr;
    body["fields"] = fields;
    body["createTime"] = nullptr;
    body["updateTime"] = nullptr;
    return body;
}

class DocumentsTest : public ::testing::Test {
protected:
    // The server must be started before the guests sign up, because both sign-ups go to its port.
    // Two users are needed so that one can play the stranger to the other's documents.
    void SetUp() override {
        server.start();
        a = signUpGuest(server.port());
        b = signUpGuest(server.port());
    }
    HttpAnswer patch(const std::string& path, const std::string& body, const TestUser& user) {
        return httpRequest(server.port(), verb::patch, kRoot + path, body, bearer(user.idToken));
    }
    ServerProcess server;
    TestUser a, b;
};

TEST_F(DocumentsTest, PatchCreatesThenReplacesAndGetAnswersTheDocument) {
    const std::string id = "-12345" + a.uid + "admin";
    HttpAnswer created = patch("movements_balanceAPP/" + id, movement(a.uid, "admin", "150").dump(), a);
    ASSERT_EQ(created.status, 200) << created.body;
    auto doc = ordered_json::parse(created.body);
    EXPECT_EQ(doc["name"],
              "projects/verdalis-local/databases/(default)/documents/movements_balanceAPP/" + id);
    EXPECT_EQ(doc["fields"], movement(a.uid, "admin", "150")["fields"]);
    EXPECT_EQ(doc["fields"].begin().key(), "descripcion") << "fields keep their written order";
    EXPECT_EQ(doc["fields"]["monto"]["integerValue"], "150");
    // The request sent both times as null, and two nulls would pass the equality check below, so
    // this first makes sure a real value came back.
    ASSERT_TRUE(doc["createTime"].is_string());
    EXPECT_EQ(doc["createTime"], doc["updateTime"]);

    HttpAnswer replaced = patch("movements_balanceAPP/" + id, movement(a.uid, "admin", "75").dump(), a);
    ASSERT_EQ(replaced.status, 200);
    auto again = ordered_json::parse(replaced.body);
    EXPECT_EQ(again["fields"]["monto"]["integerValue"], "75");
    EXPECT_EQ(again["createTime"], doc["createTime"]) << "a replaced document keeps its creation time";

    HttpAnswer read =
        httpRequest(server.port(), verb::get, kRoot + "movements_balanceAPP/" + id, "", bearer(a.idToken));
    ASSERT_EQ(read.status, 200);
    // Compares the whole document, times included, so the read must return the second write (monto
    // 75) and not the first (150).
    EXPECT_EQ(ordered_json::parse(read.body), again);
    // The other party of a movement may write it too; a stranger may neither read nor replace it.
    EXPECT_EQ(patch("movements_balanceAPP/x" + b.uid, movement("admin", b.uid, "5").dump(), b).status, 200);
    // The write just above succeeded with b's token, so this 403 comes from b being no party to
    // a's document, not from a bad sign-in.
    EXPECT_EQ(
        httpRequest(server.port(), verb::get, kRoot + "movements_balanceAPP/" + id, "", bearer(b.idToken))
            .status,
        403);
    // The body names b as a party and would pass on its own. The refusal therefore has to come
    // from the parties of the document already stored under this id.
    EXPECT_EQ(patch("movements_balanceAPP/" + id, movement(b.uid, "admin", "1").dump(), b).status, 403)
        << "a stranger cannot take over another's document id";
    EXPECT_EQ(
        httpRequest(server.port(), verb::get, kRoot + "actividades/missing", "", bearer(a.idToken)).status,
        404);
}

TEST_F(DocumentsTest, RefusedAndMalformedDocumentsWriteNothing) {
    // Starts from a movement that a may write and swaps in or adds one field, so a 400 is due to
    // that value and not to the party check.
    auto withField = [&](const char* name, ordered_json value) {
        ordered_json body = movement(a.uid, "admin", "1");
        body["fields"][name] = std::move(value);
        return body.dump();
    };
    struct Case {
        const char* what;
        std::string path;
        std::string body;
        int status;
    };
    // The bodies without parties show the order of checks: a well-formed one gets 403, but one
    // with no fields or an extra top-level member gets 400, so shape is judged first. The
    // oversized integer has 20 digits, while the largest signed 64-bit value, 9223372036854775807,
    // has 19. In the id cases, FF never occurs in UTF-8 and C3 needs a following byte.
    const std::vector<Case> cases{
        {"neither party is the caller", "actividades/1", movement(b.uid, "admin", "1").dump(), 403},
        {"no parties at all", "actividades/2", R"({"fields":{"descripcion":{"stringValue":"x"}}})", 403},
        {"integer as a word", "actividades/3", withField("monto", {{"integerValue", "12a"}}), 400},
        {"integer beyond 64 bits", "actividades/4",
         withField("monto", {{"integerValue", "99999999999999999999"}}), 400},
        {"string value of another type", "actividades/5", withField("descripcion", {{"stringValue", 5}}),
         400},
        {"two typed members", "actividades/6",
         withField("descripcion", {{"stringValue", "a"}, {"integerValue", "1"}}), 400},
        {"a bare value", "actividades/7", withField("descripcion", "plain"), 400},
        {"an unknown type", "actividades/8", withField("descripcion", {{"mapValue", ordered_json::object()}}),
         400},
        {"no fields", "actividades/9", R"({"name":null})", 400},
        {"unknown top-level member", "actividades/10", R"({"fields":{},"owner":"x"})", 400},
        {"malformed JSON", "actividades/11", R"({"fields":)", 400},
        {"a bad collection name", "activi%20dades/12", movement(a.uid, "admin", "1").dump(), 400},
        {"an id that is not UTF-8", "actividades/x%FF", movement(a.uid, "admin", "1").dump(), 400},
        {"an id with a cut UTF-8 sequence", "actividades/x%C3", movement(a.uid, "admin", "1").dump(), 400},
        {"a path too short", "actividades", movement(a.uid, "admin", "1").dump(), 404},
        {"a path too long", "actividades/13/sub/14", movement(a.uid, "admin", "1").dump(), 404},
    };
    // EXPECT lets the remaining cases run after a mismatch, and the case's text names the one that
    // failed.
    for (const auto& c : cases) {
        HttpAnswer answer = patch(c.path, c.body, a);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
    }
    // Ids 1 to 11 match the numbered cases above, so keep them in step. A 404 means nothing was
    // stored: had case 1 been written for b and admin, a would get 403 here.
    for (int i = 1; i <= 11; ++i) {
        EXPECT_EQ(httpRequest(server.port(), verb::get, kRoot + "actividades/" + std::to_string(i), "",
                              bearer(a.idToken))
                      .status,
                  404);
    }
    // No bearer token is passed, though the body names a as a party, so naming a party does not
    // replace signing in.
    EXPECT_EQ(
        httpRequest(server.port(), verb::patch, kRoot + "actividades/20", movement(a.uid, "", "1").dump())
            .status,
        401);
    // Token and body are both a's own, leaving the project name as the only reason for the 404.
    EXPECT_EQ(httpRequest(server.port(), verb::patch,
                          "/v1beta1/projects/another/databases/(default)/documents/actividades/21",
                          movement(a.uid, "", "1").dump(), bearer(a.idToken))
                  .status,
              404);
}

}  // namespace
}  // namespace verdalis::test
