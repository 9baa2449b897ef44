#include "scenes/scene_catalog.h"

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/scenes.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_factory.h"
#include "match/game_manager.h"
#include "online/auth_controller.h"
#include "online/facebook_manager.h"
#include "online/play_fab_manager.h"
#include "online/start_script_controller.h"
#include "records/rest_client_firebase.h"
#include "scenes/connection_lost_dialog.h"
#include "scenes/game_scene.h"
#include "scenes/login_splash_layout.h"
#include "scenes/start_screens.h"
#include "scenes/winner_scene.h"

namespace verdalis {
namespace {}  // namespace

void buildLoginSplashScene() {
    LoginSplashLayout layout = buildLoginSplashLayout();
    // The sign-in canvas's own notice line, for failures outside the dialogs.
    Text* loginNotice = nullptr;
    if (layout.loginCanvas) {
        loginNotice = &ui::text(*layout.loginCanvas, "loginNotice", {{0, 300}, {1000, 40}}, "", 22,
                                Color::hex(0xffb4a8));
        loginNotice->gameObject().setActive(false);
    }
    // The objects that survive scene loads are made once; switchUser destroys them before it comes back.
    if (!gm().playfabManager) {
        GameObject& rest = GameObject::create("RestFirebase");
        rest.addComponent<RestClientFirebase>();
        rest.addComponent<AuthController>();
        GameObject::create("PlayFabManager").addComponent<PlayFabManager>();
        GameObject::create("FacebookManager").addComponent<FacebookManager>();
    }
    if (!gm().connectionLost) buildConnectionLostDialog();
    PlayFabManager* session = gm().playfabManager.get();
    FacebookManager* screen = gm().facebookManager.get();
    if (session) session->splashCanvas = layout.splashCanvas;
    if (screen) {
        screen->splashCanvas = layout.splashCanvas;
        screen->loginCanvas = layout.loginCanvas;
        screen->idLoginDialog = layout.idLoginDialog;
        screen->idRegisterDialog = layout.idRegisterDialog;
        screen->forgetPasswordDialog = layout.forgetPasswordDialog;
        screen->loginEmail = layout.loginEmail;
        screen->loginPassword = layout.loginPassword;
        screen->regiterEmail = layout.regiterEmail;
        screen->registerPassword = layout.registerPassword;
        screen->registerNickname = layout.registerNickname;
        screen->registerDoc = layout.registerDoc;
        screen->registerTel = layout.registerTel;
        screen->resetPasswordEmail = layout.resetPasswordEmail;
        screen->loginInvalidEmailorPassword = layout.loginInvalidEmailorPassword;
        screen->registerInvalidInput = layout.registerInvalidInput;
        screen->resetPasswordInformationText = layout.resetPasswordInformationText;
        screen->loadinScroll = layout.loadinScroll;
        screen->scrolltext = layout.scrolltext;
        screen->FbLoginButton = layout.FbLoginButton;
        screen->loginNotice.reset(loginNotice);
    }
    StartScriptController& first = GameObject::create("StartScript").addComponent<StartScriptController>();
    first.splashCanvas = layout.splashCanvas;
    first.loginCanvas = layout.loginCanvas;
    OperationTable operations = signInOperations();
    operations[kOfflinePlayOperation] = [] { openOfflineMatch(); };
    bindOperations(layout.buttons, operations);
}

void registerGameScenes(Scenes& scenes) {
    scenes.registerScene("LoginSplash", [] { buildLoginSplashScene(); });
    scenes.registerScene("Menu", [] { buildMenuScene(); });
    scenes.registerScene("GameScene", [] { buildGameScene(); });
    scenes.registerScene("WinnerScene", [] { buildWinnerScene(); });
}

}  // namespace verdalis
