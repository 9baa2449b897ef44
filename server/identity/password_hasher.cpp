/*
 * Turns passwords into libsodium hash strings and checks passwords against them, with a decoy hash
 * made once at construction to stand in where there is no stored one.
 */
#include "server/identity/password_hasher.h"

#include <sodium.h>

#include <stdexcept>

namespace verdalis::server {

PasswordHasher::PasswordHasher(PasswordSettings settings) : settings_(settings) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    // Checked before the first hash is made, so settings below the floor stop construction.
    if (settings_.memoryBytes < kMinMemoryBytes || settings_.passes < kMinPasses) {
        throw std::invalid_argument(
            "identity.argon2MemoryBytes must be at least 1048576 and identity.argon2Passes at least 1");
    }
    // Made with the configured cost, so checking against it takes as long as checking a hash made
    // under the same settings.
    decoyHash_ = hash("decoy password for unknown accounts");
}

std::string PasswordHasher::hash(std::string_view password) const {
    char out[crypto_pwhash_STRBYTES];
    // Picks a fresh random salt on each call, so equal passwords give different strings; compare
    // with verify, not by equality.
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), settings_.passes, settings_.memoryBytes,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("password hashing ran out of memory");
    }
    return out;
}

bool PasswordHasher::verify(const std::string& storedHash, std::string_view password) const {
    if (storedHash.empty()) return false;
    return crypto_pwhash_str_verify(storedHash.c_str(), password.data(), password.size()) == 0;
}

void PasswordHasher::burnVerification(std::string_view password) const { (void)verify(decoyHash_, password); }

}  // namespace verdalis::server
