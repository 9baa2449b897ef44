// The identity service through the real server: accounts, guests, tokens and their checks, refresh, password
// reset through the outbox, rate limits, and sign-in with Google and Facebook against the provider stand-ins.

#include "tests/server/support/server_process.h"
#include "tests/server/support/test_http.h"
#include "tests/support/provider_standins.h"

#include <gtest/gtest.h>

#include <sodium.h>
#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <fstream>
#include <mutex>
#include <thread>

namespace verdalis::test {
namespace {

using boost::beast::http::verb;
using nlohmann::json;
using Endpoint = ProviderStandins::Endpoint;

// Sends no Authorization header, so it suits the operations that prove identity in the body; calls
// that need an id token use httpRequest with bearer instead. The status is left for the caller to
// check.
HttpAnswer post(const ServerProcess& server, const std::string& operation, const json& body) {
    return httpRequest(server.port(), verb::post, operation, body.dump());
}

// Works only on an answer shaped as error.message. On a body without that string the conversion
// throws and fails the test, so callers use it only where they expect a refusal.
std::string errorOf(const HttpAnswer& answer) { return answer.json()["error"]["message"].get<std::string>(); }

// GET of a readable node with the token: 200 when the server accepts the token.
int databaseStatus(const ServerProcess& server, const std::string& idToken) {
    // Serves as the probe for a token's validity throughout these tests: the data read does not
    // matter, only whether the answer is 200 or 401.
    return httpRequest(server.port(), verb::get, "/db/clubs.json", "", bearer(idToken)).status;
}

std::string b64url(const std::string& bytes) {
    // The length libsodium reports includes the terminating NUL, so the buffer is one longer than
    // the text: 2 bytes give 3 characters and a size of 4.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    // Drops the terminating NUL; left in, it would become part of the token the caller builds from
    // this text.
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string unb64url(const std::string& text) {
    // Base64 turns 4 characters into 3 bytes, so the decoded form always fits in a buffer as long
    // as the text. The real size comes back in length and the string is cut to it.
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                      nullptr, &length, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(length);
    return out;
}

std::vector<std::string> outboxFiles(const ServerProcess& server) {
    std::vector<std::string> texts;
    auto folder = server.dataDir() / "outbox";
    // A server that has not written any mail may not have the folder yet. That counts as an empty
    // outbox, because iterating over a missing folder would throw.
    if (!std::filesystem::exists(folder)) return texts;
    // The iteration order of a directory is unspecified, so the last text is not necessarily the
    // newest mail. Callers have to tell mails apart by their content.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        texts.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return texts;
}

// Returns the rest of the line after the marker, or an empty string when there is no marker. The 9
// is the length of "oobCode: ", so "oobCode: abc" followed by a line end gives "abc". Either kind
// of line end stops it, which lets it read both outbox files and the relay's text, where lines end
// in a bare newline.
std::string codeIn(const std::string& mail) {
    auto at = mail.find("oobCode: ");
    if (at == std::string::npos) return "";
    auto end = mail.find_first_of("\r\n", at);
    return mail.substr(at + 9, end - at - 9);
}

TEST(IdentityTest, EmailAccountsSignUpSignInAndUpdate) {
    ServerProcess server;
    server.start();
    HttpAnswer up = post(server, "/v1/accounts:signUp",
                         {{"email", "ana@example.com"}, {"password", "secret1"}, {"displayName", "Ana"}});
    ASSERT_EQ(up.status, 200) << up.body;
    json answer = up.json();
    // The photo was not given at sign-up, yet its key must be present too: a client can read the
    // same set of fields whatever the account holds.
    for (const char* key :
         {"localId", "idToken", "refreshToken", "expiresIn", "displayName", "email", "photoUrl"}) {
        EXPECT_TRUE(answer.contains(key)) << key;
    }
    EXPECT_EQ(answer["email"], "ana@example.com");
    EXPECT_EQ(answer["displayName"], "Ana");
    EXPECT_EQ(databaseStatus(server, answer["idToken"]), 200);

    // An empty message marks a case that is expected to succeed.
    struct Case {
        const char* what;
        std::string operation;
        json body;
        int status;
        std::string message;  // a prefix of the error message
    };
    const std::vector<Case> cases{
        {"right password",
         "/v1/accounts:signInWithPassword",
         {{"email", "ana@example.com"}, {"password", "secret1"}},
         200,
         ""},
        {"addresses compare without case",
         "/v1/accounts:signInWithPassword",
         {{"email", "Ana@Example.com"}, {"password", "secret1"}},
         200,
         ""},
        {"wrong password",
         "/v1/accounts:signInWithPassword",
         {{"email", "ana@example.com"}, {"password", "secret2"}},
         400,
         "INVALID_LOGIN_CREDENTIALS"},
        {"unknown address answers the same",
         "/v1/accounts:signInWithPassword",
         {{"email", "bob@example.com"}, {"password", "secret1"}},
         400,
         "INVALID_LOGIN_CREDENTIALS"},
        {"taken address",
         "/v1/accounts:signUp",
         {{"email", "ANA@example.com"}, {"password", "secret9"}},
         400,
         "EMAIL_EXISTS"},
        {"five characters are too few",
         "/v1/accounts:signUp",
         {{"email", "eve@example.com"}, {"password", "12345"}},
         400,
         "WEAK_PASSWORD"},
        {"not an address",
         "/v1/accounts:signUp",
         {{"email", "eve at example"}, {"password", "123456"}},
         400,
         "INVALID_EMAIL"},
        {"address without password",
         "/v1/accounts:signUp",
         {{"email", "eve@example.com"}},
         400,
         "MISSING_PASSWORD"},
        {"a name holding a NUL character",
         "/v1/accounts:signUp",
         {{"email", "eve@example.com"}, {"password", "123456"}, {"displayName", std::string("E\0ve", 4)}},
         400,
         "INVALID_ARGUMENT"},
    };
    for (const auto& c : cases) {
        HttpAnswer reply = post(server, c.operation, c.body);
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
        // Successful answers are skipped because errorOf would throw on them. Searching backwards
        // from position 0 can match only at the start, so this compares a prefix and allows the
        // server to add detail after the code.
        if (!c.message.empty()) {
            EXPECT_EQ(errorOf(reply).rfind(c.message, 0), 0u) << c.what << ": " << reply.body;
        }
    }

    // The body names no account: the bearer token alone decides whose profile changes.
    HttpAnswer updated =
        httpRequest(server.port(), verb::post, "/v1/accounts:update",
                    json({{"displayName", "Ana María"}, {"photoUrl", "http://127.0.0.1/a.png"}}).dump(),
                    bearer(answer["idToken"]));
    ASSERT_EQ(updated.status, 200) << updated.body;
    EXPECT_EQ(updated.json()["displayName"], "Ana María");
    // A fresh sign-in reads the profile back, which shows that the update was stored and not
    // merely echoed in its answer, and that it stayed on the same account.
    json again = post(server, "/v1/accounts:signInWithPassword",
                      {{"email", "ana@example.com"}, {"password", "secret1"}})
                     .json();
    EXPECT_EQ(again["localId"], answer["localId"]);
    EXPECT_EQ(again["displayName"], "Ana María");
    EXPECT_EQ(again["photoUrl"], "http://127.0.0.1/a.png");
    EXPECT_EQ(httpRequest(server.port(), verb::post, "/v1/accounts:update", R"({"displayName":"x"})").status,
              401);
    HttpAnswer nul =
        httpRequest(server.port(), verb::post, "/v1/accounts:update",
                    json({{"photoUrl", std::string("http://a\0b", 10)}}).dump(), bearer(answer["idToken"]));
    EXPECT_EQ(nul.status, 400) << "stored the same by every back end, or refused: " << nul.body;
}

TEST(IdentityTest, GuestsGetTheirOwnIdsAndNoAddress) {
    ServerProcess server;
    server.start();
    // An empty body is what makes a sign-up a guest's. Two identical requests have to give two
    // accounts, so nothing about the request may serve as the id.
    json first = post(server, "/v1/accounts:signUp", json::object()).json();
    json second = post(server, "/v1/accounts:signUp", json::object()).json();
    EXPECT_NE(first["localId"], second["localId"]);
    // The address is present and empty for a guest, not missing, so code reading the answer needs
    // no special case.
    EXPECT_EQ(first["email"], "");
    EXPECT_EQ(databaseStatus(server, first["idToken"]), 200);
}

TEST(IdentityTest, ForgedAndMalformedTokensAreRefused) {
    ServerProcess server;
    server.start();
    TestUser user = signUpGuest(server.port());
    TestUser other = signUpGuest(server.port());
    // Splits a token into header, payload and signature at its first two dots. It expects a
    // well-formed token, which the server has just issued here.
    auto parts = [](const std::string& token) {
        auto a = token.find('.');
        auto b = token.find('.', a + 1);
        return std::vector<std::string>{token.substr(0, a), token.substr(a + 1, b - a - 1),
                                        token.substr(b + 1)};
    };
    auto p = parts(user.idToken);
    json payload = json::parse(unb64url(p[1]));
    json swapped = payload;
    // The other subject is a real account, so the refusal cannot be put down to an unknown user:
    // only the signature, which no longer matches the payload, can give the change away.
    swapped["sub"] = other.uid;
    json wrongAudience = payload;
    wrongAudience["aud"] = "another-project";
    const std::vector<std::pair<const char*, std::string>> forged{
        {"alg none", b64url(R"({"alg":"none","typ":"JWT"})") + "." + p[1] + "."},
        {"alg none with the old signature",
         b64url(R"({"alg":"none","typ":"JWT"})") + "." + p[1] + "." + p[2]},
        {"another subject under the old signature", p[0] + "." + b64url(swapped.dump()) + "." + p[2]},
        {"another audience under the old signature", p[0] + "." + b64url(wrongAudience.dump()) + "." + p[2]},
        {"signature cut short", p[0] + "." + p[1] + "." + p[2].substr(0, 10)},
        {"refresh token as id token", user.refreshToken},
        {"garbage", "not-a-token"},
        {"empty", ""},
    };
    // The untouched token is the control. If it were refused as well, the 401 answers below would
    // say nothing about the alterations.
    EXPECT_EQ(databaseStatus(server, user.idToken), 200);
    for (const auto& [what, token] : forged) EXPECT_EQ(databaseStatus(server, token), 401) << what;
}

TEST(IdentityTest, TokensExpireAndRefreshUntilTheResetRevokesThem) {
    // Three seconds: a refreshed token must outlive the request that uses it on a busy machine.
    ServerProcess server(
        json{{"identity", {{"idTokenLifetimeSeconds", 3}, {"resetCodeLifetimeSeconds", 2}}}});
    server.start();
    TestUser user = signUpEmail(server.port(), "luis@example.com", "oldpass1");
    EXPECT_EQ(databaseStatus(server, user.idToken), 200);
    // Waits 4.1 s against a lifetime of 3 s. The refresh token is used after this wait, which
    // shows that it outlives the id token it came with.
    std::this_thread::sleep_for(std::chrono::milliseconds(4100));
    EXPECT_EQ(databaseStatus(server, user.idToken), 401) << "the id token outlived its lifetime";
    HttpAnswer refreshed = post(server, "/v1/token", {{"refreshToken", user.refreshToken}});
    ASSERT_EQ(refreshed.status, 200) << refreshed.body;
    EXPECT_EQ(refreshed.json()["localId"], user.uid);
    EXPECT_EQ(databaseStatus(server, refreshed.json()["idToken"]), 200);
    EXPECT_EQ(post(server, "/v1/token", {{"refreshToken", "made-up"}}).status, 400);

    // Reset end to end: the mail lands in the outbox with a single-use code.
    ASSERT_EQ(post(server, "/v1/accounts:sendOobCode",
                   {{"requestType", "PASSWORD_RESET"}, {"email", "nobody@example.com"}})
                  .status,
              200);
    // Both the unknown and the known address are answered 200, so the outbox is the only place
    // where the difference shows. This check has to come before the request for the real account,
    // whose mail would fill the folder.
    EXPECT_TRUE(outboxFiles(server).empty()) << "no mail for an address without an account";
    ASSERT_EQ(post(server, "/v1/accounts:sendOobCode",
                   {{"requestType", "PASSWORD_RESET"}, {"email", "luis@example.com"}})
                  .status,
              200);
    // The folder is read as soon as the request is answered, without polling, so the test relies
    // on the mail being written before the answer is sent.
    auto mails = outboxFiles(server);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_NE(mails[0].find("To: luis@example.com"), std::string::npos);
    std::string code = codeIn(mails[0]);
    ASSERT_FALSE(code.empty()) << mails[0];
    // Has to run before the successful reset: the same code is accepted next, which is what proves
    // that the failed try did not use it up.
    EXPECT_EQ(post(server, "/v1/accounts:resetPassword", {{"oobCode", code}, {"newPassword", "123"}}).status,
              400)
        << "a weak new password keeps the code unused";
    HttpAnswer reset =
        post(server, "/v1/accounts:resetPassword", {{"oobCode", code}, {"newPassword", "newpass1"}});
    ASSERT_EQ(reset.status, 200) << reset.body;
    HttpAnswer reused =
        post(server, "/v1/accounts:resetPassword", {{"oobCode", code}, {"newPassword", "newpass2"}});
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(errorOf(reused), "INVALID_OOB_CODE");
    EXPECT_EQ(post(server, "/v1/accounts:signInWithPassword",
                   {{"email", "luis@example.com"}, {"password", "oldpass1"}})
                  .status,
              400);
    // Only newpass1 was set. The repeated use of the code offered newpass2, and this sign-in shows
    // that the refused request did not change the password.
    EXPECT_EQ(post(server, "/v1/accounts:signInWithPassword",
                   {{"email", "luis@example.com"}, {"password", "newpass1"}})
                  .status,
              200);
    // The same refresh token was accepted earlier in this test, so the reset is what ended it.
    EXPECT_EQ(post(server, "/v1/token", {{"refreshToken", user.refreshToken}}).status, 400)
        << "the reset revokes the sessions opened with the old password";

    // A code expires unused.
    ASSERT_EQ(post(server, "/v1/accounts:sendOobCode",
                   {{"requestType", "PASSWORD_RESET"}, {"email", "luis@example.com"}})
                  .status,
              200);
    std::string late;
    // The outbox now holds the used mail and the new one in no particular order, so the new code
    // is recognised by being different from the one already spent.
    for (const auto& mail : outboxFiles(server)) {
        if (codeIn(mail) != code) late = codeIn(mail);
    }
    ASSERT_FALSE(late.empty());
    // Waits 2.1 s against a code lifetime of 2 s. The new password is as long as the one accepted
    // before, so the refusal comes from the code and not from a weak password.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(
        post(server, "/v1/accounts:resetPassword", {{"oobCode", late}, {"newPassword", "newpass3"}}).status,
        400);
}

// A minimal SMTP relay on loopback that accepts one message and keeps its text.
class LocalSmtpRelay {
public:
    // Port 0 lets the system pick a free one, so parallel test runs do not collide. The acceptor
    // listens as soon as it is built, so a client that connects before the thread reaches accept()
    // is queued, not refused.
    LocalSmtpRelay() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        port_ = acceptor_.local_endpoint().port();
        // Started in the constructor's body, when every member exists, including the mutex and the
        // strings that are declared after the thread and used by it.
        thread_ = std::thread([this] { serve(); });
    }
    ~LocalSmtpRelay() {
        // Closing a socket does not wake a thread blocked in accept() on Linux (a test whose server never
        // sent its mail waited here until its time-out); shutting the listening socket down does.
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        boost::system::error_code ignored;
        // The overload with an error code does not throw, which matters in a destructor.
        acceptor_.close(ignored);
        // Has to come before the members go, because the thread uses them; destroying a
        // std::thread that is still joinable would also end the whole program.
        if (thread_.joinable()) thread_.join();
    }
    std::string url() const { return "smtp://127.0.0.1:" + std::to_string(port_); }
    // Returns a copy made under the lock, since the relay's thread may be writing while the test
    // reads. It is empty until a complete message has arrived.
    std::string message() {
        std::lock_guard lock(mutex_);
        return message_;
    }
    std::string envelope() {
        std::lock_guard lock(mutex_);
        return envelope_;
    }

private:
    // Runs on the relay's own thread and handles a single connection from start to end. All socket
    // errors go into the one ec, which ends the conversation instead of throwing on a thread where
    // nothing would catch it.
    void serve() {
        boost::system::error_code ec;
        boost::asio::ip::tcp::socket socket(io_);
        // Blocks until a client connects or the destructor shuts the socket down; the latter comes
        // back as an error and ends the thread.
        acceptor_.accept(socket, ec);
        if (ec) return;
        // A failed write is only noted in ec, and the loop's condition picks it up before the next
        // line is read.
        auto say = [&](const std::string& line) {
            boost::asio::write(socket, boost::asio::buffer(line + "\r\n"), ec);
        };
        // Kept outside the loop because read_until may take in more than one line at a time: what
        // lies beyond the first line end waits here for the next round.
        boost::asio::streambuf in;
        say("220 relay ready");
        bool inData = false;
        std::string data;
        // Bounded: a conversation of at most 200 lines.
        for (int lines = 0; lines < 200 && !ec; ++lines) {
            boost::asio::read_until(socket, in, "\r\n", ec);
            if (ec) break;
            std::istream stream(&in);
            std::string line;
            std::getline(stream, line);
            // getline removes the newline but leaves the carriage return, and with it the
            // comparisons with "DATA", "QUIT" and the closing "." would all fail.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (inData) {
                if (line == ".") {
                    inData = false;
                    std::lock_guard lock(mutex_);
                    // Stored before the 250 goes out, so by the time the client learns that the
                    // message was accepted, message() already returns it.
                    message_ = data;
                    say("250 queued");
                } else {
                    // Inside the message every line is content, even one that reads like a
                    // command; only a lone dot leads back to the commands.
                    data += line + "\n";
                }
                continue;
            }
            if (line.rfind("EHLO", 0) == 0 || line.rfind("HELO", 0) == 0) {
                // A one-line greeting advertises no extensions, so the client has no offer of
                // encryption or sign-in to take up and goes straight to the envelope.
                say("250 relay");
            } else if (line.rfind("MAIL FROM", 0) == 0 || line.rfind("RCPT TO", 0) == 0) {
                std::lock_guard lock(mutex_);
                // Both commands are kept word for word, one to a line, so a test can look for the
                // exact sender and recipient with their angle brackets.
                envelope_ += line + "\n";
                say("250 ok");
            } else if (line == "DATA") {
                inData = true;
                say("354 go ahead");
            } else if (line == "QUIT") {
                say("221 bye");
                break;
            } else {
                say("250 ok");
            }
        }
    }
    // Declared before the acceptor because members are built in the order of declaration and the
    // acceptor needs the context; they are destroyed in reverse, so the context also outlives it.
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::string message_;
    std::string envelope_;
};

