/*
 * Carries out sign-in, sign-out, password reset and the reading of social profiles and friends.
 * Identity operations mostly pass through request(), which returns a shared outcome at once and
 * fills it when the answer comes. A social sign-in has two steps: startProvider() runs the
 * provider's flow, then a token is handed to the identity client. start() creates that client and
 * has to come first, because the sign-in methods use it without a check. Each sign-in first picks
 * the file its session is kept in, one for guests and another for accounts.
 */
#include "online/auth_controller.h"

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/render/picture_decode.h"
#include "engine/settings.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "match/deployment_config.h"
#include "match/game_manager.h"
#include "match/static_strings.h"
#include "online/facebook_manager.h"
#include "online/picture_fetch.h"
#include "online/play_fab_manager.h"
#include "online/session_rules.h"
#include "online/waits.h"
#include "records/rest_client_firebase.h"
#include "services/http/paged_list.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace verdalis {
namespace {}  // namespace

// References that are already set are left alone and only empty ones are looked up. The identity
// client has to exist before the record client is given its token source, and both are in place
// before the automatic sign-in is queued.
void AuthController::start() {
    auto& g = gm();
    g.authController.reset(this);
    if (gameObject().transform().parent() == nullptr) GameObject::dontDestroyOnLoad(gameObject());
    if (!fireData) fireData.reset(gameObject().getComponent<RestClientFirebase>());
    if (!manager) {
        if (GameObject* object = GameObject::findAny("PlayFabManager"))
            manager.reset(object->getComponent<PlayFabManager>());
    }
    webClientId = deploymentConfig().webClientId;
    auth = std::make_unique<services::IdentityClient>(deploymentConfig().identityAddress);
    dependencyStatus = "available";
    if (fireData) fireData->setTokenSource(auth->tokenSource());
    // The first canvas is chosen by StartScriptController in this same frame; the automatic sign-in reads
    // the login kind it set, so it starts on the next frame.
    startRoutine(initialise());
}

Routine AuthController::initialise() {
    co_await nextFrame();
    Log::info("Auth init: dependencies " + dependencyStatus);
    // The desktop sign-in needs no start-up of its own: a returning social player signs in from the kept
    // identity (initSession), never from a token kept on the device.
    Log::info("FB Init done.");
    logAuthStateChanged(auth->currentUser());
    // The flag belongs to the game manager, not to this object, so a controller started later
    // finds it set and does not sign in a second time.
    if (gm().logged) co_return;
    gm().logged = true;
    initSession();
}

void AuthController::onDestroy() {
    // The kept identities stay in the data folder; only this process's copy goes.
    auth.reset();
    user.reset();
}

void AuthController::logAuthStateChanged(const std::optional<services::AuthUser>& now) {
    Log::info("Auth State Changed");
    Log::info(now ? "Signed in " + now->localId : std::string("Signed out "));
}

// Turns the stored login kind into the matching call on the session manager. It does not wait for
// the outcome, and without a session manager it does nothing.
void AuthController::initSession() {
    Log::info("FbManager init session");
    PlayFabManager* session = manager.get();
    if (!session) return;
    switch (gm().LoggedType) {
        case StaticStrings::FB:
            Log::info("Loging Facebook");
            // Set before the login call, so the login already finds it when it begins.
            session->automaticSignIn = true;
            session->LoginWithFacebook();
            if (auto* screen = gm().facebookManager.get()) screen->LoggedIn = true;
            break;
        case StaticStrings::AM:
            Log::info("Loging Anonymous");
            session->Login();
            break;
        case StaticStrings::EM:
            Log::info("Loging Email");
            session->LoginWithEmailAccount();
            break;
        case StaticStrings::GG:
            Log::info("Loging Google");
            session->automaticSignIn = true;
            session->LoginWithGoogle();
            break;
        default:
            // A kind this game never issues (or none): the sign-in canvas, never a splash that waits for
            // ever.
            if (Settings::get().hasKey(StaticStrings::LOGGED)) {
                // Reached when a kind is stored but matches no case above. With nothing stored,
                // this method leaves the canvas as it is.
                Log::info("Unknown stored login kind " + std::to_string(gm().LoggedType) +
                          ": sign-in canvas");
                if (auto* screen = gm().facebookManager.get()) screen->showMenuCancas();
            }
            break;
    }
}

