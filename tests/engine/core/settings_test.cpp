#include "engine/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace verdalis {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("verdalis-settings-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = dir / "settings.json";
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    fs::path file;
};

TEST_F(SettingsTest, TypedValuesSurviveReopening) {
    {
        Settings s;
        s.open(file);
        s.setInt("LOGGED", 3);
        s.setFloat("volume", 0.75f);
        s.setString("playFabId", "abc-ñ");
        s.setString("temp", "x");
        s.deleteKey("temp");
        ASSERT_TRUE(s.save());
    }
    Settings s;
    s.open(file);
    EXPECT_EQ(s.getInt("LOGGED"), 3);
    EXPECT_FLOAT_EQ(s.getFloat("volume"), 0.75f);
    EXPECT_EQ(s.getString("playFabId"), "abc-ñ");
    EXPECT_FALSE(s.hasKey("temp"));
    // A key read as another type answers the default.
    EXPECT_EQ(s.getString("LOGGED", "none"), "none");
    EXPECT_EQ(s.getInt("missing", 7), 7);
    s.deleteAll();
    EXPECT_FALSE(s.hasKey("LOGGED"));
}

// A save torn at any byte (the process dies before the rename) never loses the previous content.
TEST_F(SettingsTest, TornSaveAtAnyPointKeepsThePreviousContent) {
    {
        Settings s;
        s.open(file);
        s.setString("Email", "old@example.com");
        ASSERT_TRUE(s.save());
    }
    Settings probe;
    probe.open(file);
    probe.setString("Email", "new@example.com");
    probe.setInt("LOGGED", 1);
    probe.failNextSaveAfterBytes(1 << 20);  // measure the full size with a save that "crashes" at the end
    probe.save();
    std::size_t size = fs::file_size(fs::path(file.string() + ".tmp"));
    ASSERT_GT(size, 10u);

    for (std::size_t cut = 0; cut <= size; ++cut) {
        {
            Settings s;
            s.open(file);
            s.setString("Email", "new@example.com");
            s.setInt("LOGGED", 1);
            s.failNextSaveAfterBytes(cut);
            EXPECT_FALSE(s.save());
        }
        Settings after;
        after.open(file);
        ASSERT_EQ(after.getString("Email"), "old@example.com") << "cut at " << cut;
        ASSERT_FALSE(after.hasKey("LOGGED"));
    }
    // And the next full save goes through despite the torn temporary file left behind.
    Settings s;
    s.open(file);
    s.setString("Email", "new@example.com");
    ASSERT_TRUE(s.save());
    Settings after;
    after.open(file);
    EXPECT_EQ(after.getString("Email"), "new@example.com");
}

// Real processes: values saved by one process are there for the next, and a process killed (SIGKILL) at
// arbitrary moments while it saves over and over leaves a file holding one complete version or the other.
TEST_F(SettingsTest, SavesSurviveRestartsAndKillsMidSave) {
    auto child = [&](auto body) {
        pid_t pid = ::fork();
        if (pid == 0) {
            body();
            ::_exit(0);
        }
        return pid;
    };
    int status = 0;
    ::waitpid(child([&] {
                  Settings s;
                  s.open(file);
                  s.setString("version", "A");
                  s.setString("payload", std::string(200000, 'a'));
                  s.save();
              }),
              &status, 0);
    ASSERT_EQ(status, 0);

    for (int round = 0; round < 20; ++round) {
        pid_t pid = child([&] {
            Settings s;
            s.open(file);
            for (int i = 0;; ++i) {
                bool odd = i % 2;
                s.setString("version", odd ? "B" : "A");
                s.setString("payload", std::string(odd ? 150000 : 200000, odd ? 'b' : 'a'));
                s.save();
            }
        });
        ::usleep(useconds_t(2000 + round * 1700));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);

        Settings after;
        after.open(file);
        std::string version = after.getString("version");
        ASSERT_TRUE(version == "A" || version == "B") << "round " << round;
        EXPECT_EQ(after.getString("payload"),
                  version == "A" ? std::string(200000, 'a') : std::string(150000, 'b'));
        ASSERT_FALSE(fs::exists(file.string() + ".corrupt"));
    }
}

TEST_F(SettingsTest, UnreadableFileIsKeptAsideAndTheStoreStartsEmpty) {
    std::ofstream(file) << "{ not json";
    Settings s;
    s.open(file);
    EXPECT_FALSE(s.hasKey("anything"));
    EXPECT_TRUE(fs::exists(file.string() + ".corrupt"));
    s.setInt("LOGGED", 5);
    EXPECT_TRUE(s.save());
}

}  // namespace
}  // namespace verdalis
