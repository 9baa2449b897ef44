/*
 * Carries an operator's coin grant to the running server and brings its outcome back. On the
 * server's side a fresh secret is written to the data folder, and the route compares requests with
 * its own copy of that text before the body reaches grantCoins. On the command's side the secret
 * is read from the folder, the grant is posted to loopback and the reply becomes a GrantOutcome
 * again. Both sides use one table of outcome words, so it is the word in the reply, not the HTTP
 * status, that tells the command how the grant ended.
 */
#include "server/operator/operator_channel.h"

#include <curl/curl.h>
#include <sodium.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace verdalis::server {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using json = nlohmann::json;

fs::path operatorFolder(const fs::path& data) { return data / "operator"; }
fs::path operatorLockFile(const fs::path& data) { return operatorFolder(data) / "server.lock"; }
fs::path operatorSecretFile(const fs::path& data) { return operatorFolder(data) / "secret"; }
fs::path operatorEndpointFile(const fs::path& data) { return operatorFolder(data) / "server.json"; }

// The folder is closed to other users before the secret is put in it. The text returned is what
// registerOperatorRoutes has to be given: its route keeps a copy and does not read the file again.
std::string makeOperatorSecret(const fs::path& data) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    const fs::path folder = operatorFolder(data);
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    std::array<unsigned char, 32> raw{};
    randombytes_buf(raw.data(), raw.size());
    // Two hex digits per byte and the zero that sodium_bin2hex puts at the end: 32 bytes need 65
    // characters, and pop_back leaves 64.
    std::string secret(raw.size() * 2 + 1, '\0');
    sodium_bin2hex(secret.data(), secret.size(), raw.data(), raw.size());
    secret.pop_back();
    sodium_memzero(raw.data(), raw.size());
    // Written whole under a temporary name and renamed, so a reader finds the old secret or the new one.
    const fs::path temporary = folder / ("secret." + std::to_string(::getpid()) + ".tmp");
    ::unlink(temporary.c_str());
    // With O_EXCL the file must be new, so the mode 0600 surely applies to it. The unlink before
    // it clears a leftover of an earlier process that had the same pid.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write the operator secret in " + folder.string());
    // A short write counts as a failure. The fsync comes before the rename, so the final name is
    // not given to contents that have yet to reach the disk.
    bool ok =
        ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size()) && ::fsync(fd) == 0;
    ::close(fd);
    std::error_code ec;
    if (ok) fs::rename(temporary, operatorSecretFile(data), ec);
    if (!ok || ec) {
        fs::remove(temporary, ec);
        throw std::runtime_error("cannot write the operator secret in " + folder.string());
    }
    return secret;
}

// The secret is the file's first line, without its newline. A file that is missing, unreadable or
// empty gives nullopt.
std::optional<std::string> readOperatorSecret(const fs::path& data) {
    std::ifstream in(operatorSecretFile(data), std::ios::binary);
    std::string secret;
    if (!in || !std::getline(in, secret) || secret.empty()) return std::nullopt;
    return secret;
}

namespace {

using Status = GrantOutcome::Status;

// These words travel in the reply: statusName writes them on the server and statusNamed reads them
// in the command. A new Status needs its row here, or statusName would fall through to "granted".
constexpr std::array<std::pair<Status, const char*>, 6> kStatusNames{{
    {Status::granted, "granted"},
    {Status::noPlayer, "noPlayer"},
    {Status::badAmount, "badAmount"},
    {Status::beyondRange, "beyondRange"},
    {Status::notAnInteger, "notAnInteger"},
    {Status::movementLost, "movementLost"},
}};

const char* statusName(Status status) {
    for (const auto& [s, name] : kStatusNames) {
        if (s == status) return name;
    }
    return "granted";
}

std::optional<Status> statusNamed(const std::string& text) {
    for (const auto& [s, name] : kStatusNames) {
        if (text == name) return s;
    }
    return std::nullopt;
}

// movementLost answers 200 like granted, because the coins were added; its own word in the body
// tells the two apart.
http::status httpStatusOf(Status status) {
    switch (status) {
        case Status::granted:
        case Status::movementLost: return http::status::ok;
        case Status::noPlayer: return http::status::not_found;
        case Status::badAmount: return http::status::bad_request;
        case Status::beyondRange:
        case Status::notAnInteger: return http::status::conflict;
    }
    return http::status::ok;
}

// The sizes are compared first because sodium_memcmp reads the same number of bytes from both
// sides. An empty secret matches no request.
bool presentsSecret(const HttpRequest& request, const std::string& secret) {
    const std::string_view given = bearerToken(request);
    return !secret.empty() && given.size() == secret.size() &&
           sodium_memcmp(given.data(), secret.data(), secret.size()) == 0;
}

}  // namespace