TEST(IdentityTest, ResetMailGoesThroughTheConfiguredRelay) {
    // Comes before the server because the configuration needs the port it was given. It is also
    // destroyed after the server, so the relay is there for as long as the server could send to
    // it.
    LocalSmtpRelay relay;
    ServerProcess server(
        json{{"identity", {{"smtp", {{"url", relay.url()}, {"from", "juego@example.com"}}}}}});
    server.start();
    signUpEmail(server.port(), "rosa@example.com", "secret1");
    ASSERT_EQ(post(server, "/v1/accounts:sendOobCode",
                   {{"requestType", "PASSWORD_RESET"}, {"email", "rosa@example.com"}})
                  .status,
              200);
    EXPECT_TRUE(outboxFiles(server).empty()) << "with a relay nothing goes to the outbox";
    // The relay is read right after the 200, with no wait, so the server has to finish handing
    // over the mail before it answers.
    EXPECT_NE(relay.envelope().find("RCPT TO:<rosa@example.com>"), std::string::npos) << relay.envelope();
    EXPECT_NE(relay.envelope().find("MAIL FROM:<juego@example.com>"), std::string::npos) << relay.envelope();
    std::string code = codeIn(relay.message());
    ASSERT_FALSE(code.empty()) << relay.message();
    // The code taken from the relayed text has to work, which shows that the mail arrived whole
    // and not just that something was sent.
    EXPECT_EQ(
        post(server, "/v1/accounts:resetPassword", {{"oobCode", code}, {"newPassword", "secret2"}}).status,
        200);
}

