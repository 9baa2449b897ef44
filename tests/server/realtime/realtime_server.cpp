#include "tests/server/realtime/realtime_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace verdalis::testing {

RealtimeServer::RealtimeServer(const Environment& environment) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        for (const auto& [key, value] : environment) setenv(key.c_str(), value.c_str(), 1);
        const char* path = VERDALIS_REALTIME_SERVER_PATH;
        execl(path, path, static_cast<char*>(nullptr));
        std::perror("exec");
        _exit(127);
    }
    close(out[1]);
    // The process prints "port <n>" once it listens; give it a bounded time.
    FILE* stream = fdopen(out[0], "r");
    char line[128] = {0};
    unsigned port = 0;
    if (!stream || !fgets(line, sizeof line, stream) || std::sscanf(line, "port %u", &port) != 1) {
        if (stream) fclose(stream);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("the server did not report its port");
    }
    fclose(stream);
    port_ = static_cast<std::uint16_t>(port);
}

RealtimeServer::~RealtimeServer() {
    if (pid_ <= 0) return;
    if (frozen_) kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

bool RealtimeServer::running() const {
    int status = 0;
    return waitpid(pid_, &status, WNOHANG) == 0;
}

TestUser RealtimeServer::newUser(const std::string& name) {
    std::string id = name + "-" + std::to_string(++users_);
    return {id, "test-token:" + id};
}

services::RoomClientSettings RealtimeServer::roomSettings() const {
    services::RoomClientSettings s;
    s.host = "127.0.0.1";
    s.port = port_;
    return s;
}

void RealtimeServer::freeze() {
    kill(pid_, SIGSTOP);
    frozen_ = true;
}

void RealtimeServer::thaw() {
    kill(pid_, SIGCONT);
    frozen_ = false;
}

std::uint16_t closedLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace verdalis::testing
