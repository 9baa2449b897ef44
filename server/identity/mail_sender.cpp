/*
 * Builds one plain-text message and hands it over in one of two ways, chosen by whether an SMTP
 * address is set. Without one, the message becomes a new file in the outbox; with one, libcurl
 * pulls the same text through a read callback while it talks to the relay. Both ways block until
 * done and report failure as text, so an empty answer means the message was written out or the
 * transfer succeeded.
 */
#include "server/identity/mail_sender.h"

#include "server/identity/token_signer.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstring>

namespace verdalis::server {

namespace {

struct Upload {
    std::string text;
    std::size_t offset = 0;
};

// The copy is capped by both curl's buffer and the text left, so a long message goes out over
// several calls. Once offset reaches the end the result is 0, which libcurl takes as the end of
// the upload.
std::size_t readUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    std::size_t n = std::min(size * count, upload->text.size() - upload->offset);
    std::memcpy(buffer, upload->text.data() + upload->offset, n);
    upload->offset += n;
    return n;
}

}  // namespace

MailSender::MailSender(MailSettings settings) : settings_(std::move(settings)) {}

std::string MailSender::send(const std::string& to, const std::string& subject,
                             const std::string& body) const {
    // Header injection: an address or subject with a line break would add headers of the caller's choosing.
    if (to.find_first_of("\r\n") != std::string::npos || subject.find_first_of("\r\n") != std::string::npos) {
        return "line break in a mail header";
    }
    std::string message = "From: " + settings_.from + "\r\nTo: " + to + "\r\nSubject: " + subject +
                          "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
    if (settings_.smtpUrl.empty()) {
        std::filesystem::create_directories(settings_.outbox);
        auto file = settings_.outbox / (std::to_string(unixNowMillis()) + "-" + randomToken(6) + ".eml");
        // O_EXCL makes an existing name an error instead of overwriting an earlier message, and
        // mode 0600 keeps the file, which may hold a reset code, readable by its owner only.
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) return "cannot create " + file.string();
        bool ok = ::write(fd, message.data(), message.size()) == static_cast<ssize_t>(message.size()) &&
                  ::fsync(fd) == 0;
        ::close(fd);
        return ok ? "" : "cannot write " + file.string();
    }
    CURL* curl = curl_easy_init();
    if (!curl) return "curl unavailable";
    Upload upload{message, 0};
    curl_slist* recipients = curl_slist_append(nullptr, ("<" + to + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_URL, settings_.smtpUrl.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, ("<" + settings_.from + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    // Keeps libcurl from using signals for its timeouts, which is not thread-safe.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    if (!settings_.smtpUsername.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, settings_.smtpUsername.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, settings_.smtpPassword.c_str());
    }
    // Blocks for up to 20 seconds. The callback reads upload through a pointer and curl does not
    // copy the recipient list, so both must live until this returns.
    CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    return rc == CURLE_OK ? "" : curl_easy_strerror(rc);
}

}  // namespace verdalis::server