TEST(IdentityTest, SignUpAndResetAreRateLimitedPerAddress) {
    ServerProcess server(
        json{{"identity", {{"signUpsPerAddressPerHour", 3}, {"resetsPerAddressPerHour", 2}}}});
    server.start();
    // Guests use up the allowance of 3, and the email sign-up after them is the one refused: both
    // kinds draw on the same count.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(post(server, "/v1/accounts:signUp", json::object()).status, 200);
    HttpAnswer limited =
        post(server, "/v1/accounts:signUp", {{"email", "z@example.com"}, {"password", "secret1"}});
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(errorOf(limited), "TOO_MANY_ATTEMPTS_TRY_LATER");
    // This address has no account, because its sign-up was just refused. Requests for it are
    // counted all the same: with a limit of 2 the answers are 200, 200 and 429.
    json reset = {{"requestType", "PASSWORD_RESET"}, {"email", "z@example.com"}};
    EXPECT_EQ(post(server, "/v1/accounts:sendOobCode", reset).status, 200);
    EXPECT_EQ(post(server, "/v1/accounts:sendOobCode", reset).status, 200);
    EXPECT_EQ(post(server, "/v1/accounts:sendOobCode", reset).status, 429);
    // Sign-in is not what the limit counts.
    EXPECT_EQ(
        post(server, "/v1/accounts:signInWithPassword", {{"email", "z@example.com"}, {"password", "secret1"}})
            .status,
        400);
}

