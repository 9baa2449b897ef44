#include "tests/support/provider_standins.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace verdalis::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;
using nlohmann::json;

namespace {

// The stand-ins check PKCE with their own encoding and hashing rather than the game's, so a fault in the
// game's code cannot hide behind the same fault here.
std::string base64Url(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return out;
}

std::string sha256(const std::string& text) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

std::string randomToken(const char* prefix) {
    std::array<unsigned char, 24> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("RAND_bytes failed");
    return prefix + base64Url(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes %XX and '+'; nullopt for a malformed escape.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0)
                return std::nullopt;
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string percentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

using Fields = std::map<std::string, std::string>;

// "a=1&b=2" (a query or a form body). A malformed escape makes the whole thing unreadable (empty).
Fields parseFields(std::string_view text) {
    Fields fields;
    while (!text.empty()) {
        auto amp = text.find('&');
        std::string_view pair = text.substr(0, amp);
        auto eq = pair.find('=');
        if (!pair.empty()) {
            auto name = percentDecode(pair.substr(0, eq));
            auto value = percentDecode(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
            if (!name || !value) return {};
            fields[*name] = *value;
        }
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
    return fields;
}

// Percent-encodes a query value (everything but unreserved characters).
std::string queryEncode(const std::string& value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string field(const Fields& fields, const char* name) {
    auto it = fields.find(name);
    return it == fields.end() ? "" : it->second;
}

// True for http://127.0.0.1[:port]/..., http://localhost[:port]/... and http://[::1][:port]/...: the only
// redirects a desktop client may ask for here.
bool isLoopbackRedirect(const std::string& uri) {
    for (const char* host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
        std::string prefix = host;
        if (uri.rfind(prefix, 0) != 0) continue;
        std::string_view rest = std::string_view(uri).substr(prefix.size());
        if (!rest.empty() && rest.front() == ':') {
            std::size_t digits = 1;
            while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
            if (digits == 1) return false;
            rest.remove_prefix(digits);
        }
        return !rest.empty() && rest.front() == '/';
    }
    return false;
}

long long nowSeconds() { return static_cast<long long>(std::time(nullptr)); }

// An RSA signing key and its JSON Web Key.
class RsaKey {
public:
    explicit RsaKey(std::string kid) : kid_(std::move(kid)), key_(EVP_RSA_gen(2048)) {
        if (!key_) throw std::runtime_error("RSA key generation failed");
    }
    ~RsaKey() { EVP_PKEY_free(key_); }
    RsaKey(const RsaKey&) = delete;
    RsaKey& operator=(const RsaKey&) = delete;

    const std::string& kid() const { return kid_; }
    json jwk() const {
        return {{"kty", "RSA"},
                {"alg", "RS256"},
                {"use", "sig"},
                {"kid", kid_},
                {"n", base64Url(param(OSSL_PKEY_PARAM_RSA_N))},
                {"e", base64Url(param(OSSL_PKEY_PARAM_RSA_E))}};
    }
    std::string sign(const json& header, const json& claims) const {
        std::string input = base64Url(header.dump()) + "." + base64Url(claims.dump());
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        std::size_t length = 0;
        std::string signature;
        if (md && EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key_) == 1 &&
            EVP_DigestSign(md, nullptr, &length, reinterpret_cast<const unsigned char*>(input.data()),
                           input.size()) == 1) {
            signature.resize(length);
            EVP_DigestSign(md, reinterpret_cast<unsigned char*>(signature.data()), &length,
                           reinterpret_cast<const unsigned char*>(input.data()), input.size());
            signature.resize(length);
        }
        EVP_MD_CTX_free(md);
        return input + "." + base64Url(signature);
    }

private:
    std::string param(const char* name) const {
        BIGNUM* bn = nullptr;
        EVP_PKEY_get_bn_param(key_, name, &bn);
        std::string out(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
        BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
        BN_free(bn);
        return out;
    }
    std::string kid_;
    EVP_PKEY* key_;
};

struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::string location;  // a redirect's target
};

Answer jsonAnswer(int status, const json& body) { return {status, body.dump(), "application/json", ""}; }
Answer page(int status, const std::string& text) {
    return {status, "<!doctype html><title>Proveedor</title><p>" + text + "</p>", "text/html; charset=utf-8",
            ""};
}

// The providers' error shapes: Google's token endpoint {"error", "error_description"}; the graph
// {"error": {"message", "type", "code"}}.
Answer googleError(int status, const std::string& code, const std::string& description) {
    return jsonAnswer(status, {{"error", code}, {"error_description", description}});
}
Answer graphError(int status, const std::string& message, int code = 190) {
    return jsonAnswer(
        status,
        {{"error",
          {{"message", message}, {"type", "OAuthException"}, {"code", code}, {"fbtrace_id", "Standin"}}}});
}

struct IssuedCode {
    AuthorizeRequest request;
    StandinProfile profile;
    bool used = false;
};

struct FacebookToken {
    StandinProfile profile;
    std::string appId;
    long long expiresAt = 0;
};

}  // namespace

struct ProviderStandins::Impl {
    mutable std::mutex mutex;
    StandinProfile profile;
    std::vector<StandinProfile> friends;
    std::size_t friendsPageSize = 0;  // 0: one page
    std::string friendsNextBase;      // "" for the stand-ins' own address
    Authorize authorize = Authorize::redirect;
    std::function<void(const AuthorizeRequest&)> hook;
    bool corruptChallenge = false;
    std::array<int, static_cast<std::size_t>(Endpoint::count)> failures{};
    std::array<int, static_cast<std::size_t>(Endpoint::count)> counts{};
    std::optional<AuthorizeRequest> last;
    std::map<std::string, IssuedCode> codes;
    std::map<std::string, FacebookToken> facebookTokens;
    std::unique_ptr<RsaKey> currentKey;
    std::unique_ptr<RsaKey> previousKey;
    int keyGeneration = 1;
    std::string base;  // set before the thread starts, read-only after

    asio::io_context context;
    std::thread thread;

    // Counts the request and answers the failure set for the endpoint, if any. Call with `mutex` held.
    std::optional<Answer> failure(Endpoint endpoint, bool graphShape) {
        auto index = static_cast<std::size_t>(endpoint);
        ++counts[index];
        int status = failures[index];
        if (status == 0) return std::nullopt;
        if (graphShape)
            return graphError(status, "An unexpected error has occurred. Please retry your request later.",
                              2);
        return googleError(status, "server_error", "the stand-in was told to fail");
    }

    Answer handle(const http::request<http::string_body>& request) {
        std::string target(request.target());
        auto question = target.find('?');
        std::string path = target.substr(0, question);
        Fields query =
            parseFields(question == std::string::npos ? "" : std::string_view(target).substr(question + 1));
        Fields form = request.method() == http::verb::post ? parseFields(request.body()) : Fields{};
        Fields& params = request.method() == http::verb::post ? form : query;

        if (path == "/google/.well-known/openid-configuration") return discovery();
        if (path == "/google/authorize") return authorizePage("google", query);
        if (path == "/google/token" && request.method() == http::verb::post) return googleToken(form);
        if (path == "/google/certs") return keySet();
        if (path == "/facebook/dialog/oauth") return authorizePage("facebook", query);
        if (path == "/facebook/graph/oauth/access_token") return facebookExchange(params);
        if (path == "/facebook/graph/debug_token") return debugToken(query);
        if (path == "/facebook/graph/me") return me(query);
        if (path == "/facebook/graph/me/friends") return friendList(query);
        return page(404, "No encontrado");
    }

    Answer discovery() const {
        std::string issuer = base + "/google";
        return jsonAnswer(200, {{"issuer", issuer},
                                {"authorization_endpoint", issuer + "/authorize"},
                                {"token_endpoint", issuer + "/token"},
                                {"jwks_uri", issuer + "/certs"},
                                {"response_types_supported", {"code"}},
                                {"subject_types_supported", {"public"}},
                                {"id_token_signing_alg_values_supported", {"RS256"}},
                                {"scopes_supported", {"openid", "email", "profile"}},
                                {"code_challenge_methods_supported", {"plain", "S256"}},
                                {"claims_supported",
                                 {"aud", "email", "exp", "iat", "iss", "name", "nonce", "picture", "sub"}}});
    }

    Answer authorizePage(const std::string& provider, const Fields& query) {
        AuthorizeRequest seen{provider,
                              field(query, "client_id"),
                              field(query, "redirect_uri"),
                              field(query, "response_type"),
                              field(query, "scope"),
                              field(query, "state"),
                              field(query, "code_challenge"),
                              field(query, "code_challenge_method"),
                              field(query, "nonce")};
        std::string expectedClient = provider == "google" ? kGoogleClientId : kFacebookAppId;
        // A wrong client or redirect is shown to the person and never redirected, as the providers do.
        if (seen.clientId != expectedClient) return page(400, "invalid_client");
        if (!isLoopbackRedirect(seen.redirectUri)) return page(400, "redirect_uri_mismatch");
        if (seen.responseType != "code") return page(400, "unsupported_response_type");
        if (seen.codeChallengeMethod != "S256" || seen.codeChallenge.empty())
            return page(400, "invalid_request: PKCE S256 required");

        std::function<void(const AuthorizeRequest&)> hookNow;
        Authorize how;
        {
            std::lock_guard lock(mutex);
            last = seen;
            hookNow = hook;
            how = authorize;
        }
        if (hookNow) hookNow(seen);
        std::string join = seen.redirectUri.find('?') == std::string::npos ? "?" : "&";
        Answer answer{302, "", "text/html; charset=utf-8", ""};
        if (how == Authorize::stay) return page(200, "Elige una cuenta");
        if (how == Authorize::deny) {
            answer.location = seen.redirectUri + join + "error=access_denied";
            if (provider == "facebook")
                answer.location +=
                    "&error_code=200&error_description=Permissions+error&error_reason=user_denied";
            answer.location += "&state=" + percentEncode(seen.state);
            return answer;
        }
        std::string code = randomToken(provider == "google" ? "4/standin-" : "AQ-standin-");
        {
            std::lock_guard lock(mutex);
            IssuedCode issued{seen, profile, false};
            if (corruptChallenge) {
                issued.request.codeChallenge = base64Url(sha256("not the verifier that was sent"));
                corruptChallenge = false;
            }
            codes[code] = issued;
        }
        answer.location =
            seen.redirectUri + join + "code=" + percentEncode(code) + "&state=" + percentEncode(seen.state);
        return answer;
    }

    // Takes the code once and checks what the exchange must repeat; the error text, or "" and the code's
    // record.
    std::string redeem(const std::string& provider, const Fields& form, IssuedCode& out) {
        std::string code = field(form, "code");
        auto it = codes.find(code);
        if (it == codes.end() || it->second.request.provider != provider) return "unknown code";
        if (it->second.used) return "code already used";
        it->second.used = true;  // a second presentation fails even when this one does
        const AuthorizeRequest& request = it->second.request;
        if (field(form, "client_id") != request.clientId) return "client_id does not match";
        if (field(form, "redirect_uri") != request.redirectUri) return "redirect_uri does not match";
        std::string verifier = field(form, "code_verifier");
        if (verifier.size() < 43 || verifier.size() > 128) return "code_verifier of the wrong length";
        if (base64Url(sha256(verifier)) != request.codeChallenge)
            return "code_verifier does not match the challenge";
        out = it->second;
        return "";
    }

    Answer googleToken(const Fields& form) {
        std::lock_guard lock(mutex);
        if (auto failed = failure(Endpoint::googleToken, false)) return *failed;
        if (field(form, "grant_type") != "authorization_code")
            return googleError(400, "unsupported_grant_type", "");
        if (field(form, "client_secret") != kGoogleClientSecret)
            return googleError(401, "invalid_client", "Unauthorized");
        IssuedCode issued;
        std::string why = redeem("google", form, issued);
        if (!why.empty()) return googleError(400, "invalid_grant", why);
        json claims = claimsFor(issued.profile, issued.request.nonce);
        return jsonAnswer(200, {{"access_token", randomToken("ya29.standin-")},
                                {"expires_in", 3599},
                                {"scope", issued.request.scope},
                                {"token_type", "Bearer"},
                                {"id_token", currentKey->sign(header(), claims)}});
    }

    Answer facebookExchange(const Fields& params) {
        std::lock_guard lock(mutex);
        if (auto failed = failure(Endpoint::facebookToken, true)) return *failed;
        if (field(params, "client_id") != kFacebookAppId)
            return graphError(400, "Error validating application. Invalid application ID.", 101);
        IssuedCode issued;
        std::string why = redeem("facebook", params, issued);
        if (!why.empty()) return graphError(400, "Invalid verification code format: " + why, 100);
        std::string token = randomToken("EAAstandin");
        facebookTokens[token] = {issued.profile, kFacebookAppId, nowSeconds() + 3600};
        return jsonAnswer(200, {{"access_token", token}, {"token_type", "bearer"}, {"expires_in", 3600}});
    }

    Answer keySet() {
        std::lock_guard lock(mutex);
        if (auto failed = failure(Endpoint::googleKeys, false)) return *failed;
        json keys = json::array({currentKey->jwk()});
        if (previousKey) keys.push_back(previousKey->jwk());
        return jsonAnswer(200, {{"keys", keys}});
    }

    // The user token named by `access_token`, valid now, or null.
    const FacebookToken* validUserToken(const Fields& query) const {
        auto it = facebookTokens.find(field(query, "access_token"));
        if (it == facebookTokens.end() || it->second.expiresAt <= nowSeconds()) return nullptr;
        return &it->second;
    }

    Answer debugToken(const Fields& query) {
        std::lock_guard lock(mutex);
        if (auto failed = failure(Endpoint::debugToken, true)) return *failed;
        if (field(query, "access_token") != std::string(kFacebookAppId) + "|" + kFacebookAppSecret)
            return graphError(400, "Invalid OAuth access token signature.");
        auto it = facebookTokens.find(field(query, "input_token"));
        if (it == facebookTokens.end()) {
            return jsonAnswer(200, {{"data",
                                     {{"error", {{"code", 190}, {"message", "Invalid OAuth access token."}}},
                                      {"is_valid", false},
                                      {"scopes", json::array()}}}});
        }
        const FacebookToken& token = it->second;
        return jsonAnswer(200, {{"data",
                                 {{"app_id", token.appId},
                                  {"type", "USER"},
                                  {"application", "Verdalis Billar"},
                                  {"data_access_expires_at", token.expiresAt + 86400 * 89},
                                  {"expires_at", token.expiresAt},
                                  {"is_valid", token.expiresAt > nowSeconds()},
                                  {"scopes", {"public_profile", "email", "user_friends"}},
                                  {"user_id", token.profile.id}}}});
    }

    static json picture(const StandinProfile& p) {
        return {{"data", {{"height", 50}, {"is_silhouette", false}, {"url", p.pictureUrl}, {"width", 50}}}};
    }

    Answer me(const Fields& query) {
        std::lock_guard lock(mutex);
        if (auto failed = failure(Endpoint::me, true)) return *failed;
        const FacebookToken* token = validUserToken(query);
        if (!token) return graphError(400, "Invalid OAuth access token - Cannot parse access token");
        json answer = {{"id", token->profile.id}};
        std::string fields = "," + field(query, "fields") + ",";
        if (fields.find(",name,") != std::string::npos) answer["name"] = token->profile.name;
        if (fields.find(",email,") != std::string::npos && !token->profile.email.empty())
            answer["email"] = token->profile.email;
        if (fields.find(",picture") != std::string::npos) answer["picture"] = picture(token->profile);
        return jsonAnswer(200, answer);
    }

    Answer friendList(const Fields& query) {
        std::lock_guard lock(mutex);
        if (auto failed = failure(Endpoint::friends, true)) return *failed;
        if (!validUserToken(query))
            return graphError(400, "Invalid OAuth access token - Cannot parse access token");
        // Pages as the graph gives them: an "after" cursor (here the index of the page's first friend), and
        // the next page's whole address, token included, while friends remain.
        std::size_t from = 0;
        for (char c : field(query, "after")) {
            if (!std::isdigit(static_cast<unsigned char>(c)) || from > friends.size()) break;
            from = from * 10 + std::size_t(c - '0');
        }
        from = std::min(from, friends.size());
        std::size_t to =
            friendsPageSize == 0 ? friends.size() : std::min(friends.size(), from + friendsPageSize);
        json data = json::array();
        for (std::size_t i = from; i < to; ++i)
            data.push_back(
                {{"id", friends[i].id}, {"name", friends[i].name}, {"picture", picture(friends[i])}});
        json paging = json::object();
        if (to < friends.size()) {
            paging["cursors"] = {{"before", std::to_string(from)}, {"after", std::to_string(to)}};
            paging["next"] =
                (friendsNextBase.empty() ? base : friendsNextBase) +
                "/facebook/graph/me/friends?access_token=" + queryEncode(field(query, "access_token")) +
                "&fields=" + queryEncode(field(query, "fields")) +
                "&limit=" + std::to_string(friendsPageSize) + "&after=" + std::to_string(to);
        }
        return jsonAnswer(
            200, {{"data", data}, {"paging", paging}, {"summary", {{"total_count", friends.size()}}}});
    }

    json header() const { return {{"alg", "RS256"}, {"kid", currentKey->kid()}, {"typ", "JWT"}}; }

    json claimsFor(const StandinProfile& p, const std::string& nonce) const {
        long long now = nowSeconds();
        json claims = {{"iss", base + "/google"},
                       {"azp", kGoogleClientId},
                       {"aud", kGoogleClientId},
                       {"sub", p.id},
                       {"email", p.email},
                       {"email_verified", true},
                       {"name", p.name},
                       {"picture", p.pictureUrl},
                       {"iat", now},
                       {"exp", now + 600}};
        if (!nonce.empty()) claims["nonce"] = nonce;
        return claims;
    }

    static asio::awaitable<void> serve(tcp::socket socket, Impl* impl) {
        boost::beast::flat_buffer buffer;
        http::request<http::string_body> request;
        boost::system::error_code ec;
        co_await http::async_read(socket, buffer, request, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
        Answer answer = impl->handle(request);
        http::response<http::string_body> response{static_cast<http::status>(answer.status), 11};
        response.set(http::field::content_type, answer.contentType);
        response.set(http::field::cache_control, "no-store");
        if (!answer.location.empty()) response.set(http::field::location, answer.location);
        response.body() = answer.body;
        response.keep_alive(false);
        response.prepare_payload();
        co_await http::async_write(socket, response, asio::redirect_error(asio::use_awaitable, ec));
        socket.shutdown(tcp::socket::shutdown_send, ec);
    }

    static asio::awaitable<void> acceptLoop(std::shared_ptr<tcp::acceptor> acceptor, Impl* impl) {
        for (;;) {
            boost::system::error_code ec;
            tcp::socket socket =
                co_await acceptor->async_accept(asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
            asio::co_spawn(acceptor->get_executor(), serve(std::move(socket), impl), asio::detached);
        }
    }
};

ProviderStandins::ProviderStandins() : impl_(std::make_unique<Impl>()) {
    impl_->currentKey = std::make_unique<RsaKey>("standin-key-1");
    auto acceptor = std::make_shared<tcp::acceptor>(impl_->context,
                                                    tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    impl_->base = "http://127.0.0.1:" + std::to_string(acceptor->local_endpoint().port());
    asio::co_spawn(impl_->context, Impl::acceptLoop(acceptor, impl_.get()), asio::detached);
    impl_->thread = std::thread([impl = impl_.get()] { impl->context.run(); });
}

ProviderStandins::~ProviderStandins() {
    impl_->context.stop();
    impl_->thread.join();
}

std::string ProviderStandins::url() const { return impl_->base; }

json ProviderStandins::serverIdentityConfig() const {
    return {
        {"google",
         {{"jwksUrl", googleKeysUrl()}, {"audience", kGoogleClientId}, {"issuers", {googleIssuer()}}}},
        {"facebook",
         {{"graphUrl", facebookGraphUrl()}, {"appId", kFacebookAppId}, {"appSecret", kFacebookAppSecret}}}};
}

json ProviderStandins::deploymentKeys() const {
    return {{"webClientId", kGoogleClientId},         {"googleAuthorizeUrl", googleAuthorizeUrl()},
            {"googleTokenUrl", googleTokenUrl()},     {"googleClientSecret", kGoogleClientSecret},
            {"facebookAppId", kFacebookAppId},        {"facebookDialogUrl", facebookDialogUrl()},
            {"facebookTokenUrl", facebookTokenUrl()}, {"facebookGraphUrl", facebookGraphUrl()}};
}

void ProviderStandins::setProfile(StandinProfile profile) {
    std::lock_guard lock(impl_->mutex);
    impl_->profile = std::move(profile);
}

void ProviderStandins::setFriends(std::vector<StandinProfile> friends) {
    std::lock_guard lock(impl_->mutex);
    impl_->friends = std::move(friends);
}

void ProviderStandins::setFriendsPaging(std::size_t pageSize, std::string nextBase) {
    std::lock_guard lock(impl_->mutex);
    impl_->friendsPageSize = pageSize;
    impl_->friendsNextBase = std::move(nextBase);
}

void ProviderStandins::setAuthorize(Authorize answer) {
    std::lock_guard lock(impl_->mutex);
    impl_->authorize = answer;
}

void ProviderStandins::onAuthorize(std::function<void(const AuthorizeRequest&)> hook) {
    std::lock_guard lock(impl_->mutex);
    impl_->hook = std::move(hook);
}

void ProviderStandins::corruptNextChallenge() {
    std::lock_guard lock(impl_->mutex);
    impl_->corruptChallenge = true;
}

void ProviderStandins::failWith(Endpoint endpoint, int status) {
    std::lock_guard lock(impl_->mutex);
    impl_->failures.at(static_cast<std::size_t>(endpoint)) = status;
}

int ProviderStandins::requests(Endpoint endpoint) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->counts.at(static_cast<std::size_t>(endpoint));
}

std::optional<AuthorizeRequest> ProviderStandins::lastAuthorize() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->last;
}

void ProviderStandins::rotateKey() {
    std::lock_guard lock(impl_->mutex);
    impl_->previousKey = std::move(impl_->currentKey);
    impl_->currentKey = std::make_unique<RsaKey>("standin-key-" + std::to_string(++impl_->keyGeneration));
}

std::string ProviderStandins::currentKid() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->currentKey->kid();
}

std::string ProviderStandins::signWithCurrentKey(const json& header, const json& claims) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->currentKey->sign(header, claims);
}

json ProviderStandins::idTokenClaims(const StandinProfile& profile, const std::string& nonce) const {
    return impl_->claimsFor(profile, nonce);
}

json ProviderStandins::idTokenHeader() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->header();
}

std::string ProviderStandins::issueFacebookToken(const StandinProfile& profile, const std::string& appId,
                                                 long long expiresAt) {
    std::string token = randomToken("EAAstandin");
    std::lock_guard lock(impl_->mutex);
    impl_->facebookTokens[token] = {profile, appId, expiresAt == 0 ? nowSeconds() + 3600 : expiresAt};
    return token;
}

std::string ProviderStandins::fakeBrowserDir() { return VERDALIS_FAKE_BROWSER_DIR; }

}  // namespace verdalis::test
