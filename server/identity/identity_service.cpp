/*
 * Signs players up and in, by password, anonymously or through Google or Facebook, and issues the
 * tokens that prove who they are. handleAccounts passes each POST to the method for the operation
 * named after the colon; those that sign somebody in end in sessionAnswer, which issues an id
 * token and, for a new session, a refresh token. handleToken later trades the refresh token for
 * another id token, and verifier() lets other services turn an id token into a uid. Refresh tokens
 * and reset codes reach storage as digests. The limiters are members, so their counts carry over
 * between requests.
 */
#include "server/identity/identity_service.h"

#include "server/storage/storable_text.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

namespace verdalis::server {

namespace http = boost::beast::http;

namespace {

std::string newUid() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string uid(28, ' ');
    // The size less one leaves out the closing NUL, so the draw covers the 62 letters and digits.
    // randombytes_uniform avoids the bias a plain modulo would give.
    for (char& c : uid) c = kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
    return uid;
}

std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

// A string member of the body: nothing when absent, an error reply through `bad` when of another type or
// holding text no back end stores (the JSON parser has checked the UTF-8 already; a NUL may remain).
std::optional<std::string> stringMember(const nlohmann::json& body, const char* key, std::string& bad) {
    // An absent member leaves `bad` alone, so callers can read several members and test `bad` once
    // afterwards. When more than one is wrong, the last one read gives the message.
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) {
        bad = std::string("INVALID_ARGUMENT: ") + key + " must be a string";
        return std::nullopt;
    }
    std::string text = it->get<std::string>();
    // The password is only hashed, never stored: any text will do.
    if (std::string_view(key) != "password" && !storableText(text)) {
        bad = std::string("INVALID_ARGUMENT: ") + key + " must not hold a NUL character";
        return std::nullopt;
    }
    return text;
}

Reply badRequest(std::string_view message) { return errorReply(http::status::bad_request, message); }

}  // namespace

bool plausibleEmail(std::string_view email) {
    if (email.empty() || email.size() > 254) return false;
    auto at = email.find('@');
    if (at == std::string_view::npos || at == 0 || email.find('@', at + 1) != std::string_view::npos)
        return false;
    std::string_view domain = email.substr(at + 1);
    if (domain.size() < 3 || domain.find('.') == std::string_view::npos || domain.front() == '.' ||
        domain.back() == '.') {
        return false;
    }
    return std::none_of(email.begin(), email.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; });
}

