#include "services/identity/email_pattern.h"

#include <gtest/gtest.h>

namespace verdalis::services {
namespace {

TEST(EmailPatternTest, MatchesTheRegistrationPattern) {
    struct Case {
        const char* address;
        bool matches;
    };
    const Case cases[] = {
        {"ana@example.com", true},
        {"ana.maria@mail.example.co", true},
        {"a@b.co", true},
        {"ana_Lopez+billar@example.com", true},  // word characters include upper case inside the local part
        {"0ana9@sub-1.example.museum", true},
        {"ana@[192.168.0.1]", true},
        {"\"ana lopez\"@example.com", true},
        {"\"a\\\"b\"@example.com", true},
        {"Ana@example.com", false},  // the first character must be a lower-case letter or digit
        {"anA@example.com", false},  // … and so must the last before '@'
        {"ana..maria@example.com", false},
        {".ana@example.com", false},
        {"ana.@example.com", false},
        {"ana@example", false},
        {"ana@example.c", false},  // the last label has at least two characters
        {"ana@example.Com", false},
        {"ana@example.abcdefghijklmnopqrstuvwxy", false},  // and at most 24
        {"ana@example.abcdefghijklmnopqrstuvwx", true},
        {"ana@example.-com", false},
        {"ana@-example.com", false},
        {"ana@Example.com", false},
        {"ana@exa_mple.com", true},  // inner labels may hold word characters
        {"ana@[1.2.3]", false},
        {"ana@[1.2.3.4444]", false},
        {"ana example@example.com", false},
        {"ana@@example.com", false},
        {"@example.com", false},
        {"", false},
        {"\"\"@example.com", false},       // a quoted local part holds at least one character
        {"\"ana\\\"@example.com", false},  // the closing quote must not be escaped
    };
    for (const auto& c : cases) EXPECT_EQ(matchesEmailPattern(c.address), c.matches) << c.address;
}

}  // namespace
}  // namespace verdalis::services
