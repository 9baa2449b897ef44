/*
 * Serves single documents over HTTP to the players they concern. A request passes through handle
 * in a fixed order: the path is split and checked, the id token becomes a uid, and then a GET
 * reads the document while a PATCH is charged to the write quota, validated and stored.
 * normalizeDocumentFields brings the typed values into one form before anything is read from them,
 * and isParty ties the caller's uid to the document. A PATCH is judged twice, on the fields it
 * brings and on the document it would replace.
 */
#include "server/documents/document_store.h"

#include "server/storage/storable_text.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace verdalis::server {

namespace http = boost::beast::http;
using json = nlohmann::ordered_json;

namespace {

bool validCollection(std::string_view name) {
    if (name.empty() || name.size() > 128) return false;
    for (unsigned char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-';
        if (!ok) return false;
    }
    return true;
}

bool validDocumentId(std::string_view id) {
    // The id arrives percent-decoded, so it can hold a slash or a control character that was
    // escaped in the path; those are refused here.
    if (id.empty() || id.size() > DocumentStore::kMaxIdBytes || id == "." || id == "..") return false;
    for (unsigned char c : id) {
        if (c < 0x20 || c == 0x7f || c == '/') return false;
    }
    return storableText(id);
}

bool validInteger(const std::string& text) {
    // The longest 64-bit value in plain form, "-9223372036854775808", has 20 characters.
    if (text.empty() || text.size() > 20) return false;
    std::size_t start = text[0] == '-' ? 1 : 0;
    if (start == text.size()) return false;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    // The digits were checked first because stoll alone would accept leading spaces, a plus sign
    // or trailing text. What is left for it to catch is range: 9223372036854775807 passes,
    // 9223372036854775808 throws.
    try {
        (void)std::stoll(text);
    } catch (...) {
        return false;
    }
    return true;
}

std::string textOf(const json& fields, const char* key) {
    auto it = fields.find(key);
    if (it == fields.end() || !it->is_object()) return "";
    auto value = it->find("stringValue");
    return value != it->end() && value->is_string() ? value->get<std::string>() : "";
}

// A missing or wrongly typed member reads as "", so `uid` must not be empty, or it would match a
// document that names nobody. handle refuses an empty uid before it gets here.
bool isParty(const json& fields, const std::string& uid) {
    return textOf(fields, "people_id") == uid || textOf(fields, "origin_id") == uid;
}

}  // namespace

std::string normalizeDocumentFields(nlohmann::ordered_json& fields) {
    if (!fields.is_object()) return "\"fields\" must be an object";
    if (fields.size() > DocumentStore::kMaxFields) return "too many fields";
    for (auto& [name, value] : fields.items()) {
        if (name.empty() || name.size() > DocumentStore::kMaxFieldNameBytes) return "invalid field name";
        if (!value.is_object() || value.size() != 1) {
            return "field \"" + name + "\" must be a typed value with exactly one member";
        }
        const std::string type = value.begin().key();
        // A copy, so the rewrite of integerValue below does not change the value still being read.
        const json inner = value.begin().value();
        if (type == "stringValue" || type == "timestampValue") {
            if (!inner.is_string()) return "field \"" + name + "\": " + type + " must be a string";
        } else if (type == "integerValue") {
            // The number 5 becomes the text "5", while text that already holds a valid integer
            // stays as the client wrote it.
            if (inner.is_number_integer()) {
                value["integerValue"] = std::to_string(inner.get<std::int64_t>());
            } else if (!inner.is_string() || !validInteger(inner.get<std::string>())) {
                return "field \"" + name + "\": integerValue must be a 64-bit integer written as text";
            }
        } else if (type == "booleanValue") {
            if (!inner.is_boolean()) return "field \"" + name + "\": booleanValue must be true or false";
        } else if (type == "doubleValue") {
            if (!inner.is_number()) return "field \"" + name + "\": doubleValue must be a number";
        } else if (type == "nullValue") {
            if (!inner.is_null()) return "field \"" + name + "\": nullValue must be null";
        } else {
            return "field \"" + name + "\": unsupported value type \"" + type + "\"";
        }
    }
    return "";
}

std::string rfc3339Now() {
    auto now = std::chrono::system_clock::now();
    // Both the fraction and the whole seconds come from the same `now`; a second clock reading
    // could fall into the next second. The fraction is padded to six digits, so 4567 microseconds
    // print as ".004567".
    auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<long long>(micros));
    return text;
}

DocumentStore::DocumentStore(Storage& storage, IdTokenVerifier verifier, std::string project,
                             WriteQuota* quota)
    : storage_(storage), verifier_(std::move(verifier)), project_(std::move(project)), quota_(quota) {}

void DocumentStore::registerRoutes(HttpServer& server) {
    // The route holds `this`, so the store has to stay alive as long as the server may call it.
    server.addRoute("/v1beta1/projects/", false, "documents",
                    [this](const HttpRequest& r) { return handle(r); });
}