// The members after settings_ are built from settings_, since the parameter has been moved from by
// then. Windows and backoffs are in milliseconds (3600'000 is one hour). The limits per remote
// address are four times those per email or account, because several players can share one
// address: 5 resets per email would allow 20 per remote address.
IdentityService::IdentityService(Storage& storage, IdentitySettings settings)
    : storage_(storage),
      settings_(std::move(settings)),
      signer_(settings_.keyFile, settings_.issuer, settings_.audience),
      hasher_(settings_.password),
      mail_(settings_.mail),
      google_(settings_.google),
      facebook_(settings_.facebook),
      signUpLimit_(settings_.signUpsPerAddressPerHour, 3600'000),
      resetPerEmail_(settings_.resetsPerAddressPerHour, 3600'000),
      resetPerAddress_(settings_.resetsPerAddressPerHour * 4, 3600'000),
      signInPerAccount_(settings_.signInFailuresBeforeBackoff, settings_.signInMaxBackoffSeconds * 1000),
      signInPerAddress_(settings_.signInFailuresBeforeBackoff * 4, settings_.signInMaxBackoffSeconds * 1000) {
    // With a lifetime below one second an id token would have expired as soon as it was issued, so
    // a wrong setting stops construction.
    if (settings_.idTokenLifetimeSeconds < 1)
        throw std::invalid_argument("identity.idTokenLifetimeSeconds must be >= 1");
}

void IdentityService::registerRoutes(HttpServer& server) {
    server.addRoute("/v1/accounts:", false, "accounts",
                    [this](const HttpRequest& r) { return handleAccounts(r); });
    server.addRoute("/v1/token", true, "token", [this](const HttpRequest& r) { return handleToken(r); });
}

// The closure keeps `this` and uses signer_ on each call, so this service must outlive whoever
// holds the verifier. The time is read per call, so expiry is judged when a token is used.
IdTokenVerifier IdentityService::verifier() const {
    return [this](std::string_view token) -> std::optional<std::string> {
        auto claims = signer_.verify(token, unixNowSeconds());
        if (!claims) return std::nullopt;
        return claims->uid;
    };
}

Reply IdentityService::handleAccounts(const HttpRequest& request) {
    if (request.method() != http::verb::post) return errorReply(http::status::method_not_allowed, "use POST");
    auto body = nlohmann::json::parse(request.message.body(), nullptr, false);
    // An empty body does not parse, but it is a valid request here: signUp without any member
    // creates an anonymous account.
    if (request.message.body().empty()) body = nlohmann::json::object();
    if (!body.is_object()) return badRequest("INVALID_JSON: the body must be a JSON object");
    std::string_view operation = request.path.substr(std::string_view("/v1/accounts:").size());
    if (operation == "signUp") return signUp(body, request);
    if (operation == "signInWithPassword") return signInWithPassword(body, request);
    if (operation == "signInWithIdp") return signInWithIdp(body);
    if (operation == "update") return update(body, request);
    if (operation == "sendOobCode") return sendOobCode(body, request);
    if (operation == "resetPassword") return resetPassword(body);
    return errorReply(http::status::not_found, "UNKNOWN_OPERATION: " + std::string(operation));
}

// Builds the answer for three kinds of caller: sign-ins ask for a new refresh token, handleToken
// passes in the one it was given to have it repeated, and update asks for no new one. The id token
// is newly issued in all three cases.
Reply IdentityService::sessionAnswer(const Account& account, bool newRefreshToken,
                                     const std::string& refreshToken) {
    const std::int64_t now = unixNowSeconds();
    std::string refresh = refreshToken;
    if (newRefreshToken) {
        refresh = randomToken(32);
        // Storage gets the digest, so the token itself is found nowhere but in this answer. `now`
        // is in seconds while the expiry is kept in milliseconds, which is why the sum is
        // multiplied by 1000.
        storage_.storeRefreshToken(secretDigest(refresh), account.uid,
                                   (now + settings_.refreshTokenLifetimeSeconds) * 1000);
    }
    nlohmann::json answer = {
        {"localId", account.uid},
        {"idToken", signer_.issue(account.uid, account.provider, now, settings_.idTokenLifetimeSeconds)},
        {"refreshToken", refresh},
        {"expiresIn", std::to_string(settings_.idTokenLifetimeSeconds)},
        {"displayName", account.displayName},
        {"email", account.email},
        {"photoUrl", account.photoUrl}};
    // A provider's user id is set on accounts created through Google or Facebook; password and
    // anonymous accounts are answered without "providerId".
    if (!account.providerUid.empty()) answer["providerId"] = account.provider;
    return jsonReply(http::status::ok, answer);
}

Reply IdentityService::signUp(const nlohmann::json& body, const HttpRequest& request) {
    std::string bad;
    auto email = stringMember(body, "email", bad);
    auto password = stringMember(body, "password", bad);
    auto displayName = stringMember(body, "displayName", bad);
    if (!bad.empty()) return badRequest(bad);
    if (displayName && displayName->size() > kMaxNameBytes)
        return badRequest("INVALID_DISPLAY_NAME: too long");
    if (email && !plausibleEmail(*email)) return badRequest("INVALID_EMAIL");
    // Email and password come together or not at all; neither means an anonymous account.
    if (email && !password) return badRequest("MISSING_PASSWORD");
    if (password && !email) return badRequest("MISSING_EMAIL");
    if (password && password->size() < kMinPasswordLength) {
        return badRequest("WEAK_PASSWORD : Password should be at least 6 characters");
    }
    if (password && password->size() > kMaxPasswordBytes) return badRequest("INVALID_PASSWORD: too long");
    // Placed after the checks above, so a mistyped form does not use up the address's sign-ups,
    // and before the hashing, so a refused request does not pay for it.
    if (!signUpLimit_.allow(request.remoteAddress, unixNowMillis())) {
        return errorReply(http::status::too_many_requests, "TOO_MANY_ATTEMPTS_TRY_LATER");
    }
    Account account;
    account.uid = newUid();
    account.displayName = displayName.value_or("");
    account.createdAtMs = unixNowMillis();
    if (email) {
        account.email = lowerAscii(*email);
        account.passwordHash = hasher_.hash(*password);
        account.provider = "password";
    } else {
        account.provider = "anonymous";
    }
    // Whether the email is free is left to createAccount. A lookup beforehand could be outrun by a
    // second sign-up with the same address.
    if (!storage_.createAccount(account)) return badRequest("EMAIL_EXISTS");
    return sessionAnswer(account, true);
}

Reply IdentityService::signInWithPassword(const nlohmann::json& body, const HttpRequest& request) {
    std::string bad;
    auto email = stringMember(body, "email", bad);
    auto password = stringMember(body, "password", bad);
    if (!bad.empty()) return badRequest(bad);
    if (!email || email->empty()) return badRequest("INVALID_EMAIL");
    if (!password || password->empty()) return badRequest("MISSING_PASSWORD");
    const std::string address = lowerAscii(*email);
    // Checked before the password is hashed: a refused guess costs the server nothing and tells nothing. An
    // unknown address backs off like a known one, so the answers do not tell which addresses have accounts.
    const std::int64_t now = unixNowMillis();
    std::int64_t waitMs = signInPerAddress_.attempt(request.remoteAddress, now);
    // The account's backoff is asked only when the remote address has no wait. A request turned
    // away here returns before `failed`, so it is not recorded as another failed sign-in.
    if (waitMs == 0) waitMs = signInPerAccount_.attempt(address, now);
    if (waitMs > 0) {
        // Rounded up, so the client is not told to come back too early: 1500 ms gives 2 seconds,
        // and 1 ms gives 1 rather than 0.
        const std::int64_t seconds = (waitMs + 999) / 1000;
        Reply reply = errorReply(http::status::too_many_requests,
                                 "TOO_MANY_ATTEMPTS_TRY_LATER : too many failed sign-ins; try again in " +
                                     std::to_string(seconds) + " s");
        reply.response.set(http::field::retry_after, std::to_string(seconds));
        return reply;
    }
    auto failed = [&] {
        signInPerAddress_.failed(request.remoteAddress, now);
        signInPerAccount_.failed(address, now);
        return badRequest("INVALID_LOGIN_CREDENTIALS");
    };
    // signUp and resetPassword refuse passwords this long, so none can match. It counts as a
    // failed guess, with the same answer, and skips the hashing.
    if (password->size() > kMaxPasswordBytes) return failed();
    auto account = storage_.findAccountByEmail(address);
    // An account without a hash, such as one created through Google, is treated like an unknown
    // address. burnVerification takes the place of verify, and the answer is the one a wrong
    // password gets.
    if (!account || account->passwordHash.empty()) {
        hasher_.burnVerification(*password);
        return failed();
    }
    if (!hasher_.verify(account->passwordHash, *password)) return failed();
    // The address keeps its count: signing into an account of one's own must not buy more guesses at others.
    signInPerAccount_.succeeded(address);
    return sessionAnswer(*account, true);
}

// Checks the provider's token first, then looks for an account in a fixed order: by the provider's
// user id, by email, and last by creating one. The provider's id goes first because it still finds
// the player after their email has changed.
Reply IdentityService::signInWithIdp(const nlohmann::json& body) {
    std::string bad;
    auto providerId = stringMember(body, "providerId", bad);
    auto idToken = stringMember(body, "idToken", bad);
    auto accessToken = stringMember(body, "accessToken", bad);
    auto nonce = stringMember(body, "nonce", bad);
    if (!bad.empty()) return badRequest(bad);
    SocialResult result;
    std::string provider = providerId.value_or("");
    if (provider == "google.com") {
        if (!idToken || idToken->empty()) return badRequest("MISSING_ID_TOKEN");
        result = google_.verify(*idToken, nonce.value_or(""), unixNowSeconds());
    } else if (provider == "facebook.com") {
        if (!accessToken || accessToken->empty()) return badRequest("MISSING_ACCESS_TOKEN");
        result = facebook_.verify(*accessToken, unixNowSeconds());
    } else {
        return badRequest("INVALID_PROVIDER_ID: use google.com or facebook.com");
    }
    if (!result.profile) return badRequest("INVALID_IDP_RESPONSE: " + result.error);
    const SocialProfile& profile = *result.profile;
    // Each successful way out goes through here, so a Facebook sign-in refreshes the friend list
    // whether the account is old or new.
    auto signedIn = [&](const Account& account) {
        if (provider == "facebook.com") rememberNetworkFriends(account.uid, profile.friendIds);
        return sessionAnswer(account, true);
    };
    if (auto existing = storage_.findAccountByProvider(provider, profile.providerUid))
        return signedIn(*existing);
    std::string email = lowerAscii(profile.email);
    if (!email.empty()) {
        if (auto byEmail = storage_.findAccountByEmail(email)) {
            if (settings_.linkSocialByEmail) return signedIn(*byEmail);
            email.clear();  // the address belongs to another account; this one goes without it
        }
    }
    Account account;
    // A Facebook player's records are keyed by the network's user id, so that id is the account's uid too.
    account.uid = provider == "facebook.com" ? profile.providerUid : newUid();
    account.email = email;
    account.displayName = profile.displayName.substr(0, kMaxNameBytes);
    // A URL that is too long is dropped whole, since a shortened one would point elsewhere; the
    // name above is cut instead.
    account.photoUrl = profile.photoUrl.size() <= kMaxUrlBytes ? profile.photoUrl : "";
    account.provider = provider;
    account.providerUid = profile.providerUid;
    account.createdAtMs = unixNowMillis();
    if (!storage_.createAccount(account)) {
        // Lost a race with a concurrent first sign-in of the same identity: use the account it created.
        if (auto existing = storage_.findAccountByProvider(provider, profile.providerUid))
            return signedIn(*existing);
        // The failure was not a race over this identity, so something else already holds a value
        // that must be unique. Signing in to that account would hand it to the wrong player.
        return errorReply(http::status::conflict, "ACCOUNT_CONFLICT: the account id is taken");
    }
    return signedIn(account);
}

void IdentityService::rememberNetworkFriends(const std::string& uid,
                                             const std::vector<std::string>& friendIds) {
    // The database's access rules read this node (networkFriendNote in server/database/access_rules.h): a
    // friend listed here may be made a game friend without a request. Replaced at every Facebook sign-in.
    nlohmann::json friends = nlohmann::json::object();
    for (const std::string& id : friendIds) {
        // The ids become keys in the tree, so any with other characters are left out; a dot or a
        // slash, for example, is not allowed in a key. The player's own id is skipped as well, and
        // a repeated id simply sets the same member again.
        const bool plain = !id.empty() && id.size() <= 128 && std::all_of(id.begin(), id.end(), [](char ch) {
            return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-';
        });
        if (plain && id != uid) friends[id] = true;
    }
    storage_.runTreeTransaction([&](TreeTransaction& tx) {
        // Written even when no friend is left, so that friends from an earlier sign-in do not stay
        // listed.
        tx.write({"verdalis", "networkfriends", uid}, friends);
    });
}

Reply IdentityService::update(const nlohmann::json& body, const HttpRequest& request) {
    std::string bad;
    auto bodyToken = stringMember(body, "idToken", bad);
    auto displayName = stringMember(body, "displayName", bad);
    auto photoUrl = stringMember(body, "photoUrl", bad);
    if (!bad.empty()) return badRequest(bad);
    // A token in the body goes before the one in the header. The account to change is taken from
    // the verified claims, so a uid sent in the body has no effect.
    std::string token = bodyToken ? *bodyToken : std::string(bearerToken(request));
    auto claims = signer_.verify(token, unixNowSeconds());
    if (!claims) return errorReply(http::status::unauthorized, "INVALID_ID_TOKEN");
    if (displayName && displayName->size() > kMaxNameBytes)
        return badRequest("INVALID_DISPLAY_NAME: too long");
    if (photoUrl && photoUrl->size() > kMaxUrlBytes) return badRequest("INVALID_PHOTO_URL: too long");
    storage_.updateProfile(claims->uid, displayName, photoUrl);
    // Read again after the change, so the answer shows what is stored. A token can still verify
    // after its account is gone, hence the check that follows.
    auto account = storage_.findAccountByUid(claims->uid);
    if (!account) return errorReply(http::status::unauthorized, "USER_NOT_FOUND");
    Reply reply = sessionAnswer(*account, false);
    return reply;
}

Reply IdentityService::sendOobCode(const nlohmann::json& body, const HttpRequest& request) {
    std::string bad;
    auto requestType = stringMember(body, "requestType", bad);
    auto email = stringMember(body, "email", bad);
    if (!bad.empty()) return badRequest(bad);
    if (requestType.value_or("") != "PASSWORD_RESET")
        return badRequest("INVALID_REQUEST_TYPE: use PASSWORD_RESET");
    if (!email || !plausibleEmail(*email)) return badRequest("INVALID_EMAIL");
    std::string address = lowerAscii(*email);
    const std::int64_t now = unixNowMillis();
    // The remote address is asked first, and a refusal there ends the test. Requests from an
    // address over its limit therefore do not use up the allowance of the email they name.
    if (!resetPerAddress_.allow(request.remoteAddress, now) || !resetPerEmail_.allow(address, now)) {
        return errorReply(http::status::too_many_requests, "TOO_MANY_ATTEMPTS_TRY_LATER");
    }
    // The answer is the same whether or not the address has an account, so it cannot be used to probe for
    // them.
    auto account = storage_.findAccountByEmail(address);
    // An account without a password, such as a Google one, has nothing to reset: no code is made
    // and the usual answer follows.
    if (account && !account->passwordHash.empty()) {
        std::string code = randomToken(24);
        // `now` is already in milliseconds here, so only the lifetime is multiplied: 3600 seconds
        // add 3600000.
        storage_.storeResetCode(secretDigest(code), account->uid,
                                now + settings_.resetCodeLifetimeSeconds * 1000);
        std::string text = "Para restablecer tu contraseña usa este código: " + code + "\r\n";
        if (!settings_.resetLinkBase.empty()) text += settings_.resetLinkBase + "?oobCode=" + code + "\r\n";
        text += "oobCode: " + code + "\r\n";
        std::string failure = mail_.send(address, "Restablecer contraseña", text);
        if (!failure.empty())
            return errorReply(http::status::service_unavailable, "MAIL_NOT_SENT: " + failure);
    }
    return jsonReply(http::status::ok, {{"email", address}});
}

Reply IdentityService::resetPassword(const nlohmann::json& body) {
    std::string bad;
    auto code = stringMember(body, "oobCode", bad);
    auto newPassword = stringMember(body, "newPassword", bad);
    if (!bad.empty()) return badRequest(bad);
    if (!code || code->empty()) return badRequest("INVALID_OOB_CODE");
    // The new password is checked before the code is consumed, so a player who chose one that is
    // too short can try again with the same code.
    if (!newPassword || newPassword->size() < kMinPasswordLength) {
        return badRequest("WEAK_PASSWORD : Password should be at least 6 characters");
    }
    if (newPassword->size() > kMaxPasswordBytes) return badRequest("INVALID_PASSWORD: too long");
    auto uid = storage_.consumeResetCode(secretDigest(*code), unixNowMillis());
    if (!uid) return badRequest("INVALID_OOB_CODE");
    auto account = storage_.findAccountByUid(*uid);
    if (!account) return badRequest("INVALID_OOB_CODE");
    storage_.setPasswordHash(*uid, hasher_.hash(*newPassword));
    storage_.revokeRefreshTokens(*uid);  // sessions opened with the old password end at their next refresh
    // No session is opened: the player signs in with the new password to get tokens.
    return jsonReply(http::status::ok, {{"email", account->email}, {"requestType", "PASSWORD_RESET"}});
}

Reply IdentityService::handleToken(const HttpRequest& request) {
    if (request.method() != http::verb::post) return errorReply(http::status::method_not_allowed, "use POST");
    auto body = nlohmann::json::parse(request.message.body(), nullptr, false);
    if (!body.is_object()) return badRequest("INVALID_JSON: the body must be a JSON object");
    std::string bad;
    auto token = stringMember(body, "refreshToken", bad);
    // Both spellings are accepted, "refreshToken" first. If that one has the wrong type, `bad`
    // stays set and the request is refused even when the other is valid.
    if (!token) token = stringMember(body, "refresh_token", bad);
    if (!bad.empty()) return badRequest(bad);
    if (!token || token->empty()) return badRequest("MISSING_REFRESH_TOKEN");
    auto record = storage_.findRefreshToken(secretDigest(*token));
    // Unknown, revoked and expired tokens get the same answer. A token is expired from the very
    // millisecond of its expiry time.
    if (!record || record->revoked || record->expiresAtMs <= unixNowMillis()) {
        return badRequest("INVALID_REFRESH_TOKEN");
    }
    auto account = storage_.findAccountByUid(record->uid);
    if (!account) return badRequest("USER_NOT_FOUND");
    // The same refresh token goes back to the client and no new one is stored, so a client that
    // misses this answer can repeat the request.
    return sessionAnswer(*account, false, *token);
}

}  // namespace verdalis::server