HttpAnswer signInWithGoogle(const ServerProcess& server, const std::string& idToken,
                            const std::string& nonce) {
    json body = {{"providerId", "google.com"}, {"idToken", idToken}};
    // An empty nonce leaves the field out of the request instead of sending it empty, which is how
    // the cases below express "none sent".
    if (!nonce.empty()) body["nonce"] = nonce;
    return post(server, "/v1/accounts:signInWithIdp", body);
}

// The server against the Google stand-in: every check an id token must pass, each broken on its own.
TEST(IdentityTest, GoogleIdTokensAreCheckedForSignatureIssuerAudienceExpiryAndNonce) {
    ProviderStandins google;
    ServerProcess server(google.serverConfig());
    server.start();
    const StandinProfile profile{"1081234", "Gabi", "g@example.com", "http://127.0.0.1/g.png"};
    const std::string nonce = "n-0Q3pQx8bW4";
    const json header = google.idTokenHeader();
    const json claims = google.idTokenClaims(profile, nonce);
    const long long now = claims["iat"].get<long long>();
    // Returns a copy of the valid claims with one of them replaced. The caller signs the result,
    // so the signature is right and the changed claim is the only thing left to refuse.
    auto with = [&](const char* key, json value) {
        json c = claims;
        c[key] = std::move(value);
        return c;
    };
    json withoutNonce = claims;
    withoutNonce.erase("nonce");

    HttpAnswer first = signInWithGoogle(server, google.signWithCurrentKey(header, claims), nonce);
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.json()["displayName"], "Gabi");
    EXPECT_EQ(first.json()["email"], "g@example.com");
    EXPECT_EQ(first.json()["photoUrl"], "http://127.0.0.1/g.png");
    // Signing in again with the same subject finds the account made before instead of creating a
    // second one.
    EXPECT_EQ(signInWithGoogle(server, google.signWithCurrentKey(header, claims), nonce).json()["localId"],
              first.json()["localId"])
        << "same account again";
    json unverified = google.idTokenClaims({"1081235", "Otro", "victim@example.com", ""}, nonce);
    // The sign-in itself still succeeds; only the address is dropped. Otherwise a Google account
    // could claim somebody else's address just by naming it.
    unverified["email_verified"] = false;
    HttpAnswer withoutAddress =
        signInWithGoogle(server, google.signWithCurrentKey(header, unverified), nonce);
    ASSERT_EQ(withoutAddress.status, 200) << withoutAddress.body;
    EXPECT_EQ(withoutAddress.json()["email"], "") << "an address Google has not verified is not taken";

    struct Case {
        const char* what;
        std::string token;
        std::string nonceSent;
        int status;
    };
    ProviderStandins stranger;  // another provider's key, presented under our provider's key id
    json hs = header;
    hs["alg"] = "HS256";
    json unknownKid = header;
    unknownKid["kid"] = "k9";
    json noKid = header;
    noKid.erase("kid");
    const std::string good = google.signWithCurrentKey(header, claims);
    // The payload lies between the first and the last dot: in "aa.bbb.cc" these are at 2 and 6, so
    // the count is 6 - 2 - 1 = 3.
    const std::string goodPayload = good.substr(good.find('.') + 1, good.rfind('.') - good.find('.') - 1);
    const std::string goodSignature = good.substr(good.rfind('.') + 1);
    // Most rows break one thing and leave the rest valid, so a row that is wrongly accepted points
    // at the missing check. An expiry 20 s ago passes and one 120 s ago does not, which puts the
    // clock allowance between the two without fixing its value. The nonce has to be equal on both
    // sides or absent from both; each one-sided combination has its own row.
    const std::vector<Case> cases{
        {"no nonce sent and none in the token (the phone flows)",
         google.signWithCurrentKey(header, withoutNonce), "", 200},
        {"expired a moment ago, inside the clock allowance",
         google.signWithCurrentKey(header, with("exp", now - 20)), nonce, 200},
        {"expired", google.signWithCurrentKey(header, with("exp", now - 120)), nonce, 400},
        {"issued in the future", google.signWithCurrentKey(header, with("iat", now + 600)), nonce, 400},
        {"another audience", google.signWithCurrentKey(header, with("aud", "someone-else")), nonce, 400},
        {"another issuer", google.signWithCurrentKey(header, with("iss", "https://evil.example")), nonce,
         400},
        {"another nonce", google.signWithCurrentKey(header, claims), "n-other", 400},
        {"a nonce in the token and none sent", google.signWithCurrentKey(header, claims), "", 400},
        {"a nonce sent and none in the token", google.signWithCurrentKey(header, withoutNonce), nonce, 400},
        {"a nonce that is not a string", google.signWithCurrentKey(header, with("nonce", 7)), nonce, 400},
        {"forged: the current key id, signed by another key", stranger.signWithCurrentKey(header, claims),
         nonce, 400},
        {"forged: another subject under the real signature",
         b64url(header.dump()) + "." + b64url(with("sub", "1080000").dump()) + "." + goodSignature, nonce,
         400},
        {"an unknown key id", google.signWithCurrentKey(unknownKid, claims), nonce, 400},
        {"no key id", google.signWithCurrentKey(noKid, claims), nonce, 400},
        {"an algorithm outside the list", google.signWithCurrentKey(hs, claims), nonce, 400},
        {"alg none",
         b64url(R"({"alg":"none","kid":")" + google.currentKid() + R"("})") + "." + goodPayload + ".", nonce,
         400},
        {"garbage", "a.b.c", nonce, 400},
    };
    for (const Case& c : cases) {
        HttpAnswer answer = signInWithGoogle(server, c.token, c.nonceSent);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
    }
}