Reply DocumentStore::handle(const HttpRequest& request) {
    // projects/{project}/databases/(default)/documents/{collection}/{id}
    std::vector<std::string> parts;
    std::string_view rest = request.path.substr(std::string_view("/v1beta1/").size());
    while (true) {
        auto slash = rest.find('/');
        auto part = percentDecode(rest.substr(0, slash));
        if (!part) return errorReply(http::status::bad_request, "malformed escape in the document path");
        parts.push_back(std::move(*part));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    // The seven parts are the five fixed positions up to "documents", then collection and id. An
    // escaped slash inside an id adds no part, because the split happens before decoding.
    if (parts.size() != 7 || parts[0] != "projects" || parts[2] != "databases" || parts[3] != "(default)" ||
        parts[4] != "documents") {
        return errorReply(
            http::status::not_found,
            "document paths look like /v1beta1/projects/{project}/databases/(default)/documents/"
            "{collection}/{id}");
    }
    if (parts[1] != project_) return errorReply(http::status::not_found, "no such project");
    const std::string& collection = parts[5];
    const std::string& id = parts[6];
    if (!validCollection(collection)) return errorReply(http::status::bad_request, "invalid collection name");
    if (!validDocumentId(id)) return errorReply(http::status::bad_request, "invalid document id");

    std::string uid;
    // A request without a token never reaches the verifier. A missing token and a refused one both
    // leave uid empty and get the same 401.
    if (auto token = bearerToken(request); !token.empty()) uid = verifier_(token).value_or("");
    if (uid.empty())
        return errorReply(http::status::unauthorized, "sign in first: a valid id token is required");

    const std::string name =
        "projects/" + project_ + "/databases/(default)/documents/" + collection + "/" + id;
    auto answer = [&](const StoredDocument& document) {
        json body = {{"name", name},
                     {"fields", document.fields},
                     {"createTime", document.createTime},
                     {"updateTime", document.updateTime}};
        return textReply(http::status::ok, body.dump(-1, ' ', false, json::error_handler_t::replace),
                         "application/json");
    };
    static const std::string kNotParty =
        "PERMISSION_DENIED: the caller is neither the document's people_id nor its origin_id";

    if (request.method() == http::verb::get) {
        auto document = storage_.getDocument(collection, id);
        if (!document) return errorReply(http::status::not_found, "NOT_FOUND: no such document");
        if (!isParty(document->fields, uid)) return errorReply(http::status::forbidden, kNotParty);
        return answer(*document);
    }
    if (request.method() != http::verb::patch)
        return errorReply(http::status::method_not_allowed, "use GET or PATCH");
    std::int64_t retryAfter = 0;
    // Asked before the body is parsed, so a PATCH that is refused further down has been put to the
    // quota as well. The charge is the size of the raw body, not of the stored fields.
    if (quota_ && !quota_->take(uid, request.message.body().size(), steadyNowMs(), retryAfter)) {
        return tooManyRequests("QUOTA_EXCEEDED: this player has written " +
                                   std::to_string(quota_->bytesPerHour()) +
                                   " bytes this hour; try again in " + std::to_string(retryAfter) + " s",
                               retryAfter);
    }

    json body = json::parse(request.message.body(), nullptr, false);
    if (body.is_discarded()) return errorReply(http::status::bad_request, "the body is not valid JSON");
    if (!body.is_object() || !body.contains("fields")) {
        return errorReply(http::status::bad_request, "the body must be an object with \"fields\"");
    }
    // The three members besides "fields" are accepted so that a client can send back a document as
    // it was answered, but their values are ignored: the name comes from the path and the times
    // from the store.
    for (const auto& [key, value] : body.items()) {
        if (key != "name" && key != "fields" && key != "createTime" && key != "updateTime") {
            return errorReply(http::status::bad_request, "unknown member \"" + key + "\" in the document");
        }
    }
    json fields = body["fields"];
    std::string error = normalizeDocumentFields(fields);
    if (!error.empty()) return errorReply(http::status::bad_request, error);
    // This looks at the new fields alone. Without the second check in the callback below, a player
    // could take over a stranger's document by sending fields that carry their own uid.
    if (!isParty(fields, uid)) return errorReply(http::status::forbidden, kNotParty);
    static const std::string kOperatorsOwn = std::string("PERMISSION_DENIED: movements of kind \"") +
                                             kOperatorKind + "\" are written by the operator alone";
    if (textOf(fields, "tipo") == kOperatorKind) return errorReply(http::status::forbidden, kOperatorsOwn);
    std::string refusal;
    // putDocument hands the callback the document already stored under this id, if there is one,
    // and a false answer stops the write. The reason travels out through `refusal`; when both
    // rules are broken, the operator's message replaces the other.
    auto stored = storage_.putDocument(collection, id, fields, rfc3339Now(),
                                       [&](const std::optional<StoredDocument>& existing) {
                                           if (!existing) return true;
                                           if (!isParty(existing->fields, uid)) refusal = kNotParty;
                                           if (textOf(existing->fields, "tipo") == kOperatorKind)
                                               refusal = kOperatorsOwn;
                                           return refusal.empty();
                                       });
    if (!stored) return errorReply(http::status::forbidden, refusal.empty() ? kNotParty : refusal);
    return answer(*stored);
}

}  // namespace verdalis::server
