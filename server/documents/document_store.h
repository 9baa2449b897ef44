#pragma once
// The document store on /v1beta1/projects/{project}/databases/(default)/documents/{collection}/{id}:
// PATCH creates or replaces a document from its typed-value body and answers it (name, fields, createTime,
// updateTime); GET answers it. Only a party of a document (its "people_id" or "origin_id") may write or read
// it. Movements of the operator's own kind ("tipo" "ABONO", coins the operator granted) are written by the
// server alone: a client may read its own but neither write one nor replace one.

#include "server/net/http_server.h"
#include "server/seams.h"
#include "server/storage/storage.h"
#include "server/storage/write_quota.h"

namespace verdalis::server {

class DocumentStore {
public:
    static constexpr std::size_t kMaxFields = 100;
    static constexpr std::size_t kMaxFieldNameBytes = 256;
    static constexpr std::size_t kMaxIdBytes = 512;
    static constexpr const char* kOperatorKind = "ABONO";

    // `quota` (may be null: no quota) is shared with the database and outlives this object.
    DocumentStore(Storage& storage, IdTokenVerifier verifier, std::string project,
                  WriteQuota* quota = nullptr);

    void registerRoutes(HttpServer& server);
    Reply handle(const HttpRequest& request);

private:
    Storage& storage_;
    IdTokenVerifier verifier_;
    std::string project_;
    WriteQuota* quota_;
};

// Checks a "fields" map of typed values; answers "" when valid, else the message. Integer values given as
// JSON numbers are rewritten as decimal text, the form they are stored and answered in.
std::string normalizeDocumentFields(nlohmann::ordered_json& fields);
// The current UTC time as RFC 3339 with microseconds, e.g. "2026-01-02T03:04:05.123456Z".
std::string rfc3339Now();

}  // namespace verdalis::server