// Kept files lie beside the settings file: with settings at "data/prefs" and the name "guest", the
// result is "data/guest". Without a settings path the result is empty, which hasKept() reads as
// nothing kept.
std::filesystem::path AuthController::keptFile(const char* file) const {
    return Settings::get().path().empty() ? std::filesystem::path()
                                          : Settings::get().path().parent_path() / file;
}

bool AuthController::hasKept(const char* file) const {
    std::error_code ec;
    auto path = keptFile(file);
    // The error_code form of exists() does not throw on a file system error, so a folder that
    // cannot be read counts as having no kept file.
    return !path.empty() && std::filesystem::exists(path, ec);
}

// Wraps one identity call. `send` is run inside this call, so the callers' lambdas may capture
// `this`; the answer can come much later and therefore goes through `self`. `what` is held as a
// bare pointer until then, so it has to be a string literal or something else that outlives the
// request. With `adopts`, a successful answer also replaces `user`.
AuthOutcomePtr AuthController::request(const char* what,
                                       const std::function<void(services::IdentityClient::Done)>& send,
                                       bool adopts) {
    auto outcome = std::make_shared<AuthOutcome>();
    auto& g = gm();
    // Raised before `send` runs, so an answer delivered during `send` still ends with the flag
    // down. Set afterwards, it would stay up with nothing left to lower it.
    g.sleepRequestCreate = true;
    Ref<AuthController> self(this);
    send([outcome, self, what, adopts](const services::AuthResult& result) {
        // The result is stored before `done` is raised, so code that sees `done` finds the answer
        // in place.
        outcome->result = result;
        outcome->done = true;
        auto& flags = gm();
        if (result.ok) {
            // The controller may be gone by the time the answer arrives. The outcome and the game
            // manager's flags are still filled in, and only the adoption of the user is skipped.
            if (self && adopts) {
                self->user = result.user;
                logAuthStateChanged(self->user);
            }
        } else {
            Log::info(std::string(what) + " encountered an error: " + result.error);
        }
        // Written before the busy flag falls, so code waiting for that flag reads this answer's
        // success and not an earlier one. The two flags are shared by the whole game, while the
        // outcome belongs to this request alone.
        flags.ResponseRequest = result.ok;
        flags.sleepRequestCreate = false;
    });
    return outcome;
}

AuthOutcomePtr AuthController::SignIn_Email(const std::string& email, const std::string& pwd) {
    Log::info("init email signIn");
    // The file is chosen before the request starts, so the session that comes back is kept with
    // the accounts and does not replace the guest's.
    auth->setPersistence(keptFile(kSessionFile));
    return request(
        "SignInWithCredentialAsync",
        [this, email, pwd](services::IdentityClient::Done done) {
            auth->signInWithPassword(email, pwd, done);
        },
        true);
}

// A successful sign-up also adopts the new account as `user`, so no separate sign-in has to follow
// it.
AuthOutcomePtr AuthController::CreateUserAsync(const Jugador& player, const std::string& password) {
    Log::info("Attempting to create user " + player.email + "...");
    auth->setPersistence(keptFile(kSessionFile));
    return request(
        "CreateUserWithEmailAndPasswordAsync",
        [this, player, password](services::IdentityClient::Done done) {
            auth->signUpWithEmail(player.email, password, player.playerName, done);
        },
        true);
}

