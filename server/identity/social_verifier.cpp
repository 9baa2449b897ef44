/*
 * Checks credentials from Google and Facebook and turns each into a profile, or into a reason for
 * refusal. The Google path verifies a signed token locally, fetching the provider's key set only
 * when a key id is not cached, and trusts no claim until the signature holds. The Facebook path
 * has nothing to verify locally, so it asks the graph about the token, then reads the profile and
 * the friend list with it. A refused check ends the sign-in, but trouble with the friend list only
 * shortens that list.
 */
#include "server/identity/social_verifier.h"

#include "server/identity/token_signer.h"
#include "server/identity/url_fetch.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace verdalis::server {
namespace {

// "scheme://host[:port]" of an address, in lower case: what a link must share with the graph's address to
// be followed. Anything before the first "/" after the scheme counts, so a "user@" part makes it differ.
std::string originOf(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return "";
    std::string origin = url.substr(0, url.find_first_of("/?#", scheme + 3));
    std::transform(origin.begin(), origin.end(), origin.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return origin;
}

}  // namespace

// Checks an RSA signature with SHA-256 over signingInput; modulus and exponent are raw big-endian
// bytes, already decoded from base64url. The steps form one && chain, so the first failure skips
// the rest and leaves later pointers null. The OpenSSL free functions accept null, which lets one
// cleanup block serve every outcome.
bool verifyRs256(const std::string& modulus, const std::string& exponent, const std::string& signingInput,
                 const std::string& signature) {
    BIGNUM* n = BN_bin2bn(reinterpret_cast<const unsigned char*>(modulus.data()),
                          static_cast<int>(modulus.size()), nullptr);
    BIGNUM* e = BN_bin2bn(reinterpret_cast<const unsigned char*>(exponent.data()),
                          static_cast<int>(exponent.size()), nullptr);
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY_CTX* keyContext = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    bool ok = n && e && builder && keyContext && digest &&
              OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n) &&
              OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e) &&
              (params = OSSL_PARAM_BLD_to_param(builder)) != nullptr &&
              EVP_PKEY_fromdata_init(keyContext) == 1 &&
              EVP_PKEY_fromdata(keyContext, &key, EVP_PKEY_PUBLIC_KEY, params) == 1 &&
              EVP_DigestVerifyInit(digest, nullptr, EVP_sha256(), nullptr, key) == 1 &&
              EVP_DigestVerify(digest, reinterpret_cast<const unsigned char*>(signature.data()),
                               signature.size(), reinterpret_cast<const unsigned char*>(signingInput.data()),
                               signingInput.size()) == 1;
    EVP_MD_CTX_free(digest);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(keyContext);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    BN_free(n);
    BN_free(e);
    return ok;
}

// Answers the modulus and exponent for a key id, from the cache if it is there, otherwise after
// refreshing the whole set. An unknown id is therefore what triggers a refresh, which is how a
// newly published key gets picked up.
std::optional<std::pair<std::string, std::string>> GoogleTokenVerifier::keyFor(const std::string& kid) {
    // Held across the fetch, so concurrent sign-ins that need the new set wait for one fetch.
    std::lock_guard lock(mutex_);
    auto found = keys_.find(kid);
    if (found != keys_.end()) return found->second;
    const auto now = std::chrono::steady_clock::now();
    // Limits how often unknown key ids can cause a fetch. Within the interval they are refused at
    // once, while cached ids still work because they are answered above.
    if (lastFetch_ && now - *lastFetch_ < std::chrono::seconds(settings_.keysRefetchIntervalSeconds)) {
        return std::nullopt;
    }
    // Set before the fetch, so a failed one also counts against the interval and an outage does
    // not cause a request per sign-in.
    lastFetch_ = now;
    FetchResult fetched = fetchUrl(settings_.jwksUrl);
    if (fetched.status != 200) return std::nullopt;
    auto set = nlohmann::json::parse(fetched.body, nullptr, false);
    // Up to here a failed or malformed answer leaves the cached keys as they were; they are
    // cleared only once a usable list is in hand.
    if (!set.is_object() || !set.contains("keys") || !set["keys"].is_array()) return std::nullopt;
    // The set replaces the cache: a key the provider no longer publishes is no longer accepted.
    keys_.clear();
    for (const auto& jwk : set["keys"]) {
        if (!jwk.is_object() || !jwk.contains("kid") || !jwk["kid"].is_string()) continue;
        auto text = [&jwk](const char* key) {
            return jwk.contains(key) && jwk[key].is_string() ? jwk[key].get<std::string>() : std::string();
        };
        // Only RSA keys can serve verifyRs256. The use field is optional, but a key that states a
        // use other than signing is skipped.
        if (text("kty") != "RSA" || (jwk.contains("use") && text("use") != "sig")) continue;
        auto n = base64UrlDecode(text("n"));
        auto e = base64UrlDecode(text("e"));
        if (n && e && !n->empty() && !e->empty()) keys_[text("kid")] = {*n, *e};
    }
    found = keys_.find(kid);
    if (found == keys_.end()) return std::nullopt;
    return found->second;
}

