#pragma once
// The identity service: e-mail accounts, guests, sign-in with Google and Facebook credentials, profile
// update, password reset by mailed single-use code, and token refresh. Answers follow one shape: {localId,
// idToken, refreshToken, expiresIn, displayName, email, photoUrl}; errors {"error": {code, message}}.

#include "server/identity/mail_sender.h"
#include "server/identity/password_hasher.h"
#include "server/identity/rate_limiter.h"
#include "server/identity/social_verifier.h"
#include "server/identity/token_signer.h"
#include "server/net/http_server.h"
#include "server/seams.h"
#include "server/storage/storage.h"

#include <filesystem>
#include <memory>

namespace verdalis::server {

struct IdentitySettings {
    std::string issuer = "verdalis-server";
    std::string audience = "verdalis-local";  // the project id
    std::int64_t idTokenLifetimeSeconds = 3600;
    std::int64_t refreshTokenLifetimeSeconds = 30LL * 24 * 3600;
    std::int64_t resetCodeLifetimeSeconds = 3600;
    PasswordSettings password;
    int signUpsPerAddressPerHour = 30;  // per client address; 0 switches the limit off
    int resetsPerAddressPerHour = 5;    // per e-mail address and, times four, per client address
    // Password sign-ins: failures per account (and, times four, per client address) before each further
    // failure doubles the wait, from 1 s up to signInMaxBackoffSeconds; 0 switches the back-off off.
    int signInFailuresBeforeBackoff = 5;
    std::int64_t signInMaxBackoffSeconds = 300;
    bool linkSocialByEmail = false;  // a social sign-in whose e-mail has an account signs into that account
    std::string resetLinkBase;       // the mail links resetLinkBase + "?oobCode=" + code when set
    GoogleSettings google;
    FacebookSettings facebook;
    MailSettings mail;
    std::filesystem::path keyFile;  // the id-token signing key
};

class IdentityService {
public:
    static constexpr std::size_t kMinPasswordLength = 6;
    static constexpr std::size_t kMaxPasswordBytes = 1024;
    static constexpr std::size_t kMaxNameBytes = 256;
    static constexpr std::size_t kMaxUrlBytes = 2048;

    IdentityService(Storage& storage, IdentitySettings settings);

    // POST /v1/accounts:{signUp,signInWithPassword,signInWithIdp,update,sendOobCode,resetPassword}, POST
    // /v1/token.
    void registerRoutes(HttpServer& server);
    // The verifier other services use to check an id token; valid for the service's lifetime.
    IdTokenVerifier verifier() const;

    Reply handleAccounts(const HttpRequest& request);
    Reply handleToken(const HttpRequest& request);

private:
    Reply signUp(const nlohmann::json& body, const HttpRequest& request);
    Reply signInWithPassword(const nlohmann::json& body, const HttpRequest& request);
    Reply signInWithIdp(const nlohmann::json& body);
    Reply update(const nlohmann::json& body, const HttpRequest& request);
    Reply sendOobCode(const nlohmann::json& body, const HttpRequest& request);
    Reply resetPassword(const nlohmann::json& body);
    Reply sessionAnswer(const Account& account, bool newRefreshToken, const std::string& refreshToken = "");
    // Stores who `uid`'s friends on the social network are, for the friend-list rules.
    void rememberNetworkFriends(const std::string& uid, const std::vector<std::string>& friendIds);

    Storage& storage_;
    IdentitySettings settings_;
    TokenSigner signer_;
    PasswordHasher hasher_;
    MailSender mail_;
    GoogleTokenVerifier google_;
    FacebookTokenVerifier facebook_;
    RateLimiter signUpLimit_;
    RateLimiter resetPerEmail_;
    RateLimiter resetPerAddress_;
    FailureBackoff signInPerAccount_;
    FailureBackoff signInPerAddress_;
};

// A loose server-side check of an e-mail address: one '@', non-empty parts, a dot in the domain, no spaces or
// control characters, at most 254 bytes. The game's registration applies its own stricter pattern.
bool plausibleEmail(std::string_view email);

}  // namespace verdalis::server
