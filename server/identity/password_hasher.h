#pragma once
// Argon2id password hashes (libsodium), stored in the self-describing "$argon2id$v=19$m=...,t=...,p=1$..."
// form so a later change of cost settings still verifies old hashes.

#include <cstddef>
#include <string>
#include <string_view>

namespace verdalis::server {

struct PasswordSettings {
    std::size_t memoryBytes = 19u * 1024u * 1024u;  // Argon2id m; the secure default is 19 MiB
    unsigned long long passes = 2;                  // Argon2id t
};

class PasswordHasher {
public:
    // Settings below these are refused at start-up: lower values exist only so tests can run many sign-ins.
    static constexpr std::size_t kMinMemoryBytes = 1024u * 1024u;
    static constexpr unsigned long long kMinPasses = 1;

    // Throws std::invalid_argument when `settings` are below the floor.
    explicit PasswordHasher(PasswordSettings settings);

    std::string hash(std::string_view password) const;
    bool verify(const std::string& storedHash, std::string_view password) const;
    // Spends the time of one verification, so an unknown account answers as slowly as a wrong password.
    void burnVerification(std::string_view password) const;

private:
    PasswordSettings settings_;
    std::string decoyHash_;
};

}  // namespace verdalis::server
