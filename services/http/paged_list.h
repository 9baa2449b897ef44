#pragma once
// A list a provider hands out page by page, as the social network's graph does: each page a JSON object
// whose "data" array holds the items and whose "paging"."next" is the address of the following page. Every
// page is read in turn, within bounds: at most `maxPages` pages, all of them within `timeLimit` on the steady
// clock, and a next page only at the first page's own origin (scheme, host and port), since its address comes
// from the answer and carries the caller's access token: a link to anywhere else is never followed.
//
// The addresses are never logged (they carry the token).

#include "services/http/http_client.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace verdalis::services {

struct PagedListLimits {
    int maxPages = 20;
    std::chrono::milliseconds timeLimit{20'000};
    int pageTimeoutMs = 10'000;  // one page's request, never beyond what is left of timeLimit
    std::size_t maxPageBytes = 4u * 1024u * 1024u;
};

struct PagedListResult {
    bool ok = false;        // the first page was read
    bool complete = false;  // and every page after it: no next link was left unread
    std::vector<nlohmann::json> items;
    int pages = 0;  // pages read
    std::string
        error;  // why the reading stopped short (the first page's failure, or a later one's); no address
};

// The address of the page after `page`, when it names one that may be followed from a list first read at
// `firstUrl`; nothing at the last page. `refused` is set when there is a next link that may not be followed.
std::optional<std::string> nextPageUrl(const nlohmann::json& page, const std::string& firstUrl,
                                       bool& refused);

// Reads the list from `firstUrl` through `client`; `done` runs on the main thread with what was read.
void fetchPagedList(HttpClient& client, const std::string& firstUrl, const PagedListLimits& limits,
                    std::function<void(PagedListResult)> done);

}  // namespace verdalis::services