// Takes the token apart, proves the signature, then checks the times, issuer, audience, nonce and
// subject before filling the profile. The first failed check decides the answer's text. The email,
// name and picture are optional and stay empty when absent.
SocialResult GoogleTokenVerifier::verify(const std::string& idToken, const std::string& nonce,
                                         long long nowSeconds) {
    if (!enabled()) return {std::nullopt, "google.com sign-in is not configured"};
    auto firstDot = idToken.find('.');
    auto secondDot = firstDot == std::string::npos ? std::string::npos : idToken.find('.', firstDot + 1);
    if (secondDot == std::string::npos) return {std::nullopt, "malformed id token"};
    // The token is header.payload.signature, each part base64url. For "aaa.bbb.cc" the dots are at
    // 3 and 7, so the payload starts at 4 and has 7 - 3 - 1 = 3 characters.
    auto header = base64UrlDecode(std::string_view(idToken).substr(0, firstDot));
    auto payload = base64UrlDecode(std::string_view(idToken).substr(firstDot + 1, secondDot - firstDot - 1));
    auto signature = base64UrlDecode(std::string_view(idToken).substr(secondDot + 1));
    if (!header || !payload || !signature) return {std::nullopt, "malformed id token"};
    auto h = nlohmann::json::parse(*header, nullptr, false);
    auto p = nlohmann::json::parse(*payload, nullptr, false);
    if (!h.is_object() || !p.is_object()) return {std::nullopt, "malformed id token"};
    // The algorithm is fixed here, not taken from the token, so a header naming "none" or an HMAC
    // method is refused before any key is looked up.
    if (!h.contains("alg") || h["alg"] != "RS256") return {std::nullopt, "id token algorithm not allowed"};
    if (!h.contains("kid") || !h["kid"].is_string()) return {std::nullopt, "id token without a key id"};
    auto key = keyFor(h["kid"].get<std::string>());
    if (!key) return {std::nullopt, "id token signed by an unknown key"};
    // The signature covers the encoded header and payload with the dot between them, exactly as
    // received; decoding and encoding again could change the bytes.
    if (!verifyRs256(key->first, key->second, idToken.substr(0, secondDot), *signature)) {
        return {std::nullopt, "id token signature does not verify"};
    }
    const long long skew = settings_.clockSkewSeconds;
    auto exp = p.find("exp");
    // The skew extends the token's life for clocks that disagree. With exp 1000 and a skew of 60,
    // it is accepted at 1059 and refused at 1060.
    if (exp == p.end() || !exp->is_number() || exp->get<long long>() + skew <= nowSeconds)
        return {std::nullopt, "id token expired"};
    auto iat = p.find("iat");
    if (iat != p.end() && (!iat->is_number() || iat->get<long long>() > nowSeconds + skew))
        return {std::nullopt, "id token issued in the future"};
    std::string iss = p.contains("iss") && p["iss"].is_string() ? p["iss"].get<std::string>() : "";
    if (std::find(settings_.issuers.begin(), settings_.issuers.end(), iss) == settings_.issuers.end()) {
        return {std::nullopt, "id token from an unexpected issuer"};
    }
    bool audienceOk = false;
    // The aud claim may be a single string or a list; in a list one match is enough. Without this
    // check, a token issued for a different app would sign in here.
    if (p.contains("aud") && p["aud"].is_string()) audienceOk = p["aud"] == settings_.audience;
    if (p.contains("aud") && p["aud"].is_array()) {
        for (const auto& a : p["aud"]) audienceOk = audienceOk || a == settings_.audience;
    }
    if (!audienceOk) return {std::nullopt, "id token for another audience"};
    auto claimed = p.find("nonce");
    if (claimed != p.end() && !claimed->is_string()) return {std::nullopt, "id token with a malformed nonce"};
    // The nonce must agree in both directions: one presented must be in the token, and one in the
    // token must have been presented. This ties a token to the sign-in that asked for it.
    if (!nonce.empty() && (claimed == p.end() || claimed->get<std::string>() != nonce))
        return {std::nullopt, "id token nonce does not match the sign-in"};
    if (nonce.empty() && claimed != p.end())
        return {std::nullopt, "id token carries a nonce the sign-in did not present"};
    std::string sub = p.contains("sub") && p["sub"].is_string() ? p["sub"].get<std::string>() : "";
    if (sub.empty()) return {std::nullopt, "id token without subject"};
    SocialProfile profile{sub, "", "", ""};
    // An address Google has not verified is not taken: it could be anyone's, and with linkSocialByEmail it
    // would sign into that person's account.
    bool verified =
        p.contains("email_verified") && (p["email_verified"] == true || p["email_verified"] == "true");
    if (verified && p.contains("email") && p["email"].is_string()) profile.email = p["email"];
    if (p.contains("name") && p["name"].is_string()) profile.displayName = p["name"];
    if (p.contains("picture") && p["picture"].is_string()) profile.photoUrl = p["picture"];
    return {profile, ""};
}