// Without a signed-in user the outcome is already finished when it is returned, so a caller
// waiting for `done` stops at once. That path does not enter request(), and the shared flags stay
// as they were.
AuthOutcomePtr AuthController::UpdateUserProfileAsync(const Jugador& player) {
    if (!auth->currentUser()) {
        Log::info("Not signed in, unable to update user profile");
        auto outcome = std::make_shared<AuthOutcome>();
        outcome->done = true;
        outcome->result.error = "not signed in";
        return outcome;
    }
    return request(
        "UpdateUserProfileAsync",
        [this, player](services::IdentityClient::Done done) {
            auth->updateProfile(player.playerName, std::nullopt, done);
        },
        true);
}

// A kept guest comes before a new one, because a fresh anonymous sign-in would create a different
// account. If the restore fails, the caller gets that failure and no new guest is made. `name` is
// used only in the log.
AuthOutcomePtr AuthController::Anonymous_Click(const std::string& name) {
    if (hasKept(kGuestSessionFile)) {
        Log::info("Restoring the kept guest " + name);
        return restoreKept(kGuestSessionFile);
    }
    auth->setPersistence(keptFile(kGuestSessionFile));
    return request(
        "SignInAnonymouslyAsync",
        [this](services::IdentityClient::Done done) { auth->signInAnonymously(done); }, true);
}

// restoreSession() is given no path, so the file to read has to be set just before it.
AuthOutcomePtr AuthController::restoreKept(const char* file) {
    auth->setPersistence(keptFile(file));
    return request(
        "RestoreSession", [this](services::IdentityClient::Done done) { auth->restoreSession(done); }, true);
}

AuthOutcomePtr AuthController::signInWithGoogleToken(const std::string& idToken, const std::string& nonce) {
    auth->setPersistence(keptFile(kSessionFile));
    // The nonce goes with the token, so the server can match the token's claim to this sign-in.
    return request(
        "SignInWithCredentialAsync",
        [this, idToken, nonce](services::IdentityClient::Done done) {
            auth->signInWithGoogle(idToken, nonce, done);
        },
        true);
}

// No nonce goes with this token, because the Facebook flow is started without one.
AuthOutcomePtr AuthController::signInWithFacebookToken(const std::string& accessToken) {
    auth->setPersistence(keptFile(kSessionFile));
    return request(
        "SignInWithCredentialAsync",
        [this, accessToken](services::IdentityClient::Done done) {
            auth->signInWithFacebook(accessToken, done);
        },
        true);
}

// The Facebook token is cleared first, so it goes even when there is no client. `forget` decides
// whether the kept account session goes too: with `forget` true and the Google kind, `keep` is
// false; for a guest `keep` is true whatever `forget` says.
void AuthController::Logout_Click(bool forget) {
    facebookToken_.clear();
    // There is no client before start() or after onDestroy().
    if (!auth) return;
    // A guest's identity is never forgotten (an anonymous account has no other way back in); the others
    // are forgotten only when the player signs out.
    bool keep = !forget || gm().LoggedType == StaticStrings::AM;
    // This has to precede signOut(), which works with the file set at that moment. An empty path
    // detaches the kept file so that it survives, while the account file's path lets the sign-out
    // remove it.
    auth->setPersistence(keep ? std::filesystem::path() : keptFile(kSessionFile));
    auth->signOut();
    user.reset();
    logAuthStateChanged(user);
    if (gm().LoggedType == StaticStrings::FB) Log::info("Facebook sign-out");
    if (gm().LoggedType == StaticStrings::GG) Log::info("Google sign-out");
}

