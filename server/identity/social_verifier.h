#pragma once
// Checks the credentials that sign-in with Google and Facebook hands over, against issuers set in the
// configuration (tests run their own on loopback).
//
// Google: an RS256 id token, checked against the issuer's JSON Web Key Set (fetched from `jwksUrl`, cached by
// key id, fetched again for an unknown key id), with exp, iss and aud (the web client id) checked.
// Facebook: an access token, checked with the graph's debug_token call under the app's credentials (it must
// be valid and belong to our app), then the profile read with "me".

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace verdalis::server {

struct SocialProfile {
    std::string providerUid;
    std::string email;
    std::string displayName;
    std::string photoUrl;
};

struct SocialResult {
    std::optional<SocialProfile> profile;
    std::string error;  // why the credential was refused
};

struct GoogleSettings {
    std::vector<std::string> issuers{"https://accounts.google.com", "accounts.google.com"};
    std::string jwksUrl = "https://www.googleapis.com/oauth2/v3/certs";
    std::string audience;  // the web client id; "" leaves Google sign-in off
};

struct FacebookSettings {
    std::string graphUrl = "https://graph.facebook.com";
    std::string appId;      // "" leaves Facebook sign-in off
    std::string appSecret;  // a secret: only sent to the graph, never logged
};

class GoogleTokenVerifier {
public:
    explicit GoogleTokenVerifier(GoogleSettings settings) : settings_(std::move(settings)) {}
    bool enabled() const { return !settings_.audience.empty(); }
    SocialResult verify(const std::string& idToken, long long nowSeconds);

private:
    // The key (modulus and exponent, raw big-endian bytes) for `kid`, refetching the set once when unknown.
    std::optional<std::pair<std::string, std::string>> keyFor(const std::string& kid);

    GoogleSettings settings_;
    std::mutex mutex_;
    std::map<std::string, std::pair<std::string, std::string>> keys_;
};

class FacebookTokenVerifier {
public:
    explicit FacebookTokenVerifier(FacebookSettings settings) : settings_(std::move(settings)) {}
    bool enabled() const { return !settings_.appId.empty(); }
    SocialResult verify(const std::string& accessToken);

private:
    FacebookSettings settings_;
};

// Checks an RS256 signature over `signingInput` with the RSA key (n, e), both raw big-endian bytes.
bool verifyRs256(const std::string& modulus, const std::string& exponent, const std::string& signingInput,
                 const std::string& signature);

}  // namespace verdalis::server
