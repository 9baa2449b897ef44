#pragma once
// One `verdalis --offline --driver` process in the window (under the Xvfb the caller started), spoken to
// over a pair of pipes one command at a time, for tests whose next command depends on the last answer.

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace verdalis::testing {

class GameProcess {
  public:
    explicit GameProcess(const std::filesystem::path& dataDir) {
        int in[2], out[2];
        if (pipe(in) != 0) return;
        if (pipe(out) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            std::freopen("/dev/null", "w", stderr);
            setenv("SDL_RENDER_DRIVER", "software", 1);  // the same pixels on every machine
            execl(VERDALIS_BINARY, VERDALIS_BINARY, "--offline", "--driver", "--data-dir", dataDir.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
    }
    ~GameProcess() {
        if (to_) std::fclose(to_);
        if (from_) std::fclose(from_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, &status_, 0);
        }
    }
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    bool ok() const { return to_ && from_ && pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The answer to one command, or {"error": ...} when the process gave none.
    nlohmann::json send(const nlohmann::json& cmd) {
        std::string line = cmd.dump() + "\n";
        std::fputs(line.c_str(), to_);
        std::fflush(to_);
        std::string answer;
        char buf[65536];
        while (std::fgets(buf, sizeof buf, from_)) {
            answer += buf;
            if (!answer.empty() && answer.back() == '\n') break;
        }
        nlohmann::json j = nlohmann::json::parse(answer, nullptr, false);
        return j.is_discarded() ? nlohmann::json{{"error", "no answer: " + answer}} : j;
    }
    // Sends quit and returns the exit status (-1 when the process did not exit normally).
    int quit() {
        send({{"cmd", "quit"}});
        std::fclose(to_);
        to_ = nullptr;
        waitpid(pid_, &status_, 0);
        pid_ = -1;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

  private:
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
    int status_ = 0;
};

}  // namespace verdalis::testing
