#pragma once
// Sends the service's mail: through an SMTP relay (libcurl) when one is configured, otherwise as one file per
// message in the outbox folder, which operators (and tests) read.

#include <filesystem>
#include <string>

namespace verdalis::server {

struct MailSettings {
    std::string smtpUrl;  // "smtp://host:port" or "smtps://…"; "" writes to the outbox
    std::string smtpUsername;
    std::string smtpPassword;  // a secret: read from the configuration, never logged
    std::string from = "no-reply@verdalis.invalid";
    std::filesystem::path outbox;
};

class MailSender {
public:
    explicit MailSender(MailSettings settings);
    // Answers "" on success, the failure's text otherwise.
    std::string send(const std::string& to, const std::string& subject, const std::string& body) const;

private:
    MailSettings settings_;
};

}  // namespace verdalis::server
