/*
 * Encodes, digests and draws random bytes with libsodium, and on those helpers signs and checks
 * compact JWTs. Constructing a TokenSigner loads or creates the key; issue then appends a MAC to
 * the encoded header and payload, and verify checks that MAC over the same text before it reads a
 * claim. Key, key id, issuer and audience are set in the constructor and only read afterwards.
 * Both methods take the time as an argument instead of reading the clock.
 */
#include "server/identity/token_signer.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <fstream>
#include <stdexcept>

namespace verdalis::server {

namespace {

// sodium_init returns 1 when the library is ready already, so repeated calls are cheap and only a
// negative result is a failure.
void ensureSodium() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

std::string hex(const unsigned char* data, std::size_t size) {
    // sodium_bin2hex also writes a terminating NUL: a 32-byte digest needs 65 characters here and
    // leaves as 64 after pop_back.
    std::string out(size * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), data, size);
    out.pop_back();
    return out;
}

}  // namespace

std::string base64UrlEncode(std::string_view bytes) {
    ensureSodium();
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The computed length includes the NUL: 32 bytes ask for 44 characters, and the resize below
    // trims them to 43.
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), variant);
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
    ensureSodium();
    // Slightly more than the decoded size: 43 characters get 35 bytes of room for 32 decoded ones,
    // and `length` cuts the rest.
    std::string out(text.size() * 3 / 4 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium stops at the first foreign character and still reports
    // success, so `end` must have reached the end of the text. Empty text decodes to an empty
    // string, not to nothing.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &length, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

std::string secretDigest(std::string_view secret) {
    ensureSodium();
    unsigned char digest[32];
    // No key or salt goes in, so equal secrets give equal digests and a stored one can be looked
    // up or compared.
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(secret.data()),
                       secret.size(), nullptr, 0);
    return hex(digest, sizeof digest);
}

// `bytes` counts the randomness, not the text: 32 gives 43 characters.
std::string randomToken(std::size_t bytes) {
    ensureSodium();
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    return base64UrlEncode(raw);
}

std::int64_t unixNowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t unixNowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TokenSigner::TokenSigner(const std::filesystem::path& keyFile, std::string issuer, std::string audience)
    : issuer_(std::move(issuer)), audience_(std::move(audience)) {
    ensureSodium();
    if (keyFile.has_parent_path()) std::filesystem::create_directories(keyFile.parent_path());
    // O_EXCL makes the open fail on an existing file, so a key in use is never overwritten. Every
    // failed open goes to the reading branch, which throws if there is no readable key either.
    int fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        randombytes_buf(key_.data(), key_.size());
        // Synced before first use: tokens signed with a key lost in a crash would no longer verify
        // after the restart.
        bool ok =
            ::write(fd, key_.data(), key_.size()) == static_cast<ssize_t>(key_.size()) && ::fsync(fd) == 0;
        ::close(fd);
        if (!ok) throw std::runtime_error("cannot write the token key " + keyFile.string());
    } else {
        std::ifstream in(keyFile, std::ios::binary);
        in.read(reinterpret_cast<char*>(key_.data()), static_cast<std::streamsize>(key_.size()));
        // A 31-byte file fails the read; a 33-byte one passes it and is caught by the peek.
        if (!in || in.peek() != std::char_traits<char>::eof()) {
            throw std::runtime_error("the token key " + keyFile.string() + " is unreadable or not " +
                                     std::to_string(kKeyBytes) + " bytes");
        }
    }
    // The key id names the key without revealing it, so a rotated key can be told apart.
    keyId_ =
        secretDigest(std::string_view(reinterpret_cast<const char*>(key_.data()), key_.size())).substr(0, 16);
}

// With nowSeconds 1000 and a lifetime of 3600, exp is 4600. The uid goes in as both "sub" and
// "user_id", but verify reads only "sub". dump() throws if a string is not valid UTF-8.
std::string TokenSigner::issue(const std::string& uid, const std::string& provider, std::int64_t nowSeconds,
                               std::int64_t lifetimeSeconds) const {
    nlohmann::json header = {{"alg", "HS256"}, {"typ", "JWT"}, {"kid", keyId_}};
    nlohmann::json payload = {{"iss", issuer_},
                              {"aud", audience_},
                              {"sub", uid},
                              {"user_id", uid},
                              {"provider", provider},
                              {"iat", nowSeconds},
                              {"exp", nowSeconds + lifetimeSeconds}};
    std::string signingInput = base64UrlEncode(header.dump()) + "." + base64UrlEncode(payload.dump());
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(signingInput.data()),
                           signingInput.size(), key_.data());
    return signingInput + "." +
           base64UrlEncode(std::string_view(reinterpret_cast<const char*>(mac), sizeof mac));
}

std::optional<TokenClaims> TokenSigner::verify(std::string_view token, std::int64_t nowSeconds) const {
    auto firstDot = token.find('.');
    if (firstDot == std::string_view::npos) return std::nullopt;
    auto secondDot = token.find('.', firstDot + 1);
    // Exactly two dots are required, so "a.b" and "a.b.c.d" are both refused.
    if (secondDot == std::string_view::npos || token.find('.', secondDot + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    auto headerText = base64UrlDecode(token.substr(0, firstDot));
    auto payloadText = base64UrlDecode(token.substr(firstDot + 1, secondDot - firstDot - 1));
    auto mac = base64UrlDecode(token.substr(secondDot + 1));
    // The size check must come before the MAC check, which reads 32 bytes whatever the string
    // holds.
    if (!headerText || !payloadText || !mac || mac->size() != crypto_auth_hmacsha256_BYTES)
        return std::nullopt;
    auto header = nlohmann::json::parse(*headerText, nullptr, false);
    // Fetched as JSON, not as a string, so an "alg" of another type compares unequal instead of
    // throwing.
    if (!header.is_object() || header.value("alg", nlohmann::json()) != "HS256") return std::nullopt;
    std::string_view signingInput = token.substr(0, secondDot);
    // Compares in constant time, over the text as received, so the JSON never has to be serialised
    // again identically.
    if (crypto_auth_hmacsha256_verify(reinterpret_cast<const unsigned char*>(mac->data()),
                                      reinterpret_cast<const unsigned char*>(signingInput.data()),
                                      signingInput.size(), key_.data()) != 0) {
        return std::nullopt;
    }
    auto payload = nlohmann::json::parse(*payloadText, nullptr, false);
    if (!payload.is_object()) return std::nullopt;
    // A missing or non-string claim reads as "", which the uid check below turns into a refusal
    // for "sub"; an empty provider is let through.
    auto text = [&](const char* key) {
        auto it = payload.find(key);
        return it != payload.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto number = [&](const char* key) -> std::optional<std::int64_t> {
        auto it = payload.find(key);
        if (it == payload.end() || !it->is_number_integer()) return std::nullopt;
        return it->get<std::int64_t>();
    };
    auto exp = number("exp");
    auto iat = number("iat");
    // A token expires at exp itself: one with exp 4600 passes at 4599 and fails at 4600.
    if (!exp || !iat || *exp <= nowSeconds) return std::nullopt;
    if (text("iss") != issuer_ || text("aud") != audience_) return std::nullopt;
    TokenClaims claims{text("sub"), text("provider"), *iat, *exp};
    if (claims.uid.empty()) return std::nullopt;
    return claims;
}

}  // namespace verdalis::server
