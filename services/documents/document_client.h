#pragma once
// Client of the document store: PATCH of a typed-value JSON body to a document address, which creates or
// replaces the document. The body goes as UTF-8 with "Content-Type: application/json" and the signed-in
// user's id token. The completion is posted to the game's main thread.

#include "services/http/http_client.h"
#include "services/identity/identity_client.h"

#include <functional>
#include <string>

namespace verdalis::services {

class DocumentClient {
public:
    using Done = std::function<void(const HttpResult&)>;

    explicit DocumentClient(TokenSource tokens, HttpClient& http = HttpClient::shared());

    // `url` is the full document address (the documents root + collection + "/" + id).
    void patch(const std::string& url, const std::string& utf8Body, Done done);
    void get(const std::string& url, Done done);

private:
    TokenSource tokens_;
    HttpClient& http_;
};

}  // namespace verdalis::services
