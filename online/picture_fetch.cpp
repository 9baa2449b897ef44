/*
 * Fetches a picture through the shared HTTP client into an object the caller polls, and decodes it
 * only when asked.
 */
#include "online/picture_fetch.h"

#include "engine/render/picture_decode.h"
#include "online/session_rules.h"

namespace verdalis::session {
namespace {

constexpr std::size_t kMaxPictureBytes = 4u * 1024u * 1024u;
// Per phase; the overall deadline below comes to 3 x 10,000 + 1000 = 31,000 ms.
constexpr int kPictureTimeoutMs = 10'000;

}  // namespace

std::shared_ptr<PictureFetch> startPictureFetch(const std::string& url) {
    if (!plausiblePictureUrl(url)) return nullptr;
    auto pending = std::make_shared<PictureFetch>();
    // The client's time-out runs for the connect, again for the TLS handshake and again for the exchange.
    pending->deadline = deadlineIn(std::chrono::milliseconds(3 * kPictureTimeoutMs + 1000));
    services::HttpRequestSpec request;
    request.url = url;
    request.timeoutMs = kPictureTimeoutMs;
    request.maxAnswerBytes = kMaxPictureBytes;
    // The callback holds its own reference, so an answer arriving after the caller gave up still
    // has an object to write to.
    services::HttpClient::shared().fetch(request, [pending](services::HttpResult result) {
        pending->result = std::move(result);
        pending->done = true;
    });
    return pending;
}

PicturePtr PictureFetch::picture(const std::string& name, std::string& error) const {
    if (!done) {
        error = "no answer in time";
        return nullptr;
    }
    if (!result.ok) {
        error = result.error;
        return nullptr;
    }
    // An error page arrives as a normal answer with a body, so the status is checked before
    // decoding.
    if (result.status != 200) {
        error = "HTTP " + std::to_string(result.status);
        return nullptr;
    }
    return decodePicture(name, result.body, error);
}

}  // namespace verdalis::session
