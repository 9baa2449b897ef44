// Tree transactions from many threads at once, committed in groups by a back end (SQLite, or PostgreSQL with
// VERDALIS_TEST_STORAGE=postgresql): each keeps its own outcome (one that throws undoes only its own writes),
// each sees those committed before it, the commit callbacks run in commit order and only after the commit,
// and everything reported committed is stored; transactions handed over without waiting are answered the
// same way, and a storage that closes commits them first.

#include "server/storage/postgres_storage.h"
#include "server/storage/sqlite_storage.h"
#include "tests/server/support/postgres_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace verdalis::server {
namespace {

using nlohmann::json;

class GroupCommitTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("verdalis-group-commit-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        settings.file = dir / "data.db";
        if (test::testsUsePostgres()) postgres.connection = test::newPostgresDatabase();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // A storage on the one file or database of the test; several may be open at once.
    std::unique_ptr<Storage> open() const {
        if (!postgres.connection.empty()) return std::make_unique<PostgresStorage>(postgres);
        return std::make_unique<SqliteStorage>(settings);
    }
    std::filesystem::path dir;
    SqliteSettings settings;
    PostgresSettings postgres;
};

int counterIn(TreeTransaction& tx) {
    auto value = tx.read({"counter"});
    return value ? value->get<int>() : 0;
}

TEST_F(GroupCommitTest, ConcurrentTransactionsKeepTheirOwnOutcomeAndCommitOrder) {
    std::unique_ptr<Storage> opened = open();
    Storage& storage = *opened;
    // A second storage on the same data sees only what is committed.
    std::unique_ptr<Storage> observer = open();
    constexpr int kThreads = 12;
    constexpr int kEach = 60;
    std::mutex seenMutex;
    std::vector<int> committedValues;  // in the order the commit callbacks ran
    std::atomic<int> thrown{0}, callbackSawUncommitted{0}, wrongException{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Every fifth transaction writes (the counter and a node of its own) and then fails.
                const bool fails = (t * kEach + i) % 5 == 0;
                int wrote = 0;
                try {
                    storage.runTreeTransaction(
                        [&](TreeTransaction& tx) {
                            wrote = counterIn(tx) + 1;
                            tx.write({"counter"}, wrote);
                            if (fails) {
                                tx.write({"failed", std::to_string(t) + "-" + std::to_string(i)}, true);
                                throw std::invalid_argument("refused " + std::to_string(t));
                            }
                        },
                        [&] {
                            auto visible = observer->readTree({"counter"});
                            if (!visible || visible->get<int>() < wrote) ++callbackSawUncommitted;
                            std::lock_guard lock(seenMutex);
                            committedValues.push_back(wrote);
                        });
                } catch (const std::invalid_argument& e) {
                    if (!fails || std::string(e.what()) != "refused " + std::to_string(t)) ++wrongException;
                    ++thrown;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();

    const int expectedFailures = kThreads * kEach / 5;
    const int expectedCommits = kThreads * kEach - expectedFailures;
    EXPECT_EQ(thrown.load(), expectedFailures);
    EXPECT_EQ(wrongException.load(), 0) << "each caller gets its own body's exception";
    EXPECT_EQ(callbackSawUncommitted.load(), 0) << "callbacks run after the commit";
    // Each committed transaction read the one before it and added one, so commit order is 1, 2, 3...
    ASSERT_EQ(committedValues.size(), static_cast<std::size_t>(expectedCommits));
    for (int i = 0; i < expectedCommits; ++i)
        ASSERT_EQ(committedValues[static_cast<std::size_t>(i)], i + 1) << "callback " << i;
    EXPECT_EQ(storage.readTree({"counter"}), json(expectedCommits));
    EXPECT_EQ(storage.readTree({"failed"}), std::nullopt) << "a failed transaction's writes are all undone";
}

TEST_F(GroupCommitTest, CommittedTransactionsAreStoredAfterReopening) {
    constexpr int kThreads = 8;
    constexpr int kEach = 40;
    {
        std::unique_ptr<Storage> storage = open();
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 1; i <= kEach; ++i) {
                    storage->runTreeTransaction([&](TreeTransaction& tx) {
                        tx.write({"writers", std::to_string(t)}, json{{"n", i}});
                        tx.write({"counter"}, counterIn(tx) + 1);
                    });
                }
            });
        }
        for (auto& thread : threads) thread.join();
    }
    std::unique_ptr<Storage> reopened = open();
    EXPECT_EQ(reopened->readTree({"counter"}), json(kThreads * kEach));
    auto writers = reopened->readTree({"writers"});
    ASSERT_TRUE(writers);
    ASSERT_EQ(writers->size(), static_cast<std::size_t>(kThreads));
    for (const auto& [key, writer] : writers->items()) EXPECT_EQ(writer["n"], kEach) << "writer " << key;
}

