#pragma once
// Checks the credentials that sign-in with Google and Facebook hands over, against issuers set in the
// configuration (tests run their own on loopback).
//
// Google: an RS256 id token, checked against the issuer's JSON Web Key Set (fetched from `jwksUrl` and cached
// by key id), with its signature, exp (and iat, each with a small allowance for clocks apart), iss, aud (the
// web client id) and nonce checked. A key id not in the cache fetches the set again, at most once every
// `keysRefetchIntervalSeconds`, so tokens with made-up key ids cannot make the server hammer the provider; a
// provider publishes a new key well before signing with it, so a real rotation is picked up at the first
// token that needs it.
// The nonce: a sign-in that sent one must present it, and the token's claim must be exactly that; a sign-in
// that sends none is refused when the token carries one (it came from a flow that did send a nonce, and
// taking it without the nonce would let a token caught from another sign-in be replayed). A token without a
// nonce claim and no nonce sent is accepted: the phone sign-in flows do not set one. Facebook: an access
// token, checked with the graph's debug_token call under the app's credentials (it must be valid, belong to
// our app and not be past its expiry), then the profile read with "me" (id, name, email, picture), whose id
// must be the token's user.

#include <chrono>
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
    // Facebook: the ids of the player's friends who use the app (the graph's "me/friends"); empty when the
    // graph does not answer them.
    std::vector<std::string> friendIds;
};

struct SocialResult {
    std::optional<SocialProfile> profile;
    std::string error;  // why the credential was refused
};

struct GoogleSettings {
    std::vector<std::string> issuers{"https://accounts.google.com", "accounts.google.com"};
    std::string jwksUrl = "https://www.googleapis.com/oauth2/v3/certs";
    std::string audience;                       // the web client id; "" leaves Google sign-in off
    long long clockSkewSeconds = 60;            // allowance on exp and iat for clocks apart
    long long keysRefetchIntervalSeconds = 60;  // least time between two fetches of the key set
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
    // `nonce` is the one the client says its sign-in sent ("" for none).
    SocialResult verify(const std::string& idToken, const std::string& nonce, long long nowSeconds);

private:
    // The key (modulus and exponent, raw big-endian bytes) for `kid`, fetching the set when it is unknown and
    // the last fetch is old enough.
    std::optional<std::pair<std::string, std::string>> keyFor(const std::string& kid);

    GoogleSettings settings_;
    std::mutex mutex_;
    std::map<std::string, std::pair<std::string, std::string>> keys_;
    std::optional<std::chrono::steady_clock::time_point> lastFetch_;  // successful or not
};

class FacebookTokenVerifier {
public:
    explicit FacebookTokenVerifier(FacebookSettings settings) : settings_(std::move(settings)) {}
    bool enabled() const { return !settings_.appId.empty(); }
    SocialResult verify(const std::string& accessToken, long long nowSeconds);

private:
    FacebookSettings settings_;
};

// Checks an RS256 signature over `signingInput` with the RSA key (n, e), both raw big-endian bytes.
bool verifyRs256(const std::string& modulus, const std::string& exponent, const std::string& signingInput,
                 const std::string& signature);

}  // namespace verdalis::server
