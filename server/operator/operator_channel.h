#pragma once
// How the operator's commands reach a running verdalis-server: a route that answers only loopback peers
// presenting the operator's secret. The server writes a fresh secret into its data folder at every start
// (operator/secret, mode 0600 in a folder of mode 0700), so whoever may read the data folder may act as the
// operator, and nobody else; the secret is never logged nor put on a command line.
//
// The data folder's operator/ holds:
//   server.lock   flock'ed by the running server for its whole life, and by a command that writes the
//                 database itself because no server runs; so a server and such a command never write at once
//   secret        the running server's operator secret
//   server.json   {"port":P,"pid":N} of the running server, written once it accepts connections
//
// Route (server side): POST /operator/coins/grant {"player": id, "amount": n} with
// "Authorization: Bearer <secret>", answered with the grant's outcome (coin_grants.h).
//
// Every operator's command that writes (coins grant, clubs create) reaches the data one of two ways, decided
// by app/operator_command.h: through the running server (postToOperator), or by itself under the folder's
// lock.

#include "server/database/realtime_database.h"
#include "server/net/http_server.h"
#include "server/operator/coin_grants.h"
#include "server/storage/storage.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace verdalis::server {

std::filesystem::path operatorFolder(const std::filesystem::path& data);
std::filesystem::path operatorLockFile(const std::filesystem::path& data);
std::filesystem::path operatorSecretFile(const std::filesystem::path& data);
std::filesystem::path operatorEndpointFile(const std::filesystem::path& data);

// Writes a fresh random secret for this run of the server and answers it; throws std::runtime_error when the
// folder or the file cannot be made.
std::string makeOperatorSecret(const std::filesystem::path& data);
std::optional<std::string> readOperatorSecret(const std::filesystem::path& data);

void registerOperatorRoutes(HttpServer& server, RealtimeDatabase& database, Storage& storage,
                            std::string secret);

// The command line's side: asks the server on loopback `port` for the grant.
struct OperatorCall {
    enum class Result {
        answered,    // `outcome` holds the server's answer
        notReached,  // nothing was sent (no connection, or the server was too busy to take it): try again
        noAnswer,    // the request went out but no answer came: the grant may or may not have been made
        failed,      // the server refused the request itself (`error` says why)
    };
    Result result = Result::notReached;
    GrantOutcome outcome;
    std::string error;
};
OperatorCall requestGrant(std::uint16_t port, const std::string& secret, const std::string& player,
                          std::int64_t amount);

// One POST of `body` (JSON) to the operator's route `path` of the server on loopback `port`, IPv4 first (a
// server listening on "[::]" or "[::1]" answers on the IPv6 one), never through a proxy. `result` is
// answered with the reply's `status` and `body` (any status but 503, which the server gives before any
// handler runs and so counts as notReached), else notReached or noAnswer with `error`.
struct OperatorPost {
    OperatorCall::Result result = OperatorCall::Result::notReached;
    long status = 0;
    std::string body;
    std::string error;
};
OperatorPost postToOperator(std::uint16_t port, const std::string& secret, const std::string& path,
                            const std::string& body);

}  // namespace verdalis::server
