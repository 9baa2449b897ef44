// The desktop sign-in against the provider stand-ins, with the stand-in browser first on PATH: the whole
// flow through xdg-open, the provider's redirect and the loopback listener to the code exchange, for both
// providers; a refusal, a forged or stray callback, a verifier that does not match, the time-out and
// cancelling; and the credentials signing in at a real server. Completions arrive through the main-thread
// queue, drained here the way the game loop does.

#include "services/oauth/desktop_sign_in.h"
#include "engine/log.h"
#include "engine/main_thread_queue.h"
#include "services/identity/identity_client.h"
#include "tests/server/support/server_process.h"
#include "tests/server/support/test_http.h"
#include "tests/support/main_queue_pump.h"
#include "tests/support/provider_standins.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

namespace verdalis::services {
namespace {

using nlohmann::json;
using test::ProviderStandins;
using Endpoint = ProviderStandins::Endpoint;
using boost::beast::http::verb;

using test::pumpUntil;

std::uint16_t portOf(const std::string& url) {
    auto colon = url.find(':', url.find("//") + 2);
    return static_cast<std::uint16_t>(std::stoi(url.substr(colon + 1)));
}

// The path and query of an http://host:port/... address.
std::string targetOf(const std::string& url) { return url.substr(url.find('/', url.find("//") + 2)); }

json claimsOf(const std::string& idToken) {
    auto first = idToken.find('.');
    auto second = idToken.find('.', first + 1);
    std::string part = idToken.substr(first + 1, second - first - 1);
    for (char& c : part) c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (part.size() % 4 != 0) part += '=';
    std::string bytes(part.size(), '\0');
    int length =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(part.data()), static_cast<int>(part.size()));
    bytes.resize(static_cast<std::size_t>(std::max(length, 0)));
    while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    return json::parse(bytes, nullptr, false);
}

class DesktopSignInTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* path = std::getenv("PATH");
        savedPath = path ? path : "";
        ::setenv("PATH", (ProviderStandins::fakeBrowserDir() + ":" + savedPath).c_str(), 1);
    }
    static void TearDownTestSuite() { ::setenv("PATH", savedPath.c_str(), 1); }

    OAuthProviderSettings google() const {
        return {standins.googleAuthorizeUrl(),
                standins.googleTokenUrl(),
                ProviderStandins::kGoogleClientId,
                ProviderStandins::kGoogleClientSecret,
                "openid email profile",
                true};
    }
    OAuthProviderSettings facebook() const {
        return {standins.facebookDialogUrl(),        standins.facebookTokenUrl(),
                ProviderStandins::kFacebookAppId,    "",
                "public_profile,email,user_friends", false};
    }

    OAuthResult run(const OAuthProviderSettings& settings,
                    std::chrono::seconds timeout = std::chrono::seconds(30)) {
        DesktopSignIn signIn(settings);
        std::optional<OAuthResult> result;
        int calls = 0;
        signIn.start(
            [&](const OAuthResult& r) {
                result = r;
                ++calls;
            },
            timeout);
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); })) << "no result";
        // Nothing more arrives after the one result.
        pumpUntil([] { return false; }, 200);
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(signIn.running());
        return result.value_or(OAuthResult{});
    }

    static inline std::string savedPath;
    ProviderStandins standins;
};

TEST_F(DesktopSignInTest, GoogleSignInReturnsAnIdTokenForTheProfileWithTheNonceItSent) {
    test::StandinProfile profile{"1088001", "Camila Rojas", "camila@example.com", "http://127.0.0.1:9/c.png"};
    standins.setProfile(profile);
    const std::size_t logFrom = Log::count();
    OAuthResult result = run(google());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(result.cancelled);
    EXPECT_FALSE(result.accessToken.empty());
    ASSERT_FALSE(result.nonce.empty());

    json claims = claimsOf(result.idToken);
    EXPECT_EQ(claims["nonce"], result.nonce);
    EXPECT_EQ(claims["sub"], profile.id);
    EXPECT_EQ(claims["email"], profile.email);
    EXPECT_EQ(claims["aud"], ProviderStandins::kGoogleClientId);

    auto asked = standins.lastAuthorize();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->codeChallengeMethod, "S256");
    EXPECT_EQ(asked->scope, "openid email profile");
    EXPECT_EQ(asked->nonce, result.nonce);
    EXPECT_EQ(asked->redirectUri.rfind("http://127.0.0.1:", 0), 0u) << asked->redirectUri;
    EXPECT_GE(asked->state.size(), 22u) << "a state with at least 128 random bits";
    EXPECT_EQ(standins.requests(Endpoint::googleToken), 1);

    for (const std::string& line : Log::linesFrom(logFrom)) {
        EXPECT_EQ(line.find(result.accessToken), std::string::npos) << line;
        EXPECT_EQ(line.find(result.idToken), std::string::npos) << line;
        EXPECT_EQ(line.find(asked->state), std::string::npos) << line;
    }
}

