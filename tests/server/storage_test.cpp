// What every back end of Storage must do alike, checked on SQLite and (with VERDALIS_TEST_STORAGE=postgresql)
// on PostgreSQL: keys ordered by their bytes whatever the database's collation, a write replacing a whole
// node and the leaves above it, unique sign-in identities, one-time reset codes, documents keeping their
// creation time and listed in id order.

#include "server/storage/postgres_storage.h"
#include "server/storage/sqlite_storage.h"
#include "tests/server/support/postgres_server.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

namespace verdalis::server {
namespace {

using nlohmann::json;

// Each test gets a storage of its own, so nothing written by one test is seen by another. The
// tests reach it only through the Storage pointer, which is why the same expectations run on both
// back ends.
class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name together keep test processes that run at the same
        // time out of each other's directory.
        dir_ = std::filesystem::temp_directory_path() /
               ("verdalis-storage-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that ended before TearDown may have left this directory behind, and its data would
        // show up in the whole-tree comparisons.
        std::filesystem::remove_all(dir_);
        if (test::testsUsePostgres()) {
            PostgresSettings settings;
            settings.connection = test::newPostgresDatabase();
            storage = std::make_unique<PostgresStorage>(settings);
        } else {
            storage = std::make_unique<SqliteStorage>(SqliteSettings{dir_ / "data.db"});
        }
    }
    void TearDown() override {
        // The storage goes first, so the database file is not removed while the back end still
        // holds it.
        storage.reset();
        std::filesystem::remove_all(dir_);
    }
    // Each call is a transaction of its own, so a readTree that follows sees the value as
    // committed.
    void write(const TreePath& path, const json& value) {
        storage->runTreeTransaction([&](TreeTransaction& tx) { tx.write(path, value); });
    }
    std::unique_ptr<Storage> storage;

private:
    std::filesystem::path dir_;
};

// In bytes '/' is 0x2F and '0' is 0x30, so the strings that start with "a/" are those from "a/" up
// to, but not including, "a0". The sibling "a0" sits on that upper bound, and a range that
// included it would add a wrong child to "a".
TEST_F(StorageTest, ANodeIsExactlyItsSubtreeInByteOrder) {
    // Siblings whose keys a language's collation puts between "a/" and "a0" ('~', capitals, accents) but
    // whose bytes do not.
    write({}, json{{"a", {{"x", 1}, {"y", {{"z", 2}}}}},
                   {"a~b", 3},
                   {"a b", 4},
                   {"aB", 5},
                   {"a0", 6},
                   {"añ", 7},
                   {"A", {{"x", 8}}}});
    EXPECT_EQ(storage->readTree({"a"}), (json{{"x", 1}, {"y", {{"z", 2}}}}));
    EXPECT_EQ(storage->readTree({"a", "y"}), (json{{"z", 2}}));
    EXPECT_EQ(storage->readTree({"a~b"}), json(3));
    EXPECT_EQ(storage->readTree({"A"}), (json{{"x", 8}}));
    // A path that was never written reads as nullopt, not as a JSON null.
    EXPECT_EQ(storage->readTree({"b"}), std::nullopt);
    // Every sibling is still a separate top-level key, with "a" and "A" counted apart.
    EXPECT_EQ(storage->readTree({})->size(), 7u);
}

// The whole tree is compared after each write, so a case also fails when a sibling is damaged or
// an emptied parent stays behind. Writing 2 at q/r/s, for example, must drop the leaf q = 1,
// because a node holds either a value or children.
TEST_F(StorageTest, AWriteReplacesTheNodeAndTheLeavesAboveIt) {
    struct Case {
        const char* what;
        TreePath path;
        json value;
        json expected;  // the whole tree afterwards
    };
    const json start = {{"p", {{"coins", 10}, {"name", "Ana"}}}, {"q", 1}};
    const Case cases[] = {
        {"an object replaces the whole node", {"p"}, {{"coins", 5}}, {{"p", {{"coins", 5}}}, {"q", 1}}},
        {"null removes the node", {"p"}, nullptr, {{"q", 1}}},
        {"an empty object removes the node",
         {"p", "coins"},
         json::object(),
         {{"p", {{"name", "Ana"}}}, {"q", 1}}},
        {"a child of a leaf turns it into an inner node",
         {"q", "r", "s"},
         2,
         {{"p", start["p"]}, {"q", {{"r", {{"s", 2}}}}}}},
        {"a leaf replaces a subtree", {"p"}, "x", {{"p", "x"}, {"q", 1}}},
        {"the root replaced", {}, {{"z", true}}, {{"z", true}}},
    };
    for (const Case& c : cases) {
        // Writing the root replaces everything, which clears what the previous case left.
        write({}, start);
        write(c.path, c.value);
        EXPECT_EQ(storage->readTree({}), c.expected) << c.what;
    }
}

TEST_F(StorageTest, ATransactionSeesItsOwnWritesAndOneThatThrowsKeepsNone) {
    write({"n"}, 1);
    storage->runTreeTransaction([](TreeTransaction& tx) {
        // The value goes from 1 to 2 here, and the read below must return 2 before the transaction
        // has committed.
        tx.write({"n"}, tx.read({"n"})->get<int>() + 1);
        EXPECT_EQ(tx.read({"n"}), json(2));
    });
    // The exception must reach the caller as well as undo the work. Two writes come before it, one
    // over an existing leaf and one creating a new branch, so both kinds have to be rolled back.
    EXPECT_THROW(storage->runTreeTransaction([](TreeTransaction& tx) {
        tx.write({"n"}, 10);
        tx.write({"m", "k"}, "v");
        throw std::logic_error("refused");
    }),
                 std::logic_error);
    // Reading from the root shows both results at once: n is 2 rather than 10, and m does not
    // exist.
    EXPECT_EQ(storage->readTree({}), (json{{"n", 2}}));
}

TEST_F(StorageTest, SignInIdentitiesAreUniqueAndCodesWorkOnce) {
    auto account = [](std::string uid, std::string email, std::string provider, std::string providerUid) {
        return Account{uid, email, "hash", "Nombre", "", provider, providerUid, 1000};
    };
    EXPECT_TRUE(storage->createAccount(account("u1", "ana@example.org", "password", "")));
    EXPECT_FALSE(storage->createAccount(account("u2", "ana@example.org", "password", ""))) << "same e-mail";
    EXPECT_FALSE(storage->createAccount(account("u1", "otra@example.org", "password", ""))) << "same uid";
    // Guests carry an empty address and an empty provider uid, so uniqueness must leave empty
    // values out. Otherwise the second guest would be refused as a duplicate of the first.
    EXPECT_TRUE(storage->createAccount(account("g1", "", "anonymous", "")));
    EXPECT_TRUE(storage->createAccount(account("g2", "", "anonymous", ""))) << "guests have no address";
    EXPECT_TRUE(storage->createAccount(account("s1", "", "google.com", "G-7")));
    EXPECT_FALSE(storage->createAccount(account("s2", "", "google.com", "G-7"))) << "same provider identity";
    // The identity is the pair of provider and provider uid, so G-7 may appear again under another
    // provider.
    EXPECT_TRUE(storage->createAccount(account("s3", "", "facebook.com", "G-7")));

    EXPECT_EQ(storage->findAccountByEmail("ana@example.org")->uid, "u1");
    // Several accounts now have an empty address, and a lookup by the empty string must not pick
    // one of them.
    EXPECT_EQ(storage->findAccountByEmail(""), std::nullopt);
    EXPECT_EQ(storage->findAccountByProvider("google.com", "G-7")->uid, "s1");
    EXPECT_EQ(storage->findAccountByUid("g1")->email, "");
    storage->updateProfile("u1", std::string("Ana María"), std::nullopt);
    EXPECT_EQ(storage->findAccountByUid("u1")->displayName, "Ana María");
    EXPECT_EQ(storage->findAccountByUid("u1")->createdAtMs, 1000);

    storage->storeRefreshToken("t1", "u1", 5000);
    EXPECT_FALSE(storage->findRefreshToken("t1")->revoked);
    // Revoking works by uid, not by token. The record stays and is marked, so a revoked token can
    // be told from an unknown one such as t2.
    storage->revokeRefreshTokens("u1");
    EXPECT_TRUE(storage->findRefreshToken("t1")->revoked);
    EXPECT_EQ(storage->findRefreshToken("t2"), std::nullopt);

    storage->storeResetCode("c1", "u1", 2000);
    storage->storeResetCode("c2", "u1", 2000);
    // The expiry of 2000 is exclusive: 1999 is the last moment at which the code works.
    EXPECT_EQ(storage->consumeResetCode("c1", 1999), std::optional<std::string>("u1"));
    EXPECT_EQ(storage->consumeResetCode("c1", 1999), std::nullopt) << "used";
    // c2 has not been used before, so only the time can be the reason for this refusal.
    EXPECT_EQ(storage->consumeResetCode("c2", 2000), std::nullopt) << "expired";
}

TEST_F(StorageTest, DocumentsKeepTheirCreationTimeAndListInIdOrder) {
    // putDocument hands the stored document, or nullopt if there is none, to this callback, and
    // writes only when it returns true.
    auto allowAll = [](const std::optional<StoredDocument>&) { return true; };
    // The keys are deliberately not in alphabetical order. A back end that passed the fields
    // through plain json would sort them and return "a" first.
    const nlohmann::ordered_json fields = {{"z", {{"integerValue", "1"}}}, {"a", {{"stringValue", "b"}}}};
    for (const char* id : {"a~", "B", "a", "ñ", "a0"})
        ASSERT_TRUE(storage->putDocument("users", id, fields, "2026-01-01T00:00:00Z", allowAll));
    auto replaced =
        storage->putDocument("users", "a", {{"n", {{"nullValue", nullptr}}}}, "2026-02-02T00:00:00Z",
                             [](const std::optional<StoredDocument>& existing) {
                                 // The callback must see the fields as they were before the
                                 // replacement, whose only key is "n".
                                 return existing && existing->fields.begin().key() == "z";
                             });
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->createTime, "2026-01-01T00:00:00Z");
    EXPECT_EQ(replaced->updateTime, "2026-02-02T00:00:00Z");
    EXPECT_FALSE(storage->putDocument("users", "B", {}, "2026-03-03T00:00:00Z",
                                      [](const std::optional<StoredDocument>&) { return false; }));
    EXPECT_EQ(storage->getDocument("users", "B")->fields, fields) << "a refused write keeps the document";
    EXPECT_EQ(storage->getDocument("users", "B")->fields.begin().key(), "z") << "fields keep their order";
    EXPECT_EQ(storage->getDocument("other", "B"), std::nullopt);

    std::vector<std::string> ids;
    for (const auto& document : storage->listDocuments("users")) ids.push_back(document.id);
    // Byte order puts 'B' (0x42) before 'a' (0x61), a prefix before its longer forms, '0' (0x30)
    // before '~' (0x7E), and "ñ", whose UTF-8 form starts with 0xC3, last.
    EXPECT_EQ(ids, (std::vector<std::string>{"B", "a", "a0", "a~", "ñ"}));
}

}  // namespace
}  // namespace verdalis::server
