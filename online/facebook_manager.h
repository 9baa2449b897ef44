#pragma once
// `FacebookManager`: the sign-in screen of "LoginSplash" — its canvases, dialogs, form fields, notices and
// loading bar — and the button operations that switch between them. It lives on the object
// "FacebookManager" and survives scene loads like the session manager, until the player signs out.
//
// The screen's objects are built by the scene (scenes/login_splash_layout) and handed over in setScreen;
// the buttons are bound here by the names of the operations they carry (Button::operation), so a person and
// the driver press the same thing.

#include "engine/component.h"
#include "engine/object.h"

#include <functional>
#include <map>
#include <string>

namespace verdalis {

class Button;
class GameObject;
class InputField;
class LoadingBar;
class Text;
class PlayFabManager;
class FacebookFriendsMenu;

class FacebookManager : public Component {
public:
    Ref<PlayFabManager> playFabManager;
    Ref<FacebookFriendsMenu> facebookFriendsMenu;
    bool LoggedIn = false;  // the Facebook sign-in is active

    Ref<GameObject> splashCanvas, loginCanvas;
    Ref<GameObject> idLoginDialog, idRegisterDialog, forgetPasswordDialog;
    Ref<InputField> loginEmail, loginPassword;
    Ref<InputField> regiterEmail, registerPassword, registerNickname, registerDoc, registerTel;
    Ref<InputField> resetPasswordEmail;
    Ref<Text> loginInvalidEmailorPassword, registerInvalidInput, resetPasswordInformationText;
    // The sign-in canvas's own notice, for failures outside the dialogs (guest, automatic sign-in, the
    // social sign-ins).
    Ref<Text> loginNotice;
    Ref<LoadingBar> loadinScroll;
    Ref<Text> scrolltext;
    Ref<GameObject> FbLoginButton;

    void awake() override;
    void start() override;

    // The screen's button operations.
    void GuestLogin();
    void IDLoginButtonPressed();
    void IDLogin() {}
    void CloseLoginDialog();
    void showRegisterDialog();
    void CloseRegisterDialog();
    void showForgetPasswordDialog();
    void CloseForgetPasswordDialog();
    void showLoadingCanvas();
    void showMenuCancas();
    void destroy();

    // Looks for an opponent at GameManager::tableNumber: shows the match-making screen, reset, with its way
    // back, and asks the room service for a random room of that table (the table buttons call it once the
    // stake is covered).
    void startRandomGame();

    // Shows `text` in a notice (activating its object), or hides the notice when `text` is empty.
    static void showNotice(const Ref<Text>& notice, const std::string& text);
    // The loading bar and its text.
    void setLoading(float size, const std::string& text);
    float loadingSize() const;
};

// The operations of the sign-in screen, by the names its buttons carry, each calling the controller that
// owns it (FacebookManager, PlayFabManager, AuthController, StartScriptController); `extra` adds the
// scene's own ("playOffline"). Buttons whose operation has no entry are logged, so a layout and its
// bindings cannot drift apart silently.
using OperationTable = std::map<std::string, std::function<void()>>;
OperationTable signInOperations();
void bindOperations(const std::map<std::string, Ref<Button>>& buttons, const OperationTable& operations);

}  // namespace verdalis
