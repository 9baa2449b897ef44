#include "app/operator_command.h"

#include "app/local_server_files.h"
#include "server/operator/operator_channel.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace verdalis::server {

namespace fs = std::filesystem;

int runOperatorCommand(const fs::path& data, const OperatorCommand& command, std::chrono::milliseconds wait,
                       std::ostream& errors) {
    std::error_code ec;
    fs::create_directories(operatorFolder(data), ec);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::string lastError = "it has not written where it listens yet";
    for (;;) {
        bool held = false;
        auto lock = local_server::FileLock::tryTake(operatorLockFile(data), held);
        if (lock) {
            // No server runs on the folder, and none can start until the lock goes.
            try {
                return command.local();
            } catch (const std::exception& e) {
                errors << "verdalis-server: " << e.what() << "\n";
                return 1;
            }
        }
        if (!held) {
            errors << "verdalis-server: cannot open " << operatorLockFile(data).string() << "\n";
            return 1;
        }
        auto endpoint = local_server::readDiscovery(operatorEndpointFile(data));
        auto secret = readOperatorSecret(data);
        if (endpoint && !secret && ::access(operatorSecretFile(data).c_str(), F_OK) == 0) {
            errors << "verdalis-server: cannot read " << operatorSecretFile(data).string()
                   << ": run the command as the user the server runs as\n";
            return 1;
        }
        // A server that died without removing its file leaves a record naming nobody; the lock's holder is
        // another (starting) server then, which writes its own record shortly.
        if (endpoint && secret && (::kill(endpoint->pid, 0) == 0 || errno == EPERM)) {
            std::string why;
            if (std::optional<int> status = command.remote(endpoint->port, *secret, why)) return *status;
            lastError = "port " + std::to_string(endpoint->port) + ": " + why;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            errors
                << "verdalis-server: a server holds " << data.string() << " but does not answer on loopback ("
                << lastError
                << "); the operator's commands need it to listen on a loopback or an unspecified address\n";
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace verdalis::server