TEST_F(DesktopSignInTest, FacebookSignInReturnsAnAccessTokenTheGraphKnows) {
    test::StandinProfile profile{"10220042", "Mateo Díaz", "mateo@example.com", "http://127.0.0.1:9/m.png"};
    standins.setProfile(profile);
    OAuthResult result = run(facebook());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.idToken.empty());
    EXPECT_TRUE(result.nonce.empty()) << "no nonce is sent when the provider is not asked for one";
    EXPECT_TRUE(standins.lastAuthorize()->nonce.empty());

    standins.setFriends({{"10220043", "Sara Díaz", "", "http://127.0.0.1:9/s.png"}});
    const std::uint16_t graph = portOf(standins.url());
    auto me = test::httpRequest(graph, verb::get,
                                "/facebook/graph/me?fields=id,name&access_token=" + result.accessToken);
    ASSERT_EQ(me.status, 200) << me.body;
    EXPECT_EQ(me.json()["id"], profile.id);
    EXPECT_EQ(me.json()["name"], profile.name);
    auto friends =
        test::httpRequest(graph, verb::get, "/facebook/graph/me/friends?access_token=" + result.accessToken);
    ASSERT_EQ(friends.status, 200) << friends.body;
    EXPECT_EQ(friends.json()["data"][0]["name"], "Sara Díaz");
    EXPECT_EQ(friends.json()["data"][0]["picture"]["data"]["url"], "http://127.0.0.1:9/s.png");
    EXPECT_EQ(test::httpRequest(graph, verb::get, "/facebook/graph/me/friends?access_token=EAAother").status,
              400);
}

TEST_F(DesktopSignInTest, ARefusalAtTheProviderEndsAsCancelled) {
    standins.setAuthorize(ProviderStandins::Authorize::deny);
    for (const auto& settings : {google(), facebook()}) {
        OAuthResult result = run(settings);
        EXPECT_FALSE(result.ok) << settings.authorizeUrl;
        EXPECT_TRUE(result.cancelled) << settings.authorizeUrl;
    }
    EXPECT_EQ(standins.requests(Endpoint::googleToken) + standins.requests(Endpoint::facebookToken), 0);
}

// Requests to the listener that are not the provider's redirect (another path, another state, no state, a
// second method) are refused, and the sign-in goes on to succeed with the real redirect that follows.
TEST_F(DesktopSignInTest, ForgedAndStrayCallbacksAreRefusedWithoutEndingTheSignIn) {
    std::vector<std::pair<std::string, int>> answers;
    standins.onAuthorize([&](const test::AuthorizeRequest& asked) {
        const std::uint16_t port = portOf(asked.redirectUri);
        const std::string callback = targetOf(asked.redirectUri);
        const std::vector<std::pair<verb, std::string>> forged{
            {verb::get, callback + "?code=forged-code&state=not-the-state"},
            {verb::get, callback + "?code=forged-code"},
            {verb::get, callback + "?error=access_denied&state=not-the-state"},
            {verb::get, callback + "?state=" + asked.state},  // neither code nor error
            {verb::get, "/favicon.ico"},
            {verb::post, callback + "?code=forged-code&state=" + asked.state},
            {verb::get, "/other?code=forged-code&state=" + asked.state},
        };
        for (const auto& [method, target] : forged) {
            answers.emplace_back(target, test::httpRequest(port, method, target).status);
        }
    });
    OAuthResult result = run(google());
    EXPECT_TRUE(result.ok) << result.error;
    // (Asking the stand-ins first also orders the hook's writes before the reads below.)
    EXPECT_EQ(standins.requests(Endpoint::googleToken), 1) << "only the real code is exchanged";
    ASSERT_EQ(answers.size(), 7u);
    for (const auto& [target, status] : answers) EXPECT_GE(status, 400) << target;
}