// The handler keeps references to the database and the storage, so both must outlive the server's
// routes; the secret it owns.
void registerOperatorRoutes(HttpServer& server, RealtimeDatabase& database, Storage& storage,
                            std::string secret) {
    server.addRoute(
        "/operator/coins/grant", true, "operator",
        [&database, &storage, secret = std::move(secret)](const HttpRequest& request) {
            // Loopback only, whatever the secret: the operator acts from the server's own machine.
            if (!operatorMayRead(request, "") || !presentsSecret(request, secret))
                return errorReply(
                    http::status::forbidden,
                    "operator requests come from loopback with the data folder's operator secret");
            // Checked after the secret, so a caller without it gets 403 whatever the method or the
            // body.
            if (request.method() != http::verb::post)
                return errorReply(http::status::method_not_allowed, "use POST");
            // Parsing without exceptions turns malformed JSON into a discarded value, which
            // is_object refuses with the same 400. An amount of 5.0 or "5" is refused here too;
            // the range is left to grantCoins.
            json body = json::parse(request.message.body(), nullptr, false);
            if (!body.is_object() || !body.contains("player") || !body["player"].is_string() ||
                !body.contains("amount") || !body["amount"].is_number_integer())
                return errorReply(http::status::bad_request,
                                  "the body is {\"player\": a player id, \"amount\": an integer}");
            GrantOutcome outcome = grantCoins(database, storage, body["player"].get<std::string>(),
                                              body["amount"].get<std::int64_t>());
            return jsonReply(httpStatusOf(outcome.status), {{"outcome", statusName(outcome.status)},
                                                            {"message", outcome.message},
                                                            {"balance", outcome.balance},
                                                            {"movement", outcome.movementId}});
        });
}

namespace {

// libcurl may deliver the reply in several pieces, and takes a returned count other than the one
// it gave as an error that ends the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

}  // namespace

OperatorPost postToOperator(std::uint16_t port, const std::string& secret, const std::string& path,
                            const std::string& body) {
    OperatorPost post;
    const std::string authorization = "Authorization: Bearer " + secret;
    // A server listening only on IPv6 refuses the first address, and the loop goes on to the
    // second with a new handle.
    for (const char* host : {"127.0.0.1", "[::1]"}) {
        CURL* curl = curl_easy_init();
        if (!curl) {
            post.error = "cannot start an HTTP request";
            return post;
        }
        std::string answer;
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
        headers = curl_slist_append(headers, authorization.c_str());
        const std::string url = std::string("http://") + host + ":" + std::to_string(port) + path;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");  // straight to loopback, never through a proxy
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // libcurl keeps the pointer and does not copy the body, which therefore has to live until
        // the transfer ends; the header list is likewise freed only afterwards.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        // Two seconds to connect and thirty for the whole exchange, counted anew for each address.
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 2000L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 30000L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
        CURLcode code = curl_easy_perform(curl);
        long status = 0;
        long sent = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &sent);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        if (code != CURLE_OK) {
            // Only a request that never went out may be sent again: one that did may have done its work.
            post.result = sent == 0 ? OperatorCall::Result::notReached : OperatorCall::Result::noAnswer;
            post.error = curl_easy_strerror(code);
            // No connection means no request was sent, so the other address may be tried. Other
            // errors end the call, since the grant must not be made twice.
            if (code == CURLE_COULDNT_CONNECT) continue;
            return post;
        }
        if (status == 503) {
            post.result = OperatorCall::Result::notReached;
            post.error = "the server is busy";
            return post;
        }
        post.result = OperatorCall::Result::answered;
        post.status = status;
        post.body = std::move(answer);
        return post;
    }
    // Reached when neither address accepted a connection: the result is notReached, with the error
    // of the last attempt.
    return post;
}

OperatorCall requestGrant(std::uint16_t port, const std::string& secret, const std::string& player,
                          std::int64_t amount) {
    OperatorCall call;
    OperatorPost post = postToOperator(port, secret, "/operator/coins/grant",
                                       json{{"player", player}, {"amount", amount}}.dump());
    call.result = post.result;
    call.error = post.error;
    if (post.result != OperatorCall::Result::answered) return call;
    json reply = json::parse(post.body, nullptr, false);
    std::optional<Status> outcome;
    if (reply.is_object() && reply.contains("outcome") && reply["outcome"].is_string())
        outcome = statusNamed(reply["outcome"].get<std::string>());
    // Without a known outcome word the reply is a refusal of the request itself, such as the 403
    // for a wrong secret. The error shows the message inside "error" when there is one, else the
    // whole body.
    if (!outcome) {
        call.result = OperatorCall::Result::failed;
        std::string message = post.body;
        if (reply.is_object() && reply.contains("error") && reply["error"].is_object())
            message = reply["error"].value("message", post.body);
        call.error = "the server answered " + std::to_string(post.status) + ": " + message;
        return call;
    }
    call.outcome.status = *outcome;
    call.outcome.message = reply.value("message", "");
    call.outcome.balance = reply.value("balance", std::int64_t{0});
    call.outcome.movementId = reply.value("movement", "");
    return call;
}

}  // namespace verdalis::server