// Does not use request(), so neither the shared flags nor `user` change while the mail is asked
// for. The notice is emptied first, so a message from an earlier try does not stand beside the new
// one.
void AuthController::resetPassword() {
    FacebookManager* screen = gm().facebookManager.get();
    if (!screen) return;
    FacebookManager::showNotice(screen->resetPasswordInformationText, "");
    // A missing input field is treated like an empty one. Spaces around the address are dropped
    // before the test, so an entry of spaces alone is refused as well.
    std::string address =
        screen->resetPasswordEmail ? session::trimmed(screen->resetPasswordEmail->text()) : "";
    if (address.empty()) {
        FacebookManager::showNotice(screen->resetPasswordInformationText, "Escribe tu correo");
        return;
    }
    // Sent whether or not anyone is signed in: the player who forgot the password is signed out.
    auto sent = std::make_shared<AuthOutcome>();
    // The member passes the outcome to awaitResetMail(), and a later request replaces it. The
    // callback holds its own pointer, so it can finish whether or not this controller still
    // exists.
    resetSent_ = sent;
    auth->sendPasswordResetEmail(address, [sent](const services::AuthResult& result) {
        sent->result = result;
        sent->done = true;
    });
    startRoutine(awaitResetMail());
}

Routine AuthController::awaitResetMail() {
    // A local copy keeps this wait on the same outcome, even if another reset request replaces the
    // member meanwhile.
    AuthOutcomePtr sent = resetSent_;
    auto deadline = session::deadlineIn(session::kAnswerLimit);
    while (!sent->done && !session::passed(deadline)) co_await seconds(session::kPollSeconds);
    std::string text;
    if (!sent->done) {
        Log::info("SendPasswordResetEmailAsync encountered an error: no answer in time");
        // A missing answer is reported as status 504, HTTP's gateway timeout, so the same function
        // words it as words the server's refusals. An answer that arrives after this only fills
        // the outcome and no longer changes the notice.
        text = session::authNotice(session::AuthStep::Reset, 504, "");
    } else if (!sent->result.ok) {
        Log::info("SendPasswordResetEmailAsync encountered an error: " + sent->result.error);
        text = session::authNotice(session::AuthStep::Reset, sent->result.status, sent->result.error);
    } else {
        Log::info("Password reset email sent successfully.");
        text = "Te enviamos un correo para restablecer tu contraseña";
    }
    // The screen is looked up again because it may have gone during the wait.
    if (FacebookManager* screen = gm().facebookManager.get())
        FacebookManager::showNotice(screen->resetPasswordInformationText, text);
}

// An empty address falls back to the player's own picture address, which callApiToGetName()
// stores.
std::string AuthController::CheckImageUrl(const std::string& url) const {
    return url.empty() ? gm().avatarMyUrl : url;
}

// `url` is taken by value because the routine goes on after the caller has returned, when a
// reference could point to a string that no longer exists. Every failure is logged and leaves the
// current avatar in place.
Routine AuthController::LoadImage(std::string url) {
    Log::info("Loading Image");
    std::shared_ptr<session::PictureFetch> fetch = session::startPictureFetch(url);
    if (!fetch) {
        Log::info("ERROR ::> The picture address is not an http(s) address");
        co_return;
    }
    while (!fetch->finished()) co_await seconds(session::kPollSeconds);
    std::string error;
    PicturePtr picture = fetch->picture("avatarMy", error);
    if (!picture) {
        Log::info("ERROR ::> Loading Image: " + error);
        co_return;
    }
    Log::info("Get Image success, width = " + std::to_string(picture->nativeWidth()) +
              ", height = " + std::to_string(picture->nativeHeight()));
    // Stored in the game manager first, so the picture is held even when no menu is there to show
    // it.
    gm().avatarMy = picture;
    // The menu may already be showing its placeholder.
    if (PlayFabManager* session = manager.get(); session && session->playerAvatar)
        session->playerAvatar->picture = picture;
}

// Uses the client id that start() copied from the configuration. The nonce is switched on here
// because signInWithGoogleToken() has to pass one along with the id token.
ProviderOutcomePtr AuthController::GoogleSignIn_Click() {
    const DeploymentConfig& config = deploymentConfig();
    services::OAuthProviderSettings settings{.authorizeUrl = config.googleAuthorizeUrl,
                                             .tokenUrl = config.googleTokenUrl,
                                             .clientId = webClientId,
                                             .clientSecret = config.googleClientSecret,
                                             .scope = "openid email profile",
                                             .openIdNonce = true};
    return startProvider(google_, settings);
}

