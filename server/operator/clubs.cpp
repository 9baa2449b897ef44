/*
 * Creates clubs, from an HTTP route on a running server or by a direct call to createClub, which
 * checks the values themselves. requestClub posts the club as JSON to that route; the handler
 * checks the sender, the method and the JSON types, hands the values to createClub and answers
 * with the outcome's name, which requestClub turns back into a status. The two ends agree on those
 * names only through kNames, so a new status needs an entry there.
 */
#include "server/operator/clubs.h"

#include "server/operator/operator_channel.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include <array>

namespace verdalis::server {

namespace http = boost::beast::http;
using json = nlohmann::json;

namespace {

using Status = ClubOutcome::Status;

constexpr std::array<std::pair<Status, const char*>, 3> kNames{{
    {Status::created, "created"},
    {Status::exists, "exists"},
    {Status::badArguments, "badArguments"},
}};

const char* nameOf(Status status) {
    for (const auto& [s, name] : kNames)
        if (s == status) return name;
    // Reached only for a status absent from kNames; the client would then read it as badArguments.
    return "badArguments";
}

std::optional<Status> statusNamed(const std::string& text) {
    for (const auto& [s, name] : kNames)
        if (text == name) return s;
    return std::nullopt;
}

bool goodKey(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    // Read as unsigned, the bytes of a non-ASCII UTF-8 letter are 0x80 or above and pass; as
    // signed char they would be negative and fail the test against 0x20.
    for (unsigned char c : id)
        if (c < 0x20 || c == 0x7f || std::string_view(".$#[]/").find(char(c)) != std::string_view::npos)
            return false;
    return true;
}

bool goodText(const std::string& text) {
    // The limit is in bytes, so a name of 70 two-byte letters, 140 bytes, is too long.
    if (text.empty() || text.size() > 128) return false;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace

ClubOutcome createClub(RealtimeDatabase& database, const ClubSpec& spec) {
    if (!goodKey(spec.id))
        return {Status::badArguments,
                "the club id must be 1 to 64 bytes without control characters or . $ # [ ] /"};
    if (!goodText(spec.name) || !goodText(spec.area))
        return {Status::badArguments, "the name and the area must be 1 to 128 bytes of text"};
    if (spec.commission < 0 || spec.commission > 100)
        return {Status::badArguments, "the commission is a whole percent from 0 to 100"};
    bool existed = false;
    database.runServerTransaction([&](TreeTransaction& tx) {
        // Looking for the club and writing it in one transaction leaves no gap in which a second
        // request could create the same id and have its balances reset.
        if (tx.read({"clubs", spec.id})) {
            existed = true;
            return;
        }
        tx.write({"clubs", spec.id}, json{{"clubId", spec.id},
                                          {"area_operacion", spec.area},
                                          {"nombres", spec.name},
                                          {"comision", spec.commission},
                                          {"saldo", 0},
                                          {"ganancias", 0}});
    });
    if (existed) return {Status::exists, "club " + spec.id + " exists already; nothing was changed"};
    return {Status::created, "club " + spec.id + " created: " + spec.name + " (" + spec.area + "), " +
                                 std::to_string(spec.commission) + "% of the commission"};
}

void registerClubRoutes(HttpServer& server, RealtimeDatabase& database, std::string secret) {
    // The handler keeps a reference to database, which must outlive the route, and its own copy of
    // secret.
    server.addRoute(
        "/operator/clubs/create", true, "operator",
        [&database, secret = std::move(secret)](const HttpRequest& request) {
            const std::string_view given = bearerToken(request);
            // An empty secret refuses every request instead of matching an empty token. The sizes
            // are compared first because sodium_memcmp reads secret.size() bytes from both sides;
            // its time does not depend on where the bytes differ.
            const bool secretOk = !secret.empty() && given.size() == secret.size() &&
                                  sodium_memcmp(given.data(), secret.data(), secret.size()) == 0;
            if (!operatorMayRead(request, "") || !secretOk)
                return errorReply(
                    http::status::forbidden,
                    "operator requests come from loopback with the data folder's operator secret");
            if (request.method() != http::verb::post)
                return errorReply(http::status::method_not_allowed, "use POST");
            // With exceptions off, malformed JSON becomes a discarded value that is not an object,
            // so it ends in the bad_request below.
            json body = json::parse(request.message.body(), nullptr, false);
            // A missing or non-text member becomes an empty string, which createClub refuses as
            // badArguments.
            auto text = [&](const char* key) {
                return body.is_object() && body.contains(key) && body[key].is_string()
                           ? body[key].get<std::string>()
                           : std::string();
            };
            if (!body.is_object() || !body.contains("commission") || !body["commission"].is_number_integer())
                return errorReply(
                    http::status::bad_request,
                    "the body is {\"id\", \"name\", \"area\": texts, \"commission\": an integer}");
            ClubOutcome outcome = createClub(
                database, {text("id"), text("name"), text("area"), body["commission"].get<std::int64_t>()});
            http::status status = outcome.status == Status::created  ? http::status::ok
                                  : outcome.status == Status::exists ? http::status::conflict
                                                                     : http::status::bad_request;
            return jsonReply(status, {{"outcome", nameOf(outcome.status)}, {"message", outcome.message}});
        });
}

ClubCall requestClub(std::uint16_t port, const std::string& secret, const ClubSpec& spec) {
    ClubCall call;
    const std::string body =
        json{{"id", spec.id}, {"name", spec.name}, {"area", spec.area}, {"commission", spec.commission}}
            .dump();
    OperatorPost post = postToOperator(port, secret, "/operator/clubs/create", body);
    // Three results are told apart: not reached, reached but without a usable answer, and
    // answered. In the first two, outcome keeps its default status, created, so answered must be
    // checked before outcome is read.
    call.reached = post.result != OperatorCall::Result::notReached;
    call.error = post.error;
    if (post.result != OperatorCall::Result::answered) return call;
    json reply = json::parse(post.body, nullptr, false);
    std::optional<Status> status;
    if (reply.is_object() && reply.contains("outcome") && reply["outcome"].is_string())
        status = statusNamed(reply["outcome"].get<std::string>());
    if (!status) {
        call.error = "the server answered " + std::to_string(post.status) + ": " + post.body;
        return call;
    }
    call.answered = true;
    call.outcome = {*status, reply.value("message", std::string())};
    return call;
}

}  // namespace verdalis::server
