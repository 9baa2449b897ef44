#pragma once
// Stand-ins for the two sign-in providers on one loopback HTTP server, for the server's tests and for tests
// of the game's desktop sign-in. It plays:
//   Google:   /google/.well-known/openid-configuration, /google/authorize, /google/token, /google/certs
//   Facebook: /facebook/dialog/oauth, /facebook/graph/oauth/access_token, /facebook/graph/debug_token,
//             /facebook/graph/me, /facebook/graph/me/friends (in pages, when told)
// The authorization pages check the client id and that the redirect goes to a loopback address, record the
// request, and answer at once with a 302 to the redirect carrying a fresh code and the state (or
// error=access_denied when told to deny). The token endpoints take each code once, check the PKCE S256
// verifier against the recorded challenge, the client id and the redirect, and answer as the real providers
// do: Google an RS256 id token (iss, aud, exp, nonce, sub, email, name, picture) signed with the current key
// of its key set, and an access token; Facebook an access token that debug_token and /me recognise. The RSA
// keys are made at run time. Runs on its own thread until destroyed; every accessor may be called from any
// thread.
//
// The stand-in browser is tests/support/fake_browser/xdg-open (the folder's path is fakeBrowserDir()): put
// that folder first on PATH of the game process, and it fetches the address it is given, following
// redirects, so the provider's redirect reaches the game's loopback listener.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace verdalis::test {

struct StandinProfile {
    std::string id = "10990001";
    std::string name = "Jugadora de Prueba";
    std::string email = "prueba@example.com";
    std::string pictureUrl = "http://127.0.0.1:9/avatar.png";
};

// What the last authorization request carried.
struct AuthorizeRequest {
    std::string provider;  // "google" or "facebook"
    std::string clientId;
    std::string redirectUri;
    std::string responseType;
    std::string scope;
    std::string state;
    std::string codeChallenge;
    std::string codeChallengeMethod;
    std::string nonce;
};

class ProviderStandins {
public:
    // How the authorization pages answer.
    enum class Authorize {
        redirect,  // at once, with a code (the person agreed)
        deny,      // at once, with error=access_denied (the person said no)
        stay,      // a page and no redirect (the person never comes back)
    };
    // Endpoints that can be made to fail (see failWith) and whose requests are counted (see requests).
    enum class Endpoint { googleToken, googleKeys, facebookToken, debugToken, me, friends, count };

    ProviderStandins();
    ~ProviderStandins();
    ProviderStandins(const ProviderStandins&) = delete;
    ProviderStandins& operator=(const ProviderStandins&) = delete;

    std::string url() const;  // "http://127.0.0.1:PORT"
    std::string googleIssuer() const { return url() + "/google"; }
    std::string googleDiscoveryUrl() const { return googleIssuer() + "/.well-known/openid-configuration"; }
    std::string googleAuthorizeUrl() const { return googleIssuer() + "/authorize"; }
    std::string googleTokenUrl() const { return googleIssuer() + "/token"; }
    std::string googleKeysUrl() const { return googleIssuer() + "/certs"; }
    std::string facebookDialogUrl() const { return url() + "/facebook/dialog/oauth"; }
    std::string facebookGraphUrl() const { return url() + "/facebook/graph"; }
    std::string facebookTokenUrl() const { return facebookGraphUrl() + "/oauth/access_token"; }

    // The identifiers the stand-ins know the game and the server by.
    static constexpr const char* kGoogleClientId = "standin-client.apps.example";
    static constexpr const char* kGoogleClientSecret = "standin-installed-app-secret";
    static constexpr const char* kFacebookAppId = "5550001";
    static constexpr const char* kFacebookAppSecret = "standin-app-secret";

    // The server's "identity" settings for both providers: {"google": {...}, "facebook": {...}}.
    nlohmann::json serverIdentityConfig() const;
    // A whole server configuration with only those settings: {"identity": serverIdentityConfig()}.
    nlohmann::json serverConfig() const { return {{"identity", serverIdentityConfig()}}; }
    // The game's deployment keys that point at the stand-ins (client ids and every provider address).
    nlohmann::json deploymentKeys() const;

    // The profile the next sign-ins return (both providers; Google's `sub` is the id).
    void setProfile(StandinProfile profile);
    // The friends /me/friends lists (id, name and picture of each).
    void setFriends(std::vector<StandinProfile> friends);
    // /me/friends in pages of `pageSize` friends (0: all on one page), each but the last with a
    // "paging"."next" address; `nextBase` puts those addresses on another origin ("http://host:port"; ""
    // keeps this server's own).
    void setFriendsPaging(std::size_t pageSize, std::string nextBase = "");
    void setAuthorize(Authorize answer);
    // Called with each authorization request just before it is answered (on the stand-ins' thread).
    void onAuthorize(std::function<void(const AuthorizeRequest&)> hook);
    // The next authorization request's challenge is recorded wrong, so its code's verifier will not match.
    void corruptNextChallenge();
    // Makes `endpoint` answer `status` with the provider's error shape; 0 makes it answer normally again.
    void failWith(Endpoint endpoint, int status);
    // Requests `endpoint` has had so far.
    int requests(Endpoint endpoint) const;
    std::optional<AuthorizeRequest> lastAuthorize() const;

    // The key set: a new current key (new kid) signs from now on; the previous one stays published until the
    // next rotation, as a provider publishes both for a while.
    void rotateKey();
    std::string currentKid() const;
    // Signs `header`.`claims` RS256 with the current key (the header is taken as it is, kid and alg
    // included).
    std::string signWithCurrentKey(const nlohmann::json& header, const nlohmann::json& claims) const;
    // The claims an id token gets for `profile` (iss, aud, sub, email, name, picture, iat, exp = now + 600;
    // the nonce when not empty) and the header {alg RS256, kid current, typ JWT}.
    nlohmann::json idTokenClaims(const StandinProfile& profile, const std::string& nonce) const;
    nlohmann::json idTokenHeader() const;
    // A Facebook user access token for `profile`, as debug_token will describe it: issued to `appId`,
    // expiring at `expiresAt` (Unix seconds; 0 = in an hour).
    std::string issueFacebookToken(const StandinProfile& profile, const std::string& appId = kFacebookAppId,
                                   long long expiresAt = 0);

    // The folder holding the stand-in browser `xdg-open`.
    static std::string fakeBrowserDir();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace verdalis::test
