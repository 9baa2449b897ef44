#pragma once
// What text every back end stores as it is: well-formed UTF-8 holding no NUL character. SQLite would keep
// anything, but PostgreSQL's text refuses malformed UTF-8 and ends a parameter at its first NUL, so the
// services refuse such input themselves (a 400), the same on both back ends.

#include <string_view>

namespace verdalis::server {

bool storableText(std::string_view text);

}  // namespace verdalis::server
