// How an operator's command reaches the data (runOperatorCommand): by itself when it can take the folder's
// lock, else through the live server the folder names, waiting a little for one that does not answer yet.
// The server is played by the test: it holds the lock and writes the files a server writes.

#include "app/operator_command.h"

#include "app/local_server_files.h"
#include "server/operator/operator_channel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace verdalis::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class OperatorChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        data = fs::temp_directory_path() / ("verdalis-operator-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(data);
        fs::create_directories(operatorFolder(data));
    }
    void TearDown() override { fs::remove_all(data); }

    // What a running server holds and writes: the lock, and (unless told not to) its secret and where it
    // listens, under the pid given.
    void playServer(bool writesEndpoint, pid_t pid) {
        lock = local_server::FileLock::take(operatorLockFile(data), 1s);
        ASSERT_TRUE(lock);
        if (!writesEndpoint) return;
        secret = makeOperatorSecret(data);
        std::string error;
        ASSERT_TRUE(local_server::writeDiscovery(operatorEndpointFile(data), {kPort, pid}, error)) << error;
    }

    // Runs a command whose local work answers 10 and whose remote answers `remoteAnswers` in turn (nothing
    // = not reached), recording what ran.
    int run(std::vector<std::optional<int>> remoteAnswers, std::chrono::milliseconds wait = 400ms) {
        OperatorCommand command;
        command.local = [this] {
            ++localRuns;
            return 10;
        };
        command.remote = [this, remoteAnswers](std::uint16_t port, const std::string& given,
                                               std::string& why) -> std::optional<int> {
            EXPECT_EQ(port, kPort);
            EXPECT_EQ(given, secret);
            std::optional<int> answer =
                remoteCalls < int(remoteAnswers.size()) ? remoteAnswers[remoteCalls] : std::nullopt;
            ++remoteCalls;
            if (!answer) why = "connection refused";
            return answer;
        };
        return runOperatorCommand(data, command, wait, errors);
    }

    static constexpr std::uint16_t kPort = 40123;
    fs::path data;
    std::optional<local_server::FileLock> lock;
    std::string secret;
    int localRuns = 0;
    int remoteCalls = 0;
    std::ostringstream errors;
};

TEST_F(OperatorChannelTest, WithNoServerTheCommandWorksByItselfUnderTheLock) {
    EXPECT_EQ(run({}), 10);
    EXPECT_EQ(localRuns, 1);
    EXPECT_EQ(remoteCalls, 0);
    // The lock was the command's only while it worked.
    bool held = false;
    EXPECT_TRUE(local_server::FileLock::tryTake(operatorLockFile(data), held));
}

TEST_F(OperatorChannelTest, ALiveServerIsAskedAndRetriedOnlyWhileTheRequestNeverWentOut) {
    playServer(true, ::getpid());
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(run({std::nullopt, std::nullopt, 3}), 3);
    EXPECT_EQ(remoteCalls, 3);
    EXPECT_EQ(localRuns, 0);
    EXPECT_TRUE(errors.str().empty()) << errors.str();
}

TEST_F(OperatorChannelTest, AServerThatDoesNotAnswerInTimeFailsTheCommandAndNothingIsWrittenBeside) {
    struct Case {
        const char* why;
        bool writesEndpoint;
        pid_t pid;
        bool asked;
    };
    // A pid no process has: beyond the kernel's largest.
    const pid_t gone = 4'194'304 + 1;
    const std::vector<Case> cases = {
        {"it never says where it listens", false, 0, false},
        {"its record names a process gone", true, gone, false},
        {"it never takes the request", true, ::getpid(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TearDown();
        SetUp();
        localRuns = remoteCalls = 0;
        errors.str("");
        playServer(c.writesEndpoint, c.pid);
        ASSERT_FALSE(HasFatalFailure());
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(run({}, 300ms), 1);
        EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms) << "the server was waited for";
        EXPECT_EQ(localRuns, 0) << "never beside a server holding the folder";
        EXPECT_EQ(remoteCalls > 0, c.asked);
        EXPECT_NE(errors.str().find("does not answer on loopback"), std::string::npos) << errors.str();
        lock.reset();
    }
}

TEST_F(OperatorChannelTest, AServerStoppingMeanwhileLeavesTheWorkToTheCommand) {
    playServer(false, 0);
    ASSERT_FALSE(HasFatalFailure());
    std::thread stopping([this] {
        std::this_thread::sleep_for(150ms);
        lock.reset();
    });
    EXPECT_EQ(run({}, 5s), 10);
    stopping.join();
    EXPECT_EQ(localRuns, 1);
}

TEST_F(OperatorChannelTest, LocalWorkThatThrowsIsReportedAsAFailure) {
    OperatorCommand command;
    command.local = []() -> int { throw std::runtime_error("the storage cannot be opened"); };
    command.remote = [](std::uint16_t, const std::string&, std::string&) { return std::optional<int>(0); };
    EXPECT_EQ(runOperatorCommand(data, command, 100ms, errors), 1);
    EXPECT_EQ(errors.str(), "verdalis-server: the storage cannot be opened\n");
}

}  // namespace
}  // namespace verdalis::server