// Transactions handed over with startTreeTransaction, beside callers that wait: each started one is told
// its own outcome once, after its commit callback and once its write is visible to another connection, in
// commit order; one that throws gets its own exception and none of its writes is kept.
TEST_F(GroupCommitTest, StartedTransactionsAreAnsweredAfterTheirCommitInCommitOrder) {
    std::unique_ptr<Storage> opened = open();
    Storage& storage = *opened;
    std::unique_ptr<Storage> observer = open();
    constexpr int kStarters = 6, kWaiters = 4, kEach = 40;
    std::mutex mutex;
    std::condition_variable allDone;
    std::vector<int> committedOrder, doneOrder;  // values written, started transactions only
    int answered = 0, failedAsExpected = 0, wrongAnswers = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kStarters; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const bool fails = i % 4 == 3;
                auto wrote = std::make_shared<int>(0);
                storage.startTreeTransaction(
                    [wrote, fails, t, i](TreeTransaction& tx) {
                        *wrote = counterIn(tx) + 1;
                        tx.write({"counter"}, *wrote);
                        if (fails) {
                            tx.write({"failed", std::to_string(t) + "-" + std::to_string(i)}, true);
                            throw std::invalid_argument("refused");
                        }
                    },
                    [&, wrote] {
                        std::lock_guard lock(mutex);
                        committedOrder.push_back(*wrote);
                    },
                    [&, wrote, fails](std::exception_ptr error) {
                        auto visible = observer->readTree({"counter"});
                        std::lock_guard lock(mutex);
                        if (fails) {
                            try {
                                if (error) std::rethrow_exception(error);
                                ++wrongAnswers;
                            } catch (const std::invalid_argument&) {
                                ++failedAsExpected;
                            } catch (...) {
                                ++wrongAnswers;
                            }
                        } else if (error || !visible || visible->get<int>() < *wrote) {
                            ++wrongAnswers;  // answered before its write was committed and visible
                        } else {
                            doneOrder.push_back(*wrote);
                        }
                        if (++answered == kStarters * kEach) allDone.notify_all();
                    });
            }
        });
    }
    for (int t = 0; t < kWaiters; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i)
                storage.runTreeTransaction(
                    [](TreeTransaction& tx) { tx.write({"counter"}, counterIn(tx) + 1); });
        });
    }
    for (auto& thread : threads) thread.join();
    std::unique_lock lock(mutex);
    ASSERT_TRUE(
        allDone.wait_for(lock, std::chrono::seconds(60), [&] { return answered == kStarters * kEach; }))
        << answered << " answered";
    EXPECT_EQ(wrongAnswers, 0);
    EXPECT_EQ(failedAsExpected, kStarters * kEach / 4);
    EXPECT_EQ(doneOrder, committedOrder) << "each answer after its own commit callback, in commit order";
    EXPECT_TRUE(std::is_sorted(doneOrder.begin(), doneOrder.end()));
    const int kept = kStarters * kEach * 3 / 4 + kWaiters * kEach;
    EXPECT_EQ(storage.readTree({"counter"}), json(kept));
    EXPECT_EQ(storage.readTree({"failed"}), std::nullopt);
}

// A storage closed right after transactions were started commits them first and answers every one.
TEST_F(GroupCommitTest, ClosingTheStorageCommitsWhatWasStarted) {
    constexpr int kStarted = 50;
    std::atomic<int> answered{0}, failed{0};
    {
        std::unique_ptr<Storage> storage = open();
        for (int i = 0; i < kStarted; ++i) {
            storage->startTreeTransaction(
                [i](TreeTransaction& tx) {
                    tx.write({"started", std::to_string(i)}, i);
                    tx.write({"counter"}, counterIn(tx) + 1);
                },
                {},
                [&](std::exception_ptr error) {
                    if (error) ++failed;
                    ++answered;
                });
        }
    }
    EXPECT_EQ(answered.load(), kStarted) << "every started transaction is answered before the storage closes";
    EXPECT_EQ(failed.load(), 0);
    std::unique_ptr<Storage> reopened = open();
    EXPECT_EQ(reopened->readTree({"counter"}), json(kStarted));
    auto started = reopened->readTree({"started"});
    ASSERT_TRUE(started);
    EXPECT_EQ(started->size(), static_cast<std::size_t>(kStarted));
}

}  // namespace
}  // namespace verdalis::server
