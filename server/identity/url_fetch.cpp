/*
 * Performs one blocking GET per call on a curl handle of its own, and escapes query values.
 * Transport failures come back in `error`; an HTTP status such as 404 counts as an answer, so
 * callers must check `status` too.
 */
#include "server/identity/url_fetch.h"

#include <curl/curl.h>

namespace verdalis::server {

namespace {

constexpr std::size_t kMaxAnswerBytes = 1 << 20;

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    // Taking fewer bytes than offered makes curl fail the transfer, so an oversized answer ends
    // with `error` set, status 0 and a partial body.
    if (body->size() + size * count > kMaxAnswerBytes) return 0;  // aborts the transfer
    body->append(data, size * count);
    return size * count;
}

}  // namespace

FetchResult fetchUrl(const std::string& url, long timeoutMs) {
    FetchResult result;
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.error = "curl unavailable";
        return result;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    // Keeps curl from using signals for time-outs, which would be unsafe with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) {
        result.error = curl_easy_strerror(rc);
    } else {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    }
    curl_easy_cleanup(curl);
    return result;
}

std::string urlEncode(const std::string& value) {
    CURL* curl = curl_easy_init();
    // "a b" becomes "a%20b"; curl allocates the text, hence curl_free.
    char* escaped = curl_easy_escape(curl, value.c_str(), static_cast<int>(value.size()));
    std::string out = escaped ? escaped : "";
    curl_free(escaped);
    curl_easy_cleanup(curl);
    return out;
}

}  // namespace verdalis::server
