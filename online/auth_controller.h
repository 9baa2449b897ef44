#pragma once
// `AuthController`: the game's side of the identity service. It lives on the object "RestFirebase" beside
// RestClientFirebase from the first scene on, signs the player in (e-mail and password, guest, Google and
// Facebook through the desktop sign-in), keeps the signed-in identity in the data folder so later starts
// sign in again without asking, sends the password-reset mail and loads the player's picture.
//
// Each request answers through its own outcome (AuthOutcome), which the waiting routine polls; the shared
// flags of GameManager (sleepRequestCreate, ResponseRequest) are raised and lowered as well, for the screens
// and tests that watch them. No password, token or secret is ever logged or written to the settings store.

#include "engine/component.h"
#include "engine/object.h"
#include "records/jugador.h"
#include "services/identity/identity_client.h"
#include "services/oauth/desktop_sign_in.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace verdalis {

class RestClientFirebase;
class PlayFabManager;

struct AuthOutcome {
    bool done = false;
    services::AuthResult result;
};
using AuthOutcomePtr = std::shared_ptr<AuthOutcome>;

// The provider's half of a social sign-in (the browser, the code, the tokens).
struct ProviderOutcome {
    bool done = false;
    services::OAuthResult result;
};
using ProviderOutcomePtr = std::shared_ptr<ProviderOutcome>;

// The social network's profile of the player (graph "me?fields=id,name,email,picture").
struct ProfileOutcome {
    bool done = false;
    bool ok = false;
    Jugador record;  // playFabId, playerName, email, imageUrl
    std::string error;
};
using ProfileOutcomePtr = std::shared_ptr<ProfileOutcome>;

// The player's friends on the social network who are not game friends yet (graph "me/friends").
struct SocialFriendsOutcome {
    bool done = false;
    bool ok = false;
    std::vector<std::string> ids, names, pictures;
};
using SocialFriendsOutcomePtr = std::shared_ptr<SocialFriendsOutcome>;

class AuthController : public Component {
public:
    // The Google web client identifier (a deployment setting).
    std::string webClientId;
    // Outcome of the identity service's start-up check.
    std::string dependencyStatus = "unavailable";
    std::unique_ptr<services::IdentityClient> auth;
    // The signed-in user, kept current by every sign-in and sign-out.
    std::optional<services::AuthUser> user;
    Ref<RestClientFirebase> fireData;
    Ref<PlayFabManager> manager;

    // Where the identities are kept between starts: a guest's apart from the others, so that signing out
    // of an e-mail or social account never loses the guest account (a guest has no other way back in).
    static constexpr const char* kGuestSessionFile = "guest-session.json";
    static constexpr const char* kSessionFile = "session.json";

    void start() override;
    void onDestroy() override;

    // Dispatches the automatic sign-in by GameManager::LoggedType (once per process, see
    // GameManager::logged).
    void initSession();

    AuthOutcomePtr SignIn_Email(const std::string& email, const std::string& pwd);
    // Creates the e-mail account with the record's e-mail and name; the password goes to the service only.
    AuthOutcomePtr CreateUserAsync(const Jugador& player, const std::string& password);
    AuthOutcomePtr UpdateUserProfileAsync(const Jugador& player);
    // The guest: the kept guest identity when there is one, else a new anonymous account.
    AuthOutcomePtr Anonymous_Click(const std::string& name);
    // Signs the identity kept in `file` (kSessionFile or kGuestSessionFile) in again. Ends with ok false
    // and status 0 when nothing is kept, with the error "no kept session".
    AuthOutcomePtr restoreKept(const char* file);
    bool hasKept(const char* file) const;
    AuthOutcomePtr signInWithGoogleToken(const std::string& idToken, const std::string& nonce);
    AuthOutcomePtr signInWithFacebookToken(const std::string& accessToken);

    // Opens the provider's sign-in in the system's browser and waits there for the person (bounded by
    // kProviderLimit of wall-clock time).
    ProviderOutcomePtr GoogleSignIn_Click();
    ProviderOutcomePtr FacebookSignIn_Click();
    // Reads the player's profile from the social network with `accessToken` into a record (the start of a
    // new player's record) and loads its picture.
    ProfileOutcomePtr callApiToGetName(const std::string& accessToken);
    static constexpr std::chrono::seconds kProviderLimit{180};
    // The access token of this session's Facebook sign-in by hand, for the friends list: kept in memory
    // only (never stored nor logged) and dropped at sign-out. A session restored from the kept identity has
    // none, so it shows no Facebook friends.
    void keepFacebookToken(std::string accessToken) { facebookToken_ = std::move(accessToken); }
    bool hasFacebookToken() const { return !facebookToken_.empty(); }
    // Reads the player's Facebook friends and leaves out those whose id is already in GameManager::Friends.
    SocialFriendsOutcomePtr getFacebookInvitableFriends();

    // Signs out. `forget` (the player's own sign-out) also forgets the kept e-mail or social identity; the
    // kept guest identity is never forgotten.
    void Logout_Click(bool forget = true);
    // Sends the reset mail for the address typed in the forgotten-password dialog, signed in or not.
    void resetPassword();
    // A picture address: `url` when it is not empty, else the one already known.
    std::string CheckImageUrl(const std::string& url) const;
    // Fetches the picture at `url` into GameManager::avatarMy (PNG or JPEG only, bounded in size and time).
    Routine LoadImage(std::string url);

    static void logAuthStateChanged(const std::optional<services::AuthUser>& now);

private:
    Routine initialise();
    std::unique_ptr<services::DesktopSignIn> google_, facebook_;
    ProviderOutcomePtr startProvider(std::unique_ptr<services::DesktopSignIn>& flow,
                                     const services::OAuthProviderSettings& settings);
    Routine awaitResetMail();
    AuthOutcomePtr resetSent_;
    AuthOutcomePtr request(const char* what, const std::function<void(services::IdentityClient::Done)>& send,
                           bool adopts);
    std::filesystem::path keptFile(const char* file) const;
    std::string facebookToken_;
};

}  // namespace verdalis
