#include "server/operator/clubs.h"

#include <curl/curl.h>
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
    return "badArguments";
}

std::optional<Status> statusNamed(const std::string& text) {
    for (const auto& [s, name] : kNames)
        if (text == name) return s;
    return std::nullopt;
}

bool goodKey(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    for (unsigned char c : id)
        if (c < 0x20 || c == 0x7f || std::string_view(".$#[]/").find(char(c)) != std::string_view::npos)
            return false;
    return true;
}

bool goodText(const std::string& text) {
    if (text.empty() || text.size() > 128) return false;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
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
    server.addRoute(
        "/operator/clubs/create", true, "operator",
        [&database, secret = std::move(secret)](const HttpRequest& request) {
            const std::string_view given = bearerToken(request);
            const bool secretOk = !secret.empty() && given.size() == secret.size() &&
                                  sodium_memcmp(given.data(), secret.data(), secret.size()) == 0;
            if (!operatorMayRead(request, "") || !secretOk)
                return errorReply(
                    http::status::forbidden,
                    "operator requests come from loopback with the data folder's operator secret");
            if (request.method() != http::verb::post)
                return errorReply(http::status::method_not_allowed, "use POST");
            json body = json::parse(request.message.body(), nullptr, false);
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
    const std::string authorization = "Authorization: Bearer " + secret;
    for (const char* host : {"127.0.0.1", "[::1]"}) {
        CURL* curl = curl_easy_init();
        if (!curl) {
            call.error = "cannot start an HTTP request";
            return call;
        }
        std::string answer;
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
        headers = curl_slist_append(headers, authorization.c_str());
        const std::string url =
            std::string("http://") + host + ":" + std::to_string(port) + "/operator/clubs/create";
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 2000L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 30000L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
        CURLcode code = curl_easy_perform(curl);
        long sent = 0;
        curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &sent);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        if (code != CURLE_OK) {
            call.reached = sent != 0;
            call.error = curl_easy_strerror(code);
            if (code == CURLE_COULDNT_CONNECT) continue;
            return call;
        }
        call.reached = true;
        json reply = json::parse(answer, nullptr, false);
        std::optional<Status> status;
        if (reply.is_object() && reply.contains("outcome") && reply["outcome"].is_string())
            status = statusNamed(reply["outcome"].get<std::string>());
        if (!status) {
            call.error = "the server answered " + answer;
            return call;
        }
        call.answered = true;
        call.outcome = {*status, reply.value("message", std::string())};
        return call;
    }
    return call;
}

}  // namespace verdalis::server