// Key rotation: a token signed with a key the cache does not hold makes the server fetch the set again, but
// not more often than the configured interval, whatever key ids are made up; a key the provider retired is
// refused once the set has been fetched again.
TEST(IdentityTest, GoogleKeysAreFetchedAgainForARotationAtABoundedRate) {
    ProviderStandins google;
    json config = google.serverConfig();
    // Shortened to 2 s so the test can wait out an interval, with pauses of 2.1 s.
    config["identity"]["google"]["keysRefetchIntervalSeconds"] = 2;
    ServerProcess server(config);
    server.start();
    const StandinProfile profile;
    // The header is asked for on every call, so after a rotation an empty argument gives a token
    // under the new key. A non-empty one replaces only the key id.
    auto token = [&](const std::string& kid) {
        json header = google.idTokenHeader();
        if (!kid.empty()) header["kid"] = kid;
        return google.signWithCurrentKey(header, google.idTokenClaims(profile, ""));
    };
    // Kept as it is for the end of the test: the same token is accepted now and refused once its
    // key is retired, so the change must come from the key set.
    const std::string firstKeyToken = token("");
    ASSERT_EQ(signInWithGoogle(server, firstKeyToken, "").status, 200);
    EXPECT_EQ(google.requests(Endpoint::googleKeys), 1);

    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(signInWithGoogle(server, token("made-up-" + std::to_string(i)), "").status, 400);
    }
    // One fetch was made for the first sign-in, so 25 unknown key ids may add at most one more.
    // None at all is fine too, when the loop ends within the interval of that first fetch.
    EXPECT_LE(google.requests(Endpoint::googleKeys), 2)
        << "made-up key ids fetch the set at most once an interval";

    google.rotateKey();
    google.rotateKey();  // the first key is no longer published
    // Lets the interval run out first; within it the server would not fetch the set again and
    // would refuse the new key.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    // Taken afresh because the loop above may or may not have caused a fetch, so the absolute
    // number is not known here.
    const int before = google.requests(Endpoint::googleKeys);
    HttpAnswer rotated = signInWithGoogle(server, token(""), "");
    EXPECT_EQ(rotated.status, 200) << rotated.body;
    EXPECT_EQ(google.requests(Endpoint::googleKeys), before + 1);
    EXPECT_EQ(signInWithGoogle(server, firstKeyToken, "").status, 400) << "a retired key";

    // While the provider's key set cannot be had, nothing new is accepted and the server does not retry at
    // once.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    google.failWith(Endpoint::googleKeys, 503);
    // The new key is in no set the server has fetched, so the next sign-in cannot be settled from
    // the cache and has to ask the failing endpoint.
    google.rotateKey();
    const int beforeFailure = google.requests(Endpoint::googleKeys);
    EXPECT_EQ(signInWithGoogle(server, token(""), "").status, 400);
    EXPECT_EQ(signInWithGoogle(server, token(""), "").status, 400);
    // Two sign-ins cause one request: a failed fetch starts the interval just as a successful one
    // does.
    EXPECT_EQ(google.requests(Endpoint::googleKeys), beforeFailure + 1);
}