// The provider refuses the exchange: a verifier that does not match the challenge (PKCE), or an error of
// its own. The sign-in fails without being taken for the person's refusal, and says nothing secret.
TEST_F(DesktopSignInTest, ARefusedCodeExchangeFailsWithoutCarryingTheCode) {
    struct Case {
        const char* what;
        bool google;
        std::function<void(ProviderStandins&)> arrange;
    };
    const std::vector<Case> cases{
        {"verifier does not match (Google)", true, [](ProviderStandins& s) { s.corruptNextChallenge(); }},
        {"verifier does not match (Facebook)", false, [](ProviderStandins& s) { s.corruptNextChallenge(); }},
        {"token endpoint error (Google)", true,
         [](ProviderStandins& s) { s.failWith(Endpoint::googleToken, 500); }},
        {"token endpoint error (Facebook)", false,
         [](ProviderStandins& s) { s.failWith(Endpoint::facebookToken, 400); }},
    };
    for (const Case& c : cases) {
        ProviderStandins fresh;
        c.arrange(fresh);
        OAuthProviderSettings settings = c.google ? google() : facebook();
        settings.authorizeUrl = c.google ? fresh.googleAuthorizeUrl() : fresh.facebookDialogUrl();
        settings.tokenUrl = c.google ? fresh.googleTokenUrl() : fresh.facebookTokenUrl();
        OAuthResult result = run(settings);
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_FALSE(result.cancelled) << c.what;
        EXPECT_NE(result.error.find("refused the code"), std::string::npos) << c.what << ": " << result.error;
        EXPECT_EQ(result.error.find("standin"), std::string::npos)
            << "codes and tokens start so: " << result.error;
    }
}

TEST_F(DesktopSignInTest, NoAnswerInTimeEndsAsCancelledAndClosesTheListener) {
    standins.setAuthorize(ProviderStandins::Authorize::stay);
    const auto began = std::chrono::steady_clock::now();
    OAuthResult result = run(google(), std::chrono::seconds(1));
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.cancelled);
    auto asked = standins.lastAuthorize();
    ASSERT_TRUE(asked);
    EXPECT_THROW(test::httpRequest(portOf(asked->redirectUri), verb::get,
                                   targetOf(asked->redirectUri) + "?code=late&state=" + asked->state),
                 std::exception)
        << "a redirect after the time-out finds nothing listening";
}

TEST_F(DesktopSignInTest, CancellingEndsTheSignInAndDestroyingItSilencesIt) {
    standins.setAuthorize(ProviderStandins::Authorize::stay);
    {
        DesktopSignIn signIn(google());
        std::optional<OAuthResult> result;
        signIn.start([&](const OAuthResult& r) { result = r; });
        ASSERT_TRUE(pumpUntil([&] { return standins.lastAuthorize().has_value(); }));
        EXPECT_TRUE(signIn.running());
        signIn.cancel();
        ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(result->cancelled);
        EXPECT_FALSE(signIn.running());
    }
    bool called = false;
    {
        DesktopSignIn signIn(google());
        signIn.start([&](const OAuthResult&) { called = true; });
    }
    pumpUntil([] { return false; }, 500);
    EXPECT_FALSE(called);
}

TEST_F(DesktopSignInTest, WithoutABrowserTheSignInFailsAtOnce) {
    const std::string empty = (std::filesystem::temp_directory_path() / "verdalis-no-browser").string();
    std::filesystem::create_directories(empty);
    ::setenv("PATH", empty.c_str(), 1);
    OAuthResult result = run(google());
    ::setenv("PATH", (ProviderStandins::fakeBrowserDir() + ":" + savedPath).c_str(), 1);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.cancelled);
    EXPECT_NE(result.error.find("browser"), std::string::npos) << result.error;
}