// The scope has to cover what is read later: "user_friends" for getFacebookInvitableFriends() and
// "email" for the address in callApiToGetName().
ProviderOutcomePtr AuthController::FacebookSignIn_Click() {
    const DeploymentConfig& config = deploymentConfig();
    services::OAuthProviderSettings settings{.authorizeUrl = config.facebookDialogUrl,
                                             .tokenUrl = config.facebookTokenUrl,
                                             .clientId = config.facebookAppId,
                                             .clientSecret = "",
                                             .scope = "gaming_profile,email,user_friends,gaming_user_picture",
                                             .openIdNonce = false};
    return startProvider(facebook_, settings);
}

// `flow` refers to the member of one provider, so Google and Facebook each have their own slot.
// The member keeps the flow alive after this call returns, and a new attempt destroys the earlier
// one.
ProviderOutcomePtr AuthController::startProvider(std::unique_ptr<services::DesktopSignIn>& flow,
                                                 const services::OAuthProviderSettings& settings) {
    flow = std::make_unique<services::DesktopSignIn>(settings);
    auto outcome = std::make_shared<ProviderOutcome>();
    // Raised before the flow starts, for the same reason as in request(). The callback lowers it
    // on success and failure alike but leaves ResponseRequest untouched, so the result is to be
    // read from the outcome.
    gm().sleepRequestCreate = true;
    flow->start(
        [outcome](const services::OAuthResult& result) {
            outcome->result = result;
            outcome->done = true;
            gm().sleepRequestCreate = false;
        },
        kProviderLimit);
    return outcome;
}

// Collects the Facebook friends who are not yet in the game's own friends list. Without a token
// the outcome comes back finished and empty, and no request is sent.
SocialFriendsOutcomePtr AuthController::getFacebookInvitableFriends() {
    auto outcome = std::make_shared<SocialFriendsOutcome>();
    if (facebookToken_.empty()) {
        outcome->done = true;
        return outcome;
    }
    // The graph hands the list out in pages; each is read, within bounds that end the reading before the
    // friends screen stops waiting for it (session::kAnswerLimit), so what was read by then is shown.
    const services::PagedListLimits limits{.maxPages = 20, .timeLimit = std::chrono::seconds(10)};
    // The token is percent-encoded because it becomes part of the query, where a character such as
    // "&" would end it early.
    const std::string first =
        deploymentConfig().facebookGraphUrl +
        "/me/friends?limit=5000&fields=id,name,picture.width(100).height(100)&access_token=" +
        services::encodePathSegment(facebookToken_);
    services::fetchPagedList(
        services::HttpClient::shared(), first, limits, [outcome](services::PagedListResult list) {
            // Raised at the top so that the early return below also leaves a finished outcome.
            // `ok` is raised only at the end, once the lists are filled.
            outcome->done = true;
            if (!list.ok) {
                // The reason names no address: the addresses carry the token.
                Log::info("Something went wrong. " + list.error);
                return;
            }
            // A list cut short by the limits is still used; the shortfall is only logged.
            if (!list.complete) Log::info("INFO ::> The friends list was read in part: " + list.error);
            const std::vector<nlohmann::json>& data = list.items;
            Log::info("Friends Count: " + std::to_string(data.size()) + " Facebook");
            // The first column of each game friend's row is taken as the id to compare. Empty rows
            // are passed over, since entry[0] needs an element.
            std::set<std::string> known;
            for (const auto& entry : gm().Friends)
                if (!entry.empty()) known.insert(entry[0]);
            for (const auto& friendEntry : data) {
                if (!friendEntry.is_object() || !friendEntry.contains("id") || !friendEntry["id"].is_string())
                    continue;
                const std::string id = friendEntry["id"];
                if (known.count(id)) {
                    Log::info("Already a game friend: " + id);
                    continue;
                }
                std::string name = friendEntry.contains("name") && friendEntry["name"].is_string()
                                       ? friendEntry["name"].get<std::string>()
                                       : std::string();
                std::string picture;
                // A missing path gives a null value here and not an exception, and the test below
                // then leaves the picture address empty.
                const auto pictureData =
                    friendEntry.value("/picture/data/url"_json_pointer, nlohmann::json());
                if (pictureData.is_string()) picture = pictureData.get<std::string>();
                // The three lists run in step: index i is the same friend in each. A missing name
                // or picture is therefore pushed as an empty string and not skipped.
                outcome->ids.push_back(id);
                outcome->names.push_back(std::move(name));
                outcome->pictures.push_back(std::move(picture));
            }
            Log::info(known.empty() ? "no count friends list add: " + std::to_string(outcome->ids.size())
                                    : "cantidad de datos: " + std::to_string(outcome->ids.size()));
            outcome->ok = true;
        });
    return outcome;
}

