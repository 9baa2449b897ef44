/*
 * Switches between the sign-in dialogs, starts a guest sign-in or a random match, and connects
 * buttons to operations by name. signInOperations builds a table from operation names to calls,
 * and bindOperations attaches to each button the call that its own operation text names. Those
 * calls find this component through the game manager, where awake registers it. The dialog methods
 * show one panel and hide another, and the closing ones also empty fields and notices.
 */
#include "online/facebook_manager.h"

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/ui/button.h"
#include "engine/ui/input_field.h"
#include "engine/ui/loading_bar.h"
#include "engine/ui/text.h"
#include "match/game_manager.h"
#include "online/auth_controller.h"
#include "online/play_fab_manager.h"
#include "online/set_my_data.h"
#include "online/start_script_controller.h"

namespace verdalis {
namespace {

// An unset reference is skipped, so the dialog methods also work in a scene that lacks some of the
// panels.
void show(const Ref<GameObject>& object, bool active) {
    if (object) object->setActive(active);
}

void clear(const Ref<InputField>& field) {
    if (field) field->setText("");
}

}  // namespace

void FacebookManager::awake() {
    Log::info("FBManager awake");
    gm().facebookManager.reset(this);
    if (gameObject().transform().parent() == nullptr) GameObject::dontDestroyOnLoad(gameObject());
}

void FacebookManager::start() {
    Log::info("FBManager start");
    // The screen stays on while the game runs: a match has long stretches without a touch.
    if (Engine* engine = Engine::current()) engine->screenNeverSleeps = true;
    if (!playFabManager) playFabManager = gm().playfabManager;
    if (!FbLoginButton) FbLoginButton.reset(GameObject::findAny("FbLoginButton"));
    // Taken from the game manager, where FacebookFriendsMenu::awake puts it, so that menu has to
    // be awake before this runs.
    facebookFriendsMenu = gm().facebookFriendsMenu;
}

// An empty text hides the notice and writes no log line; the closing methods use this to clear old
// messages.
void FacebookManager::showNotice(const Ref<Text>& notice, const std::string& text) {
    if (!notice) return;
    notice->setText(text);
    notice->gameObject().setActive(!text.empty());
    // Every notice is also a log line, so what the player was told can be read back.
    if (!text.empty()) Log::info("Notice " + notice->gameObject().name() + ": " + text);
}

void FacebookManager::GuestLogin() {
    if (LoggedIn) return;
    // playFabManager may be filled as late as start, so a press before that falls back on the game
    // manager's reference.
    if (auto* manager = playFabManager ? playFabManager.get() : gm().playfabManager.get()) manager->Login();
}

void FacebookManager::IDLoginButtonPressed() {
    show(loginCanvas, false);
    show(idLoginDialog, true);
}

void FacebookManager::CloseLoginDialog() {
    showNotice(loginInvalidEmailorPassword, "");
    clear(loginEmail);
    clear(loginPassword);
    show(loginCanvas, true);
    show(idLoginDialog, false);
}

void FacebookManager::showRegisterDialog() {
    show(idLoginDialog, false);
    show(idRegisterDialog, true);
}

void FacebookManager::CloseRegisterDialog() {
    for (const auto* field :
         {&regiterEmail, &registerPassword, &registerNickname, &registerDoc, &registerTel})
        clear(*field);
    showNotice(registerInvalidInput, "");
    show(idRegisterDialog, false);
    // The sign-in canvas comes back, so the player is never left on an empty screen.
    show(loginCanvas, true);
}

void FacebookManager::showForgetPasswordDialog() {
    show(forgetPasswordDialog, true);
    show(idLoginDialog, false);
}

void FacebookManager::CloseForgetPasswordDialog() {
    clear(resetPasswordEmail);
    showNotice(resetPasswordInformationText, "");
    show(forgetPasswordDialog, false);
    show(loginCanvas, true);
}

// Hides the four sign-in panels without emptying them, so typed text and notices survive.
// showMenuCancas brings back the sign-in canvas alone.
void FacebookManager::showLoadingCanvas() {
    show(loginCanvas, false);
    show(idLoginDialog, false);
    show(idRegisterDialog, false);
    show(forgetPasswordDialog, false);
    show(splashCanvas, true);
}

void FacebookManager::showMenuCancas() {
    show(loginCanvas, true);
    show(splashCanvas, false);
}

void FacebookManager::destroy() {
    if (alive()) GameObject::destroy(&gameObject());
}

// Clears what the last match left, resets the search screen and joins last, so that none of these
// resets can wipe what the new room brings in.
void FacebookManager::startRandomGame() {
    auto& g = gm();
    PlayFabManager* session = playFabManager ? playFabManager.get() : g.playfabManager.get();
    // A new search starts from nothing left of an earlier one.
    g.receivedInitPositions = false;
    g.initPositions.clear();
    g.opponentDisconnected = false;
    g.roomOwner = false;
    if (session) {
        // The owner flag exists in the session as well as in the game manager, so both copies are
        // cleared.
        session->roomOwner = session->imReady = session->opponentReady = false;
        session->playFabIdOponente.clear();
    }
    SetMyData* header = g.matchPlayerObject ? g.matchPlayerObject->getComponent<SetMyData>() : nullptr;
    if (header) {
        header->MatchPlayer();
        header->setBackButton(true);
    }
    Log::info("Bien JoinRoomAndStartGame..");
    if (session) session->JoinRoomAndStartGame();
}

void FacebookManager::setLoading(float size, const std::string& text) {
    if (loadinScroll) loadinScroll->progress = size;
    if (scrolltext) scrolltext->setText(text);
}

float FacebookManager::loadingSize() const { return loadinScroll ? loadinScroll->progress : 0.0f; }

OperationTable signInOperations() {
    // Turns a method pointer into a call that looks the component up at each press, not when the
    // table is built. The table can therefore be made before the managers exist, and a press
    // without one does nothing.
    auto screen = [](void (FacebookManager::*op)()) {
        return [op] {
            if (auto* fb = gm().facebookManager.get()) (fb->*op)();
        };
    };
    auto session = [](void (PlayFabManager::*op)()) {
        return [op] {
            if (auto* manager = gm().playfabManager.get()) (manager->*op)();
        };
    };
    return {
        {"GuestLogin", screen(&FacebookManager::GuestLogin)},
        {"IDLoginButtonPressed", screen(&FacebookManager::IDLoginButtonPressed)},
        {"CloseLoginDialog", screen(&FacebookManager::CloseLoginDialog)},
        {"showRegisterDialog", screen(&FacebookManager::showRegisterDialog)},
        {"CloseRegisterDialog", screen(&FacebookManager::CloseRegisterDialog)},
        {"showForgetPasswordDialog", screen(&FacebookManager::showForgetPasswordDialog)},
        {"CloseForgetPasswordDialog", screen(&FacebookManager::CloseForgetPasswordDialog)},
        {"LoginWithEmailAccount", session(&PlayFabManager::LoginWithEmailAccount)},
        {"RegisterNewAccountWithID", session(&PlayFabManager::RegisterNewAccountWithID)},
        {"LoginWithFacebook", session(&PlayFabManager::LoginWithFacebook)},
        {"LoginWithGoogle", session(&PlayFabManager::LoginWithGoogle)},
        {"switchUser", session(&PlayFabManager::signOut)},
        {"resetPassword",
         [] {
             if (auto* auth = gm().authController.get()) auth->resetPassword();
         }},
        {"terminos", [] { StartScriptController::terminos(); }},
    };
}

// Listeners are added without removing earlier ones, so binding the same button twice makes one
// press run its operation twice. The map's key does not choose the call: a button whose operation
// is "GuestLogin" gets that call under whatever key it is stored.
void bindOperations(const std::map<std::string, Ref<Button>>& buttons, const OperationTable& operations) {
    for (const auto& [name, button] : buttons) {
        if (!button) continue;
        auto it = operations.find(button->operation);
        // An unknown operation is logged and skipped, so one wrong button does not keep the others
        // from being bound.
        if (it == operations.end()) {
            Log::error("The button \"" + button->gameObject().name() + "\" carries the operation \"" +
                       button->operation + "\", which nothing answers");
            continue;
        }
        button->onClick.addListener(it->second);
    }
}

}  // namespace verdalis
