#pragma once
// Issues and checks the server's own id tokens: compact JWTs signed with HMAC-SHA256 under a 256-bit key that
// is generated at first start and kept in the data folder (mode 0600), never compiled in. Only "HS256" is
// accepted; exp, iss and aud are checked on every verification.

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace verdalis::server {

struct TokenClaims {
    std::string uid;
    std::string provider;
    std::int64_t issuedAtSeconds = 0;
    std::int64_t expiresAtSeconds = 0;
};

class TokenSigner {
public:
    static constexpr std::size_t kKeyBytes = 32;

    // Reads the key from `keyFile`, creating the file with a fresh random key when it does not exist.
    // Throws std::runtime_error when the file cannot be read or written or holds a key of the wrong size.
    TokenSigner(const std::filesystem::path& keyFile, std::string issuer, std::string audience);

    std::string issue(const std::string& uid, const std::string& provider, std::int64_t nowSeconds,
                      std::int64_t lifetimeSeconds) const;
    // The claims of a valid token at `nowSeconds`; nothing for any fault (format, algorithm, signature,
    // expiry, issuer, audience, empty subject).
    std::optional<TokenClaims> verify(std::string_view token, std::int64_t nowSeconds) const;

    const std::string& issuer() const { return issuer_; }
    const std::string& audience() const { return audience_; }

private:
    std::array<unsigned char, kKeyBytes> key_{};
    std::string keyId_;
    std::string issuer_;
    std::string audience_;
};

// Base64url without padding, as JWTs use it.
std::string base64UrlEncode(std::string_view bytes);
std::optional<std::string> base64UrlDecode(std::string_view text);
// Hex of a BLAKE2b-256 digest: how refresh tokens and reset codes are stored.
std::string secretDigest(std::string_view secret);
// `bytes` random bytes as base64url text.
std::string randomToken(std::size_t bytes);
std::int64_t unixNowSeconds();
std::int64_t unixNowMillis();

}  // namespace verdalis::server
