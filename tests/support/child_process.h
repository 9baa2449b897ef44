#pragma once
// A child process with pipes to its standard input and output, for tests that drive a real binary line by
// line. Standard error goes to a file so logs never mix with answers.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace verdalis::testing {

class ChildProcess {
public:
    // `environment` entries ("NAME=value") are set in the child only, on top of this process's environment.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::filesystem::path& stderrFile, const std::vector<std::string>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool writeLine(const std::string& line);
    // The next line of standard output, or nothing at end of output or after the timeout.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    void closeInput();
    // Waits for the exit and returns the exit code (or 128 + signal).
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    void kill(int signal);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::optional<int> exitCode_;
};

}  // namespace verdalis::testing
