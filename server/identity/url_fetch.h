#pragma once
// A blocking HTTP GET for the identity service's calls to outside issuers (key sets, graph lookups).
// Bounded by a time-out; runs on the calling I/O thread.

#include <string>

namespace verdalis::server {

struct FetchResult {
    long status = 0;  // 0 when no answer arrived
    std::string body;
    std::string error;  // "" when an answer arrived
};

FetchResult fetchUrl(const std::string& url, long timeoutMs = 5000);
// Percent-encodes a query value.
std::string urlEncode(const std::string& value);

}  // namespace verdalis::server