// Reads the profile behind an access token into a player record. It leaves the shared flags alone,
// so the outcome is the only sign that it has ended.
ProfileOutcomePtr AuthController::callApiToGetName(const std::string& accessToken) {
    auto outcome = std::make_shared<ProfileOutcome>();
    services::HttpRequestSpec request;
    request.url = deploymentConfig().facebookGraphUrl +
                  "/me?fields=id,name,email,picture&access_token=" + services::encodePathSegment(accessToken);
    request.timeoutMs = 10'000;
    request.maxAnswerBytes = 256u * 1024u;
    Ref<AuthController> self(this);
    services::HttpClient::shared().fetch(request, [outcome, self](services::HttpResult answer) {
        outcome->done = true;
        // `ok` and the status are tested apart: an answer with status 401 gives the error "HTTP
        // 401", while a request that got no usable answer gives the client's own error text.
        if (!answer.ok || answer.status != 200) {
            outcome->error = answer.ok ? "HTTP " + std::to_string(answer.status) : answer.error;
            Log::info("ERROR ::> The profile could not be read: " + outcome->error);
            return;
        }
        // With exceptions switched off, a body that is not JSON gives a discarded value. That is
        // not an object, so text() returns empty strings for it.
        auto me = nlohmann::json::parse(answer.body, nullptr, false);
        auto text = [&me](const char* key) {
            auto it = me.is_object() ? me.find(key) : me.end();
            return it != me.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        // This one test catches a broken body, a body that is not an object, and an id that is
        // missing or not a string.
        if (text("id").empty()) {
            outcome->error = "the profile has no id";
            Log::info("ERROR ::> The profile could not be read: " + outcome->error);
            return;
        }
        Jugador& record = outcome->record;
        record.playFabId = text("id");
        record.playerName = text("name");
        record.email = text("email");
        // Each level is checked before the next is read, so a profile with no picture, or one in
        // another shape, still succeeds without an address.
        const nlohmann::json* picture = me.is_object() && me.contains("picture") ? &me["picture"] : nullptr;
        if (picture && picture->is_object() && picture->contains("data") && (*picture)["data"].is_object()) {
            const nlohmann::json& data = (*picture)["data"];
            if (data.contains("url") && data["url"].is_string())
                record.imageUrl = data["url"].get<std::string>();
        }
        outcome->ok = true;
        gm().avatarMyUrl = record.imageUrl;
        // The picture loads in a routine of its own and only while the controller exists. A
        // finished outcome therefore does not mean that the avatar has arrived.
        if (self && !record.imageUrl.empty()) self->startRoutine(self->LoadImage(record.imageUrl));
    });
    return outcome;
}

}  // namespace verdalis