// The server against the Facebook stand-in: debug_token (valid, this app, not expired), then /me.
TEST(IdentityTest, FacebookAccessTokensAreCheckedWithTheGraph) {
    ProviderStandins facebook;
    ServerProcess server(facebook.serverConfig());
    server.start();
    auto signIn = [&](const std::string& token) {
        return post(server, "/v1/accounts:signInWithIdp",
                    {{"providerId", "facebook.com"}, {"accessToken", token}});
    };
    const StandinProfile fede{"10220001", "Fede", "f@example.com", "http://127.0.0.1/f.png"};
    HttpAnswer ok = signIn(facebook.issueFacebookToken(fede));
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.json()["localId"], "10220001") << "a Facebook player's id is the network's user id";
    EXPECT_EQ(ok.json()["displayName"], "Fede");
    EXPECT_EQ(ok.json()["email"], "f@example.com");
    EXPECT_EQ(ok.json()["photoUrl"], "http://127.0.0.1/f.png");

    const long long now = std::time(nullptr);
    struct Case {
        const char* what;
        std::string token;
        Endpoint failing;  // Endpoint::count: none
    };
    // The tokens of the last two rows are valid in themselves, so their refusal can only come from
    // the endpoint that fails. All are issued before the loop begins, while every endpoint still
    // answers.
    const std::vector<Case> refused{
        {"a token the graph does not know", "EAAnot-a-token", Endpoint::count},
        {"another app's token", facebook.issueFacebookToken(fede, "5559999"), Endpoint::count},
        {"an expired token", facebook.issueFacebookToken(fede, ProviderStandins::kFacebookAppId, now - 10),
         Endpoint::count},
        {"debug_token answers an error", facebook.issueFacebookToken(fede), Endpoint::debugToken},
        {"/me answers an error", facebook.issueFacebookToken(fede), Endpoint::me},
    };
    for (const Case& c : refused) {
        if (c.failing != Endpoint::count) facebook.failWith(c.failing, 500);
        EXPECT_EQ(signIn(c.token).status, 400) << c.what;
        // A status of 0 puts the endpoint back to normal, so one case's failure does not reach the
        // next.
        if (c.failing != Endpoint::count) facebook.failWith(c.failing, 0);
    }
    EXPECT_EQ(
        post(server, "/v1/accounts:signInWithIdp", {{"providerId", "twitter.com"}, {"accessToken", "x"}})
            .status,
        400);
}

