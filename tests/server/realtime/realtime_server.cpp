#include "tests/server/realtime/realtime_server.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace verdalis::testing {

namespace beast = boost::beast;
namespace http = beast::http;

RealtimeServer::RealtimeServer(const Environment& environment, const nlohmann::json& extraConfig) {
    char folder[] = "/tmp/verdalis-realtime-XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error("mkdtemp failed");
    folder_ = folder;
    // Tests sign up many users from one address; the per-address sign-up limit is for the open internet.
    nlohmann::json settings{{"identity", {{"signUpsPerAddressPerHour", 0}}}};
    if (!extraConfig.is_null()) settings.merge_patch(extraConfig);
    std::ofstream(folder_ / "config.json") << settings.dump();
    std::string data = (folder_ / "data").string(), config = (folder_ / "config.json").string();

    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    const std::string logPath = (folder_ / "server.log").string();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        // The server's log lines go to a file the test can read (logLines()).
        int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (log >= 0) dup2(log, STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        for (const auto& [key, value] : environment) setenv(key.c_str(), value.c_str(), 1);
        const char* path = VERDALIS_SERVER_PATH;
        execl(path, path, "--listen", "127.0.0.1:0", "--data", data.c_str(), "--config", config.c_str(),
              static_cast<char*>(nullptr));
        std::perror("exec");
        _exit(127);
    }
    close(out[1]);
    // The server prints "listening on 127.0.0.1:<port>" once it accepts connections.
    FILE* stream = fdopen(out[0], "r");
    char line[256] = {0};
    unsigned port = 0;
    if (!stream || !fgets(line, sizeof line, stream) ||
        std::sscanf(line, "listening on 127.0.0.1:%u", &port) != 1) {
        if (stream) fclose(stream);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        std::filesystem::remove_all(folder_);
        throw std::runtime_error(std::string("the server did not report its port: ") + line);
    }
    fclose(stream);
    port_ = static_cast<std::uint16_t>(port);
}

std::vector<nlohmann::json> RealtimeServer::logLines() const {
    std::vector<nlohmann::json> lines;
    std::ifstream in(folder_ / "server.log");
    std::string line;
    while (std::getline(in, line)) {
        nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
        if (parsed.is_object()) lines.push_back(std::move(parsed));
    }
    return lines;
}

RealtimeServer::~RealtimeServer() {
    if (pid_ > 0) {
        if (frozen_) kill(pid_, SIGCONT);
        kill(pid_, SIGTERM);
        bool gone = false;
        for (int i = 0; i < 300 && !gone; ++i) {
            gone = waitpid(pid_, nullptr, WNOHANG) == pid_;
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!gone) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

bool RealtimeServer::running() const {
    int status = 0;
    return waitpid(pid_, &status, WNOHANG) == 0;
}

TestUser RealtimeServer::newUser(const std::string& name) {
    boost::asio::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(std::chrono::seconds(10));
    stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port_));
    http::request<http::string_body> request{http::verb::post, "/v1/accounts:signUp", 11};
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::content_type, "application/json");
    request.body() = nlohmann::json{{"displayName", name + "-" + std::to_string(++users_)}}.dump();
    request.prepare_payload();
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    auto body = nlohmann::json::parse(response.body(), nullptr, false);
    if (response.result() != http::status::ok || !body.is_object() || !body.contains("localId"))
        throw std::runtime_error("sign-up failed: " + response.body());
    return {body.at("localId").get<std::string>(), body.at("idToken").get<std::string>()};
}

std::string RealtimeServer::get(const std::string& path) {
    boost::asio::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(std::chrono::seconds(10));
    stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port_));
    http::request<http::empty_body> request{http::verb::get, path, 11};
    request.set(http::field::host, "127.0.0.1");
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    return response.body();
}

int RealtimeServer::putRecord(const std::string& path, const nlohmann::json& value, const TestUser& as) {
    boost::asio::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(std::chrono::seconds(10));
    stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port_));
    http::request<http::string_body> request{http::verb::put, "/db/" + path + ".json", 11};
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::content_type, "application/json");
    request.set(http::field::authorization, "Bearer " + as.idToken);
    request.body() = value.dump();
    request.prepare_payload();
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    return response.result_int();
}

void RealtimeServer::befriend(const TestUser& a, const TestUser& b, int state) {
    auto entry = [](const TestUser& u, int entryState) {
        return nlohmann::json{
            {"friendId", u.userId}, {"friendName", u.userId}, {"imageUrl", ""}, {"state", entryState}};
    };
    // As the game does it: b asks a, and a accepts by writing its own list, then b's. State 1 leaves a
    // request each way.
    bool stored = putRecord("gamefriends/" + a.userId + "/" + b.userId, entry(b, 1), b) == 200;
    if (state == 1) {
        stored = stored && putRecord("gamefriends/" + b.userId + "/" + a.userId, entry(a, 1), a) == 200;
    } else {
        stored = stored && putRecord("gamefriends/" + a.userId + "/" + b.userId, entry(b, state), a) == 200 &&
                 putRecord("gamefriends/" + b.userId + "/" + a.userId, entry(a, state), a) == 200;
    }
    if (!stored) throw std::runtime_error("could not store the friendship");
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