// Asks the graph who the token belongs to, then reads that user's profile and friends. The app and
// user checks come before the profile is read, and the profile's id must match the user found
// first.
SocialResult FacebookTokenVerifier::verify(const std::string& accessToken, long long nowSeconds) {
    if (!enabled()) return {std::nullopt, "facebook.com sign-in is not configured"};
    // The token being examined goes in input_token, while the call itself is authorised by the
    // app's id and secret joined with "|". Both are URL-encoded, since they may hold reserved
    // characters.
    FetchResult debug = fetchUrl(settings_.graphUrl + "/debug_token?input_token=" + urlEncode(accessToken) +
                                 "&access_token=" + urlEncode(settings_.appId + "|" + settings_.appSecret));
    if (!debug.error.empty()) return {std::nullopt, "graph unreachable: " + debug.error};
    auto answer = nlohmann::json::parse(debug.body, nullptr, false);
    if (debug.status != 200 || !answer.is_object() || !answer.contains("data") ||
        !answer["data"].is_object()) {
        return {std::nullopt, "access token refused by the graph"};
    }
    const auto& data = answer["data"];
    // Reads a field as text whether the graph sends it as a string or as an integer, so ids
    // compare equal in either form. Other types, and a missing field, give an empty string.
    auto text = [](const nlohmann::json& j, const char* key) {
        if (!j.contains(key)) return std::string();
        if (j[key].is_string()) return j[key].get<std::string>();
        if (j[key].is_number_integer()) return std::to_string(j[key].get<long long>());
        return std::string();
    };
    if (data.value("is_valid", false) != true) return {std::nullopt, "access token is not valid"};
    // A valid token issued to another app also names a real user, so without this check that app
    // could use its users' tokens to sign in here.
    if (text(data, "app_id") != settings_.appId) return {std::nullopt, "access token belongs to another app"};
    // 0 (or no value) is a token that does not expire; any other time must be ahead of us.
    if (data.contains("expires_at") && data["expires_at"].is_number_integer()) {
        long long expiresAt = data["expires_at"].get<long long>();
        if (expiresAt != 0 && expiresAt <= nowSeconds) return {std::nullopt, "access token expired"};
    }
    std::string userId = text(data, "user_id");
    if (userId.empty()) return {std::nullopt, "access token without user"};
    FetchResult me = fetchUrl(settings_.graphUrl +
                              "/me?fields=id,name,email,picture&access_token=" + urlEncode(accessToken));
    auto profileJson = nlohmann::json::parse(me.body, nullptr, false);
    if (me.status != 200 || !profileJson.is_object())
        return {std::nullopt, "profile unavailable from the graph"};
    if (text(profileJson, "id") != userId) return {std::nullopt, "profile does not match the access token"};
    SocialProfile profile{userId, text(profileJson, "email"), text(profileJson, "name"), ""};
    if (profileJson.contains("picture") && profileJson["picture"].is_object()) {
        const auto& picture = profileJson["picture"];
        if (picture.contains("data") && picture["data"].is_object())
            profile.photoUrl = text(picture["data"], "url");
    }
    // Friends on the network may be made game friends at once; the list is read here, under the player's own
    // token, so the database can tell a real friendship from a claimed one. The graph gives it in pages: each
    // is read in turn, a bounded number within a bounded time, and a next link (which carries the token) is
    // followed only at the graph's own address.
    constexpr int kFriendPages = 20;
    constexpr auto kFriendsTime = std::chrono::seconds(8);
    // One deadline covers all pages, so a slow graph cannot stretch the sign-in by 20 full
    // timeouts.
    const auto deadline = std::chrono::steady_clock::now() + kFriendsTime;
    std::string next =
        settings_.graphUrl + "/me/friends?limit=5000&fields=id&access_token=" + urlEncode(accessToken);
    for (int page = 0; page < kFriendPages && !next.empty(); ++page) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // Each fetch gets the time left, but at most 5000 ms: with 8000 ms left it gets 5000, with
        // 1200 left it gets 1200.
        FetchResult friends = fetchUrl(next, std::min<long>(5000, static_cast<long>(left.count())));
        // Cleared before the answer is read, so the loop ends unless this page supplies an
        // acceptable next link.
        next.clear();
        auto friendsJson = nlohmann::json::parse(friends.body, nullptr, false);
        // A failed page ends the reading without failing the sign-in; the ids gathered so far are
        // kept, so friendIds may be incomplete.
        if (friends.status != 200 || !friendsJson.is_object() || !friendsJson.contains("data") ||
            !friendsJson["data"].is_array())
            break;
        for (const auto& f : friendsJson["data"]) {
            if (f.is_object() && !text(f, "id").empty()) profile.friendIds.push_back(text(f, "id"));
        }
        const auto paging = friendsJson.value("paging", nlohmann::json::object());
        if (paging.is_object() && paging.contains("next") && paging["next"].is_string() &&
            originOf(paging["next"].get<std::string>()) == originOf(settings_.graphUrl))
            next = paging["next"].get<std::string>();
    }
    return {profile, ""};
}

}  // namespace verdalis::server