// The friends screen makes a Facebook friend a game friend at once, writing state 2 into both lists without a
// request: the database takes it in the friend's list only for a friend the graph listed at the writer's
// sign-in, so a claimed network friendship fakes nothing.
TEST(IdentityTest, NetworkFriendsListedAtSignInMayBeMadeGameFriendsAtOnce) {
    ProviderStandins facebook;
    // Has to be set before the sign-in, because that is when the server reads the friends list.
    facebook.setFriends({{"10220002", "Flor", "", ""}});
    ServerProcess server(facebook.serverConfig());
    server.start();
    const StandinProfile fede{"10220001", "Fede", "f@example.com", ""};
    HttpAnswer signedIn =
        post(server, "/v1/accounts:signInWithIdp",
             {{"providerId", "facebook.com"}, {"accessToken", facebook.issueFacebookToken(fede)}});
    ASSERT_EQ(signedIn.status, 200) << signedIn.body;
    const std::string idToken = signedIn.json()["idToken"];
    // Writes the entry for one player into another's list, always with Fede's token whoever owns
    // the list. With "10220002" and "10220001" it puts Fede into Flor's list at
    // /db/gamefriends/10220002/10220001.json.
    auto put = [&](const std::string& owner, const std::string& about) {
        nlohmann::json entry = {{"friendId", about}, {"friendName", about}, {"imageUrl", ""}, {"state", 2}};
        return httpRequest(server.port(), boost::beast::http::verb::put,
                           "/db/gamefriends/" + owner + "/" + about + ".json", entry.dump(), bearer(idToken));
    };
    EXPECT_EQ(put("10220001", "10220002").status, 200) << "the own list";
    EXPECT_EQ(put("10220002", "10220001").status, 200) << "a friend the graph listed";
    HttpAnswer stranger = put("10220003", "10220001");
    EXPECT_EQ(stranger.status, 403) << "someone the graph did not list";
    // The text is checked as well as the status, so that a 403 given for some other reason does
    // not pass for this rule.
    EXPECT_NE(stranger.body.find("social network"), std::string::npos) << stranger.body;
}

TEST(IdentityTest, ASignInKindWithoutSettingsIsRefused) {
    ServerProcess server;
    server.start();
    EXPECT_EQ(post(server, "/v1/accounts:signInWithIdp", {{"providerId", "google.com"}, {"idToken", "a.b.c"}})
                  .status,
              400);
    EXPECT_EQ(
        post(server, "/v1/accounts:signInWithIdp", {{"providerId", "facebook.com"}, {"accessToken", "t"}})
            .status,
        400);
}

}  // namespace
}  // namespace verdalis::test
