// The session manager's sign-in sequences: e-mail and password, registration, guest, Google and Facebook,
// the check of the player's record, and the common ending that takes the player online.
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/settings.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "match/game_manager.h"
#include "match/static_strings.h"
#include "online/auth_controller.h"
#include "online/facebook_manager.h"
#include "online/play_fab_manager.h"
#include "online/session_rules.h"
#include "online/waits.h"
#include "records/rest_client_firebase.h"

#include <chrono>
#include <random>

namespace verdalis {
namespace {

using session::AuthStep;

// A missing field reads as empty. Passwords are read without this helper, since spaces at their
// ends are part of them.
std::string fieldText(const Ref<InputField>& field) { return field ? session::trimmed(field->text()) : ""; }

// The notice for an identity request that ended (or did not end in time).
std::string noticeFor(AuthStep step, const AuthOutcome& outcome) {
    // No answer in time is passed on as HTTP 504, gateway timeout, so authNotice chooses the text
    // for it as for a real status.
    if (!outcome.done) return session::authNotice(step, 504, "");
    return session::authNotice(step, outcome.result.status, outcome.result.error);
}

Ref<Text> loginNoticeOf(FacebookManager* screen) { return screen ? screen->loginNotice : Ref<Text>(); }

}  // namespace

// One flag covers all five ways to sign in, so a press on one does nothing while another is
// waiting. The routine raises it, and each of its endings has to lower it.
void PlayFabManager::LoginWithEmailAccount() {
    if (signingIn_) return;
    startRoutine(InternalLoginEmail());
}

void PlayFabManager::RegisterNewAccountWithID() {
    if (signingIn_) return;
    startRoutine(RegisterAccountID());
}

void PlayFabManager::Login() {
    if (signingIn_) return;
    startRoutine(LoginAnonymous());
}

// The ending shared by all the sequences; it expects PlayFabId and the game manager's values to be
// set already. E-mail sign-in stores the id and the address, a guest only the id, and Google and
// Facebook neither.
void PlayFabManager::goOnline(int kind, bool storeId, bool storeEmail) {
    auto& g = gm();
    Settings& settings = Settings::get();
    settings.setInt(StaticStrings::LOGGED, kind);
    if (storeId) settings.setString("playFabId", PlayFabId);
    if (storeEmail) settings.setString("Email", g.email);
    settings.save();
    if (fbManager) fbManager->showLoadingCanvas();
    signingIn_ = false;
    OnPhotonAuthenticationSuccess();
}

// For failures that send the player back to the menu canvas. It shows no notice and does not end
// the routine: the caller shows the notice first and returns right after.
void PlayFabManager::failSignIn(const std::string& logLine) {
    if (fbManager) fbManager->showMenuCancas();
    Log::info(logLine);
    signingIn_ = false;
}

// Takes the first credentials it finds: what is typed in the dialog, then the kept session, then a
// password left in the settings. The last two are tried only in an automatic sign-in.
Routine PlayFabManager::InternalLoginEmail() {
    signingIn_ = true;
    auto& g = gm();
    FacebookManager* screen = fbManager.get();
    AuthController* auth = autentication.get();
    // Automatic means the last sign-in was by e-mail and the dialog is not open; with no screen at
    // all it also counts as automatic. It is settled before the pause below, so opening the dialog
    // during the pause does not change it.
    bool automatic = g.LoggedType == StaticStrings::EM &&
                     !(screen && screen->idLoginDialog && screen->idLoginDialog->activeInHierarchy());
    if (g.LoggedType == StaticStrings::EM) co_await seconds(0.5f);
    Ref<Text> dialogNotice = screen ? screen->loginInvalidEmailorPassword : Ref<Text>();
    FacebookManager::showNotice(dialogNotice, "");
    std::string email = screen ? fieldText(screen->loginEmail) : "";
    std::string password = screen && screen->loginPassword ? screen->loginPassword->text() : "";
    // The automatic sign-in has no dialog open: its failure shows on the sign-in canvas.
    Ref<Text> notice = automatic ? loginNoticeOf(screen) : dialogNotice;

    AuthOutcomePtr outcome;
    Settings& settings = Settings::get();
    if (!auth) {
        failSignIn("Error logging in player with custom ID:");
        co_return;
    }
    if (!email.empty() || !password.empty()) {
        // Only one of the two is filled in, so nothing is sent. The flag is lowered here and not
        // through failSignIn, which would switch to the menu canvas while the player is still
        // typing.
        if (email.empty() || password.empty()) {
            FacebookManager::showNotice(notice, "Escribe tu correo y tu contraseña");
            signingIn_ = false;
            co_return;
        }
        outcome = auth->SignIn_Email(email, password);
    } else if (automatic && auth->hasKept(AuthController::kSessionFile)) {
        // A kept session stands in for the password, so this way needs nothing typed.
        outcome = auth->restoreKept(AuthController::kSessionFile);
    } else if (automatic && settings.hasKey("Pwd")) {
        // An old install kept the password in the settings: used once, then gone.
        std::string kept = settings.getString("Pwd");
        // Removed and saved before the request goes out, so the password does not stay in the
        // settings even if the sign-in fails or the game is closed during it.
        settings.deleteKey("Pwd");
        settings.save();
        outcome = auth->SignIn_Email(settings.getString("Email"), kept);
    } else {
        if (!automatic) FacebookManager::showNotice(notice, "Escribe tu correo y tu contraseña");
        if (automatic) failSignIn("Error logging in player with custom ID:");
        signingIn_ = false;
        co_return;
    }
    // The bounded poll used after each request here: it ends on the answer or at the deadline, so
    // the test that follows must look at `done` before it trusts the result.
    for (auto until = session::deadlineIn(session::kAnswerLimit); !outcome->done && !session::passed(until);)
        co_await seconds(session::kPollSeconds);
    if (!outcome->done || !outcome->result.ok) {
        FacebookManager::showNotice(notice, noticeFor(AuthStep::SignIn, *outcome));
        // An automatic failure goes back to the menu canvas; a typed one leaves the dialog open,
        // with the notice in it, for another try.
        if (automatic) {
            failSignIn("Error logging in player with custom ID:");
        } else {
            Log::info("Error logging in player with custom ID:");
            signingIn_ = false;
        }
        co_return;
    }
    const services::AuthUser& user = outcome->result.user;
    // The player id is the identity service's own user id; the records are read and written under
    // it.
    PlayFabId = user.localId;
    g.nameMy = user.displayName;
    g.email = user.email;
    g.LoggedType = StaticStrings::EM;
    if (screen) {
        if (screen->loginCanvas) screen->loginCanvas->setActive(false);
        // The typed password is wiped once it has served, so it is not there when the dialog opens
        // again.
        if (screen->loginPassword) screen->loginPassword->setText("");
    }
    goOnline(StaticStrings::EM, true, true);
    g.ResponseRequest = false;
}

// Makes two things in turn: the identity account, then the player record, which needs the id that
// the first answer brings. A failure in between leaves an account without a record.
Routine PlayFabManager::RegisterAccountID() {
    signingIn_ = true;
    auto& g = gm();
    FacebookManager* screen = fbManager.get();
    AuthController* auth = autentication.get();
    Ref<Text> notice = screen ? screen->registerInvalidInput : Ref<Text>();
    std::string email = screen ? fieldText(screen->regiterEmail) : "";
    std::string password = screen && screen->registerPassword ? screen->registerPassword->text() : "";
    std::string nickname = screen ? fieldText(screen->registerNickname) : "";
    std::string document = screen ? fieldText(screen->registerDoc) : "";
    std::string mobile = screen ? fieldText(screen->registerTel) : "";
    FacebookManager::showNotice(notice, "");
    // Checked before anything is sent, so a bad field costs no request, and the dialog stays open
    // with the reason.
    if (auto problem = session::registrationProblem(email, password, nickname, document, mobile)) {
        FacebookManager::showNotice(notice, *problem);
        signingIn_ = false;
        co_return;
    }
    // Both are needed: creating the account without a way to store its record would leave the job
    // half done.
    if (!auth || !firebase) {
        signingIn_ = false;
        co_return;
    }
    Jugador player;
    player.email = email;
    player.playerName = nickname;
    player.cedula = document;
    player.celular = mobile;
    player.loggedType = 0;
    AuthOutcomePtr created = auth->CreateUserAsync(player, password);
    for (auto until = session::deadlineIn(session::kAnswerLimit); !created->done && !session::passed(until);)
        co_await seconds(session::kPollSeconds);
    if (!created->done || !created->result.ok) {
        FacebookManager::showNotice(notice, noticeFor(AuthStep::Register, *created));
        Log::info("Error registering new account with email");
        signingIn_ = false;
        co_return;
    }
    const services::AuthUser& user = created->result.user;
    // The id exists only now that the account has been made; `player` went into the first request
    // without it.
    player.playFabId = user.localId;
    g.LoggedType = StaticStrings::EM;
    g.email = user.email;
    PlayFabId = user.localId;
    g.nameMy = nickname;
    // Handed over before setInitNewAccountData and read back for createPlayer, so what is stored
    // is the held record as that call leaves it, not the local `player`.
    jugador(std::make_shared<Jugador>(player));
    setInitNewAccountData();
    Log::info("create Player");
    RequestOutcomePtr stored = firebase->createPlayer(*jugador());
    for (auto until = session::deadlineIn(session::kAnswerLimit); !stored->done && !session::passed(until);)
        co_await seconds(session::kPollSeconds);
    if (!stored->ok) {
        // The account exists; its record is made at its next sign-in (checkRecord).
        FacebookManager::showNotice(notice,
                                    "No se pudo guardar tu cuenta. Ingresa con tu correo para terminar.");
        Log::info("Error registering new account with email");
        signingIn_ = false;
        co_return;
    }
    Log::info("Bienvenido! " + nickname);
    if (screen) {
        if (screen->idRegisterDialog) screen->idRegisterDialog->setActive(false);
        if (screen->registerPassword) screen->registerPassword->setText("");
    }
    // Reached only with both the account and its record stored, so going online can count on the
    // record.
    goOnline(StaticStrings::EM, true, true);
    g.ResponseRequest = false;
}

// Signs in with a name made up once and kept on the device, then makes sure a record exists.
// Unlike the typed ways, it shows its notices on the sign-in canvas.
Routine PlayFabManager::LoginAnonymous() {
    signingIn_ = true;
    auto& g = gm();
    FacebookManager* screen = fbManager.get();
    AuthController* auth = autentication.get();
    Ref<Text> notice = loginNoticeOf(screen);
    FacebookManager::showNotice(notice, "");
    if (!auth) {
        failSignIn("Error logging in player with custom ID:");
        co_return;
    }
    Settings& settings = Settings::get();
    std::string name = settings.getString("GuestPlayerName");
    // Saved before the request, so a failed first try and its repeat use the same name.
    if (name.empty()) {
        std::mt19937 random{std::random_device{}()};
        name = session::newGuestName(random);
        settings.setString("GuestPlayerName", name);
        settings.save();
    }
    // Asked before the request, so it tells whether this sign-in began from a kept guest, whatever
    // the request leaves behind.
    bool kept = auth->hasKept(AuthController::kGuestSessionFile);
    if (screen) screen->showLoadingCanvas();
    AuthOutcomePtr outcome = auth->Anonymous_Click(name);
    for (auto until = session::deadlineIn(session::kAnswerLimit); !outcome->done && !session::passed(until);)
        co_await seconds(session::kPollSeconds);
    // Only a 4xx answer to a kept guest leads to a second try. A 503 or a timeout does not: the
    // service may be down for a moment, and a new guest would cost the player the old account and
    // its coins.
    if (kept && outcome->done && !outcome->result.ok && outcome->result.status >= 400 &&
        outcome->result.status < 500) {
        // The service refused the kept guest for good (it forgot the identity): a new guest account.
        Log::info("The kept guest was refused: " + outcome->result.error);
        outcome = auth->Anonymous_Click(name);
        for (auto until = session::deadlineIn(session::kAnswerLimit);
             !outcome->done && !session::passed(until);)
            co_await seconds(session::kPollSeconds);
    }
    // Judges whichever request came last, the first one or the repeat.
    if (!outcome->done || !outcome->result.ok) {
        FacebookManager::showNotice(notice, noticeFor(AuthStep::Guest, *outcome));
        failSignIn("Error logging in player with custom ID:");
        co_return;
    }
    PlayFabId = outcome->result.user.localId;
    g.nameMy = name;
    g.LoggedType = StaticStrings::AM;
    Log::info("Bienvenido! " + g.nameMy);
    // A routine returns no value, so checkRecord leaves its answer in recordReady_, which has to
    // be read right after the wait.
    co_await checkRecord();
    if (!recordReady_) {
        failSignIn("Error logging in player with custom ID:");
        co_return;
    }
    goOnline(StaticStrings::AM, true, false);
}

// Needs PlayFabId set by the caller. A record that reads well is enough; one the server reports
// absent is created; any other failure shows a notice and leaves recordReady_ false.
Routine PlayFabManager::checkRecord() {
    auto& g = gm();
    Ref<Text> notice = loginNoticeOf(fbManager.get());
    // Lowered first, so each early return below counts as a failure and a true value from an
    // earlier sign-in cannot pass for this one.
    recordReady_ = false;
    if (!firebase) co_return;
    g.ResponseRequest = false;
    RequestOutcomePtr read = firebase->getPlayer(PlayFabId);
    for (auto until = session::deadlineIn(session::kAnswerLimit); !read->done && !session::passed(until);)
        co_await seconds(session::kPollSeconds);
    if (read->ok) {
        recordReady_ = true;
        co_return;
    }
    if (!read->absent) {
        // Never a new record over one that could not be read: that would wipe the player's coins.
        FacebookManager::showNotice(notice, read->done ? "No se pudo leer tu cuenta. Inténtalo de nuevo."
                                                       : session::authNotice(AuthStep::Guest, 504, ""));
        co_return;
    }
    // Starts the record of a new player. After a Facebook sign-in jugador() already holds what the
    // profile gave, put there before this routine was called.
    setInitNewAccountData();
    RequestOutcomePtr created = firebase->createPlayer(*jugador());
    g.UnRegisteredPlayer = true;
    for (auto until = session::deadlineIn(session::kAnswerLimit); !created->done && !session::passed(until);)
        co_await seconds(session::kPollSeconds);
    g.ResponseRequest = false;
    if (!created->ok) {
        FacebookManager::showNotice(notice, "No se pudo crear tu cuenta. Inténtalo de nuevo.");
        co_return;
    }
    recordReady_ = true;
}

void PlayFabManager::LoginWithGoogle() {
    if (signingIn_) return;
    startRoutine(InternalLoginGoogle());
}

void PlayFabManager::LoginWithFacebook() {
    if (signingIn_) return;
    startRoutine(InternalLoginFacebook());
}

namespace {

// What a provider's failure tells the player, and logs.
std::string providerNotice(const ProviderOutcome& outcome) {
    // A sign-in page left open past the limit is told as cancelled, like one the player closed.
    // Any other failure goes to authNotice as status 400, whatever the provider said.
    if (!outcome.done || outcome.result.cancelled) return "Ingreso cancelado";
    return session::authNotice(AuthStep::Provider, 400, "");
}

}  // namespace

// Adopts a signed-in identity of a social account: the player id is the identity's user id (for Facebook
// the network's own id, which the server has verified).
void PlayFabManager::adoptSocialUser(const services::AuthUser& user, int kind) {
    auto& g = gm();
    PlayFabId = user.localId;
    // An identity without a display name leaves the known name in place, while the e-mail is
    // replaced in any case.
    if (!user.displayName.empty()) g.nameMy = user.displayName;
    g.email = user.email;
    g.LoggedType = kind;
    if (kind == StaticStrings::FB) g.facebookIDMy = user.localId;
}

// There are two ways to an identity, the kept session or the browser and its token. Both end in
// `signedIn`, and the rest of the routine is the same for both.
Routine PlayFabManager::InternalLoginGoogle() {
    signingIn_ = true;
    auto& g = gm();
    FacebookManager* screen = fbManager.get();
    AuthController* auth = autentication.get();
    Ref<Text> notice = loginNoticeOf(screen);
    FacebookManager::showNotice(notice, "");
    // The request for an automatic sign-in is used up here: it is copied and lowered at once, so
    // if this try fails, the next press goes through the browser.
    bool automatic = automaticSignIn;
    automaticSignIn = false;
    if (g.LoggedType == StaticStrings::GG) co_await seconds(0.25f);
    const std::string failed = "ERROR ::> Error logging in player with custom ID: ";
    if (!auth) {
        failSignIn(failed + g.facebookIDMy);
        co_return;
    }
    AuthOutcomePtr signedIn;
    if (automatic) {
        // A returning player: the kept identity, without the browser.
        if (!auth->hasKept(AuthController::kSessionFile)) {
            failSignIn(failed + g.facebookIDMy);
            co_return;
        }
        if (screen) screen->showLoadingCanvas();
        signedIn = auth->restoreKept(AuthController::kSessionFile);
    } else {
        if (screen) screen->showLoadingCanvas();
        ProviderOutcomePtr provider = auth->GoogleSignIn_Click();
        // Waits ten seconds longer than the provider's limit, so an answer given right at that
        // limit is still picked up.
        for (auto until = session::deadlineIn(AuthController::kProviderLimit + std::chrono::seconds(10));
             !provider->done && !session::passed(until);)
            co_await seconds(session::kPollSeconds);
        if (!provider->done || !provider->result.ok) {
            if (provider->done && !provider->result.cancelled)
                Log::info("Got Error: " + provider->result.error);
            else
                Log::info("Canceled");
            FacebookManager::showNotice(notice, providerNotice(*provider));
            failSignIn(failed + g.facebookIDMy);
            co_return;
        }
        Log::info("Google Sign-In successed");
        // The ID token carries the nonce of its own sign-in request, so the two go on together;
        // with another nonce the token would not match.
        signedIn = auth->signInWithGoogleToken(provider->result.idToken, provider->result.nonce);
    }
    for (auto until = session::deadlineIn(session::kAnswerLimit); !signedIn->done && !session::passed(until);)
        co_await seconds(session::kPollSeconds);
    if (!signedIn->done || !signedIn->result.ok) {
        if (signedIn->done)
            Log::info("SignInWithCredentialAsync encountered an error: " + signedIn->result.error);
        FacebookManager::showNotice(notice, noticeFor(AuthStep::Provider, *signedIn));
        failSignIn(failed + g.facebookIDMy);
        co_return;
    }
    const services::AuthUser& user = signedIn->result.user;
    Log::info("User signed in successfully: " + user.displayName + " (" + user.localId + ")");
    adoptSocialUser(user, StaticStrings::GG);
    g.avatarMyUrl = auth->CheckImageUrl(user.photoUrl);
    // Loading runs as a routine of its own on the AuthController, so a slow picture does not hold
    // up the sign-in.
    if (!g.avatarMyUrl.empty()) auth->startRoutine(auth->LoadImage(g.avatarMyUrl));
    Log::info("Finish Create User Gmail");
    Log::info("SignIn Google User");
    // Comes after adoptSocialUser because it reads the record under the PlayFabId set there.
    co_await checkRecord();
    if (!recordReady_) {
        failSignIn(failed + g.facebookIDMy);
        co_return;
    }
    // Neither the id nor the address goes into the settings: a returning player comes back through
    // the kept session file.
    goOnline(StaticStrings::GG, false, false);
}

Routine PlayFabManager::InternalLoginFacebook() {
    signingIn_ = true;
    auto& g = gm();
    FacebookManager* screen = fbManager.get();
    AuthController* auth = autentication.get();
    Ref<Text> notice = loginNoticeOf(screen);
    FacebookManager::showNotice(notice, "");
    // Read once and lowered, as in the Google sign-in.
    bool automatic = automaticSignIn;
    automaticSignIn = false;
    const std::string failed = "ERROR ::> Error logging in player with custom ID: ";
    if (!auth) {
        failSignIn(failed + g.facebookIDMy);
        co_return;
    }
    if (screen) screen->showLoadingCanvas();
    AuthOutcomePtr signedIn;
    // Stays null in an automatic sign-in, which asks for no profile; the steps below use that to
    // tell the two ways apart.
    ProfileOutcomePtr profile;
    if (automatic) {
        if (!auth->hasKept(AuthController::kSessionFile)) {
            if (screen) screen->LoggedIn = false;
            failSignIn(failed + g.facebookIDMy);
            co_return;
        }
        signedIn = auth->restoreKept(AuthController::kSessionFile);
    } else {
        ProviderOutcomePtr provider = auth->FacebookSignIn_Click();
        for (auto until = session::deadlineIn(AuthController::kProviderLimit + std::chrono::seconds(10));
             !provider->done && !session::passed(until);)
            co_await seconds(session::kPollSeconds);
        if (!provider->done || !provider->result.ok) {
            Log::info(provider->done && !provider->result.cancelled ? "Got Error: " + provider->result.error
                                                                    : std::string("User cancelled login"));
            FacebookManager::showNotice(notice, providerNotice(*provider));
            failSignIn(failed + g.facebookIDMy);
            co_return;
        }
        Log::info("FB Logged In.");
        auth->keepFacebookToken(provider->result.accessToken);
        // The profile request runs beside the identity request that follows; its answer is waited
        // for only after the identity has been accepted.
        profile = auth->callApiToGetName(provider->result.accessToken);
        // The network's user id is taken only once the identity service has checked the token, for a
        // returning player as for a new one.
        Log::info("Create User facebook");
        signedIn = auth->signInWithFacebookToken(provider->result.accessToken);
    }
    for (auto until = session::deadlineIn(session::kAnswerLimit); !signedIn->done && !session::passed(until);)
        co_await seconds(session::kPollSeconds);
    if (!signedIn->done || !signedIn->result.ok) {
        if (signedIn->done)
            Log::info("SignInWithCredentialAsync encountered an error: " + signedIn->result.error);
        FacebookManager::showNotice(notice, noticeFor(AuthStep::Provider, *signedIn));
        failSignIn(failed + g.facebookIDMy);
        co_return;
    }
    const services::AuthUser& user = signedIn->result.user;
    Log::info("User signed in successfully: " + user.displayName + " (" + user.localId + ")");
    adoptSocialUser(user, StaticStrings::FB);
    Log::info("Register User Finish");
    if (profile) {
        // A new record is made from the profile: wait for it (bounded), not a fixed second.
        for (auto until = session::deadlineIn(session::kAnswerLimit);
             !profile->done && !session::passed(until);)
            co_await seconds(session::kPollSeconds);
        // A profile that failed or came too late does not stop the sign-in: the name and address
        // adopted from the identity then stay.
        if (profile->ok) {
            // Runs after adoptSocialUser, so the profile's name wins over the identity's display
            // name, but an empty one does not erase it.
            if (!profile->record.playerName.empty()) g.nameMy = profile->record.playerName;
            if (!profile->record.email.empty()) g.email = profile->record.email;
        }
    }
    // A picture address that is already known is kept; the identity's photo only fills the gap.
    if (g.avatarMyUrl.empty()) g.avatarMyUrl = auth->CheckImageUrl(user.photoUrl);
    // The record a new player starts from; a stored record read by checkRecord takes its place.
    auto held = std::make_shared<Jugador>(profile && profile->ok ? profile->record : Jugador());
    // Set after the copy, so the record carries the verified id whatever the profile held.
    held->playFabId = PlayFabId;
    // Has to be in place before checkRecord, which stores jugador() if the server has no record
    // for this player.
    jugador(held);
    Log::info("SignIn Facebook User");
    co_await checkRecord();
    if (!recordReady_) {
        failSignIn(failed + g.facebookIDMy);
        co_return;
    }
    // Raised only once the record is there, so a failed check does not leave the screen marked as
    // logged in by this try.
    if (screen) screen->LoggedIn = true;
    goOnline(StaticStrings::FB, false, false);
}

}  // namespace verdalis