// The whole chain as the game runs it: the desktop sign-in, then the identity client hands the credential
// (Google's id token with the nonce) to a real server that checks it against the same stand-ins.
TEST_F(DesktopSignInTest, TheCredentialsSignInAtTheServerWhichChecksTheNonce) {
    test::ServerProcess server(standins.serverConfig());
    server.start();
    IdentityClient identity(server.baseUrl());
    auto signIn = [&](auto call) {
        std::optional<AuthResult> result;
        call([&](const AuthResult& r) { result = r; });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        return result.value_or(AuthResult{});
    };

    standins.setProfile({"1088002", "Lucía Gómez", "lucia@example.com", "http://127.0.0.1:9/l.png"});
    OAuthResult google = run(this->google());
    ASSERT_TRUE(google.ok) << google.error;
    AuthResult lucia =
        signIn([&](auto done) { identity.signInWithGoogle(google.idToken, google.nonce, std::move(done)); });
    ASSERT_TRUE(lucia.ok) << lucia.error;
    EXPECT_EQ(lucia.user.displayName, "Lucía Gómez");
    EXPECT_EQ(lucia.user.email, "lucia@example.com");
    AuthResult withoutNonce =
        signIn([&](auto done) { identity.signInWithGoogle(google.idToken, std::move(done)); });
    EXPECT_FALSE(withoutNonce.ok) << "the token carries a nonce, so one must be presented";
    AuthResult otherNonce = signIn(
        [&](auto done) { identity.signInWithGoogle(google.idToken, "another-nonce", std::move(done)); });
    EXPECT_FALSE(otherNonce.ok);

    standins.setProfile({"10220077", "Tomás Ruiz", "tomas@example.com", "http://127.0.0.1:9/t.png"});
    OAuthResult facebook = run(this->facebook());
    ASSERT_TRUE(facebook.ok) << facebook.error;
    AuthResult tomas =
        signIn([&](auto done) { identity.signInWithFacebook(facebook.accessToken, std::move(done)); });
    ASSERT_TRUE(tomas.ok) << tomas.error;
    EXPECT_EQ(tomas.user.localId, "10220077");
    EXPECT_EQ(tomas.user.photoUrl, "http://127.0.0.1:9/t.png");
}

// The stand-in itself refuses what a provider refuses, so the flow tests above prove something: each code
// is taken once, and only with the verifier whose challenge was sent.
TEST_F(DesktopSignInTest, TheStandInTakesEachCodeOnceAndOnlyWithTheRightVerifier) {
    const std::string verifier = randomUrlSafe(32);
    const std::string redirect = "http://127.0.0.1:9/cb";
    const std::uint16_t port = portOf(standins.url());
    auto codeFor = [&] {
        auto answer = test::httpRequest(
            port, verb::get,
            "/google/authorize?client_id=" + std::string(ProviderStandins::kGoogleClientId) +
                "&redirect_uri=" + encodePathSegment(redirect) +
                "&response_type=code&scope=openid&state=s1&code_challenge=" + pkceChallenge(verifier) +
                "&code_challenge_method=S256");
        EXPECT_EQ(answer.status, 302);
        std::string location = answer.header("location");
        auto at = location.find("code=") + 5;
        return location.substr(at, location.find('&', at) - at);
    };
    auto exchange = [&](const std::string& code, const std::string& withVerifier) {
        return test::httpRequest(port, verb::post, "/google/token",
                                 "grant_type=authorization_code&code=" + code +
                                     "&redirect_uri=" + encodePathSegment(redirect) +
                                     "&client_id=" + ProviderStandins::kGoogleClientId + "&client_secret=" +
                                     ProviderStandins::kGoogleClientSecret + "&code_verifier=" + withVerifier)
            .status;
    };
    std::string first = codeFor();
    EXPECT_EQ(exchange(first, randomUrlSafe(32)), 400) << "another verifier";
    EXPECT_EQ(exchange(first, verifier), 400) << "a code is spent by a failed exchange too";
    std::string second = codeFor();
    EXPECT_EQ(exchange(second, verifier), 200);
    EXPECT_EQ(exchange(second, verifier), 400) << "a second exchange of the same code";
    EXPECT_EQ(test::httpRequest(port, verb::get,
                                "/google/authorize?client_id=x&redirect_uri=http%3A%2F%2Fevil.example%2Fcb")
                  .status,
              400);
}

}  // namespace
}  // namespace verdalis::services
