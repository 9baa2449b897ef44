#include "services/documents/document_client.h"

namespace verdalis::services {

DocumentClient::DocumentClient(TokenSource tokens, HttpClient& http)
    : tokens_(std::move(tokens)), http_(http) {}

void DocumentClient::patch(const std::string& url, const std::string& utf8Body, Done done) {
    HttpRequestSpec spec;
    spec.method = "PATCH";
    spec.url = url;
    spec.headers = {{"Content-Type", "application/json"}};
    if (std::string token = tokens_ ? tokens_() : ""; !token.empty())
        spec.headers.emplace_back("Authorization", "Bearer " + token);
    spec.body = utf8Body;
    http_.fetch(std::move(spec), std::move(done));
}

void DocumentClient::get(const std::string& url, Done done) {
    HttpRequestSpec spec;
    spec.url = url;
    if (std::string token = tokens_ ? tokens_() : ""; !token.empty())
        spec.headers.emplace_back("Authorization", "Bearer " + token);
    http_.fetch(std::move(spec), std::move(done));
}

}  // namespace verdalis::services
