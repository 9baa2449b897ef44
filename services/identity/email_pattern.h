#pragma once
// The e-mail address pattern the game's registration form applies (matched case-sensitively against the whole
// address). The local part is either a quoted string ending in an unescaped quote, or starts and ends with a
// lower-case letter or digit and holds only word characters, the symbols -!#$%&'*+/=?^`{}|~ and single dots.
// The domain is a bracketed dotted quad of 1-to-3-digit numbers, or labels each followed by a dot (each
// starting with a lower-case letter or digit) and a last label of 2 to 24 lower-case letters, digits or
// hyphens that starts and ends with a letter or digit. Bytes above 0x7f count as word characters.

#include <string_view>

namespace verdalis::services {

bool matchesEmailPattern(std::string_view address);

}  // namespace verdalis::services
