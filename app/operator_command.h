#pragma once
// How an operator's command that writes (coins grant, clubs create) reaches the data of a data folder: by
// itself while it holds the folder's lock, so no server starts meanwhile, else through the live server the
// folder names (server/operator/operator_channel.h). It lives beside the server's main because it uses the
// folder's lock and discovery files (app/local_server_files.h).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace verdalis::server {

// What an operator's command does once it knows how the data is reached.
struct OperatorCommand {
    // No server runs on the folder: the command's own work, done while the command holds the folder's lock,
    // so no server starts meanwhile. Its answer is the command's exit status.
    std::function<int()> local;
    // A server runs and says where it listens: ask it on loopback `port` with `secret`. An exit status once
    // the server answered, or once sending again could do the work twice; nothing when the request never
    // went out (`why` says what happened), so it is sent again shortly.
    std::function<std::optional<int>(std::uint16_t port, const std::string& secret, std::string& why)> remote;
};

// Runs `command` the way the data folder `data` allows: `local` when the folder's lock can be taken, else
// `remote` to the live server the folder names. A server that holds the folder but does not answer yet
// (starting, or stopping) is waited for up to `wait`, trying again every 100 ms. Its own failures are
// written to `errors` as "verdalis-server: ..." lines; the answer is the exit status.
int runOperatorCommand(const std::filesystem::path& data, const OperatorCommand& command,
                       std::chrono::milliseconds wait, std::ostream& errors);

}  // namespace verdalis::server
