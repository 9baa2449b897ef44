/*
 * Runs the main menu: its pages, the message dialog, the choice of a table, and the name and
 * registration forms. start() shares the scene's elements through gm() and hands the labels to the
 * signed-in session; later actions look the session up again. Actions that wait for an answer run
 * as routines that poll, and the handles playing_, naming_ and registering_ drop a second press
 * while the first is still at work. Both forms change the player's record the same way: read it,
 * edit a copy, write the copy, and report success only once the write is confirmed.
 */
#include "menus/init_menu_script.h"

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/scenes.h"
#include "engine/settings.h"
#include "match/deployment_config.h"
#include "match/game_manager.h"
#include "match/static_strings.h"
#include "menus/menu_rules.h"
#include "online/connection_lost_controller.h"
#include "online/facebook_manager.h"
#include "online/play_fab_manager.h"
#include "online/start_script_controller.h"
#include "online/waits.h"
#include "protocol/catalogue.h"
#include "records/rest_client_firebase.h"
#include "services/net/network_gate.h"

namespace verdalis {
namespace {

// Holds "invalido" while registration data is owed and "valido" once it is stored; a setting that
// was never written asks for nothing.
constexpr const char* kRegisterValid = "registerValid";
constexpr const char* kOfflineNotice = "Sin conexión: juega en este dispositivo";
constexpr const char* kRegistrationLog = "Error registering new account with email";

// Null stands for two cases, no session object and a session whose PlayFabId is still empty, so
// callers need one test for both.
PlayFabManager* signedInSession() {
    PlayFabManager* session = gm().playfabManager.get();
    return session && !session->PlayFabId.empty() ? session : nullptr;
}

}  // namespace

void InitMenuScript::start() {
    auto& g = gm();
    // Created: the registration data is asked for when the sign-in found none, or it is still missing.
    g.initMenuScript.reset(this);
    Settings& settings = Settings::get();
    bool askRegistration = false;
    // The flag lasts for one start(), the setting outlives it: a player who quits without filling
    // in the form finds "invalido" at the next start and is asked again.
    if (g.UnRegisteredPlayer) {
        askRegistration = true;
        settings.setString(kRegisterValid, "invalido");
        settings.save();
    } else if (settings.getString(kRegisterValid) == "invalido") {
        askRegistration = true;
    }
    g.UnRegisteredPlayer = false;
    // The form needs a record to write to, so it stays hidden without a signed-in session; the
    // setting keeps the request pending for a later start.
    if (completePlayer) completePlayer->setActive(askRegistration && signedInSession());

    // Started: the shared elements, the header, the refunds, the coin labels, the listener.
    g.dialog = dialog;
    g.Ball = Ball;
    g.Loading = Loading;
    // From here on an element missing from the scene leaves the shared reference as it was, while
    // dialog, Ball and Loading above are overwritten even when empty.
    if (matchPlayer) g.matchPlayerObject = matchPlayer;
    if (backButtonMatchPlayers) g.backButtonMatchPlayers = backButtonMatchPlayers;
    if (MatchPlayersCanvas) g.MatchPlayersCanvas = MatchPlayersCanvas;
    if (coinsText) g.coinsTextMenu = coinsText;
    if (coinsTextShop) g.coinsTextShop = coinsTextShop;
    if (coinsTab && StaticStrings::hideCoinsTabInShop) coinsTab->setActive(false);
    // Comes before the session test, so a player without a session gets the menu page too.
    showPage(menuCanvas.get());

    PlayFabManager* session = signedInSession();
    if (!session) {
        if (playerName) playerName->setText(g.nameMy);
        FacebookManager::showNotice(menuNotice, kOfflineNotice);
        return;
    }
    session->menuCanvas = screen;
    session->playerName = playerName;
    session->playerAvatar = playerAvatar;
    session->menuNotice = menuNotice;
    session->showMenu();
    session->refundCancelledStake();
    session->refreshCoinLabels();
    // A room id still in the settings is taken as a match that may not have ended, and the session
    // is asked to check it.
    std::string room = settings.getString("roomId");
    if (!room.empty()) {
        Log::info("si esta la room: " + room);
        session->checkUnfinishedGame(room);
    }
    if (RestClientFirebase* firebase = session->firebase.get()) {
        // The callback holds a Ref and tests it, so a call arriving after the session is gone does
        // nothing. It is set before listenPlayer() so that the first report already finds it.
        Ref<PlayFabManager> owner(session);
        firebase->refreshCoinLabels = [owner] {
            if (owner) owner->refreshCoinLabels();
        };
        firebase->listenPlayer(session->PlayFabId);
    }
}

void InitMenuScript::update() {
    auto& g = gm();
    // Runs on every update, so a label is set only when its text differs from the shared one.
    for (const Ref<Text>& label : infoMesas)
        if (Text* t = label.get(); t && t->text != g.infoMesas) t->setText(g.infoMesas);
    // A lost room connection is asked back, unless the connection-lost dialog is handling the loss (it asks
    // through the same paced call) or there is no network to ask through.
    PlayFabManager* session = signedInSession();
    ConnectionLostController* lost = g.connectionLost.get();
    if (session && !g.offlineMode && services::networkReachable() && !(lost && lost->SinConexion) &&
        !session->roomConnected())
        session->reconnectRoomService();
}

// ---- pages ----

void InitMenuScript::showPage(GameObject* page) {
    // Pages are compared by pointer: the match is shown and the others hidden, and a null page
    // hides all three.
    for (GameObject* p : {menuCanvas.get(), tablesCanvas.get(), tournamentsCanvas.get()})
        if (p) p->setActive(p == page);
}

void InitMenuScript::showSelectTableScene(bool challenge) {
    // Opening the tables without a challenge drops a leftover invitation; otherwise the next table
    // press would challenge that friend instead of searching for a random game.
    if (!challenge) gm().inviteFriendActivated = false;
    showPage(tablesCanvas.get());
}

void InitMenuScript::showSelectTournamentScene(bool challenge) {
    if (!challenge) gm().inviteFriendActivated = false;
    showPage(tournamentsCanvas.get());
}

void InitMenuScript::backToMenuFromTableSelect() { showPage(menuCanvas.get()); }

void InitMenuScript::switchUser() {
    // Uses the raw session pointer, not signedInSession(), so a session that has no player id yet
    // is signed out as well.
    if (PlayFabManager* session = gm().playfabManager.get()) {
        session->signOut();
    } else if (Scenes* scenes = Scenes::current()) {
        scenes->loadScene("LoginSplash");
    }
}

void InitMenuScript::llamarSoporte() {
    // A desktop has no dialler: the number is shown for the player to call.
    const std::string& number = deploymentConfig().supportTelephone;
    showMessage(number.empty() ? "El soporte no está disponible por ahora" : "Llámanos al " + number);
}

void InitMenuScript::terminos() {
    const std::string& page = deploymentConfig().termsPageAddress;
    if (!openWebPage(page)) Log::warning("The terms page could not be opened: " + page);
}

// ---- the message dialog ----

void InitMenuScript::showMessage(const std::string& text) {
    if (dialog) dialog->setActive(true);
    if (Ball) Ball->setActive(false);
    if (Loading) Loading->setActive(false);
    if (dialogOk) dialogOk->setActive(true);
    FacebookManager::showNotice(dialogText, text);
}

// Shares its elements with showMessage() but hides the OK button, so the player has no button here
// to dismiss it: a routine that calls this must end the wait with showMessage() or closeDialog().
void InitMenuScript::showBusy(const std::string& text) {
    if (dialog) dialog->setActive(true);
    if (Ball) Ball->setActive(true);
    if (Loading) Loading->setActive(true);
    if (dialogOk) dialogOk->setActive(false);
    if (dialogText) dialogText->setText(text);
}

void InitMenuScript::closeDialog() {
    if (dialog) dialog->setActive(false);
}

// ---- choosing a table ----

void InitMenuScript::playAt(int tableNumber, std::int64_t fee, bool refreshBalance, bool mayChallenge) {
    // The routine suspends during the balance query and later writes the shared table choice, so
    // two of them must not overlap.
    if (playing_.running()) return;
    playing_ = startRoutine(playRoutine(tableNumber, fee, refreshBalance, mayChallenge));
}

Routine InitMenuScript::playRoutine(int tableNumber, std::int64_t fee, bool refreshBalance,
                                    bool mayChallenge) {
    auto& g = gm();
    PlayFabManager* session = signedInSession();
    if (!session) {
        showMessage(kOfflineNotice);
        co_return;
    }
    // Only the price list's stake of a table is ever played for: the server takes no other.
    if (catalogue::stakeOfTable(tableNumber) != fee) {
        Log::info("ERROR ::> table " + std::to_string(tableNumber) + " has no stake " + std::to_string(fee));
        co_return;
    }
    // Without a refresh the check below relies on the coin count already held in gm().
    if (refreshBalance) {
        showBusy("Consultando tu saldo");
        RoutineHandle balance = session->startRoutine(session->ConsultarSaldo());
        // The balance query bounds its own reads; this bound only keeps a lost session from holding the
        // menu for ever.
        auto deadline = session::deadlineIn(3 * session::kAnswerLimit);
        // Waits until the routine has ended and terminoConsultaDatos is cleared, or the deadline
        // passes; after a timeout the check goes on with whatever coinsCount holds.
        while ((balance.running() || session->terminoConsultaDatos) && !session::passed(deadline))
            co_await seconds(session::kPollSeconds);
    }
    Log::info("Apuesta: " + std::to_string(fee) + "  Coins: " + std::to_string(g.coinsCount));
    // A balance equal to the stake is enough: with a fee of 100, 100 coins pass and 99 are
    // refused.
    if (g.coinsCount < fee) {
        showMessage(StaticStrings::noCoins);
        co_return;
    }
    closeDialog();
    session->showMenuNotice("");
    // Set only after the stake and balance checks, so a refused choice leaves the previous table
    // and payout in place. The fee equals the listed stake by now, which is what gets narrowed to
    // int.
    g.tableNumber = tableNumber;
    g.payoutCoins = int(fee);
    if (mayChallenge && g.inviteFriendActivated) {
        Log::info("inviteFriendActivated");
        backToMenuFromTableSelect();
        // The challenge text is the fee, a semicolon and the table number: a fee of 500 at table 3
        // gives "500;3".
        std::string message = std::to_string(fee) + ";" + std::to_string(tableNumber);
        // One challenge per choice of friend: the next table press searches again.
        g.inviteFriendActivated = false;
        if (challengeFriend) {
            challengeFriend(g.challengedFriendID, message);
        } else {
            Log::warning("No challenge can be sent from this menu: " + message);
        }
        co_return;
    }
    Log::info("inviteFriend no Activated");
    if (FacebookManager* search = g.facebookManager.get()) search->startRandomGame();
}

void InitMenuScript::startQuickGame() {
    // Number and stake are taken from the same Table, picked from the last table number. The final
    // false means a pending friend invitation is ignored.
    catalogue::Table table = menu::quickGameTable(gm().tableNumber);
    playAt(table.number, table.stake, true, false);
}

// The fee comes from the caller, so a value that differs from the table's listed stake ends in
// playRoutine() with a log line and no message.
void InitMenuScript::startQuickGameTableNumer(int tableNumer, std::int64_t fee) {
    playAt(tableNumer, fee, true, false);
}

void SelectedTabluButtonClicked::pressed() {
    // Of the callers here, this is the one that lets a pending invitation turn the press into a
    // challenge.
    if (menu) menu->playAt(tableNumber, fee, true, true);
}

void SelectedTournamentButtonClicked::pressed() {
    // Skips the balance query and never challenges a friend; the stake and coin checks still
    // apply.
    if (menu) menu->playAt(tableNumber, fee, false, false);
}

// ---- the name ----

void InitMenuScript::showChangeDialog() {
    if (inputNewName) inputNewName->setText(gm().nameMy);
    // Hides the complaint left by an earlier attempt before the dialog opens again.
    if (tooShortText) tooShortText->gameObject().setActive(false);
    if (changeDialog) changeDialog->setActive(true);
}

void InitMenuScript::hideChangeDialog() {
    if (changeDialog) changeDialog->setActive(false);
}

// Leaves the change dialog open, so the player can correct the name and try again.
void InitMenuScript::showNameProblem(const std::string& text) {
    FacebookManager::showNotice(tooShortText, text);
    Log::info("Nickname not changed: " + text);
}

void InitMenuScript::changeUserName() {
    if (naming_.running()) return;
    naming_ = startRoutine(changeName());
}

Routine InitMenuScript::changeName() {
    auto& g = gm();
    Log::info("Change Nickname");
    const std::string name = inputNewName ? inputNewName->text() : "";
    // The name is checked locally first, so a refused one costs no request.
    if (auto problem = menu::nameProblem(name, StaticStrings::addCoinsHackString())) {
        showNameProblem(*problem);
        co_return;
    }
    PlayFabManager* session = signedInSession();
    RestClientFirebase* firebase = session ? session->firebase.get() : nullptr;
    if (!firebase) {
        showNameProblem(kOfflineNotice);
        co_return;
    }
    RequestOutcomePtr read = firebase->getPlayer(session->PlayFabId);
    // Polls until the answer or the deadline. Both ok and a non-null jugador() are then required,
    // because the record is dereferenced below.
    for (auto until = session::deadlineIn(session::kAnswerLimit); !read->done && !session::passed(until);)
        co_await seconds(session::kPollSeconds);
    if (!read->ok || !session->jugador()) {
        showNameProblem(menu::kNameNotSaved);
        co_return;
    }
    // Copied before the write, because the activity text needs the old name and jugador() may
    // carry the new one afterwards.
    const std::string old = session->jugador()->playerName;
    // The edit goes into a copy, so a failed write does not leave the new name in the session's
    // record through this code.
    auto record = std::make_shared<Jugador>(*session->jugador());
    record->playerName = name;
    auto written = std::make_shared<RequestOutcome>();
    // The outcome is shared with the writing routine. The wait below has no deadline of its own
    // and relies on done being set on failure too; until then naming_ keeps further presses out.
    session->startRoutine(session->ActualizarPlayer(record, written));
    while (!written->done) co_await seconds(session::kPollSeconds);
    if (!written->ok) {
        showNameProblem(menu::kNameNotSaved);
        co_return;
    }
    session->registrarActividad("El usuario " + old + " Cambio de Nombre a " + name, session->PlayFabId);
    g.nameMy = name;
    if (playerName) playerName->setText(name);
    hideChangeDialog();
}

// ---- the registration data ----

void InitMenuScript::registerDataNew() {
    if (registering_.running()) return;
    registering_ = startRoutine(registerData());
}

Routine InitMenuScript::registerData() {
    if (registerInvalidInput) registerInvalidInput->gameObject().setActive(false);
    // A missing checkbox counts as terms not accepted, just as missing input fields below read as
    // empty and are refused.
    if (!registerTerminos || !registerTerminos->isOn()) {
        FacebookManager::showNotice(registerInvalidInput, menu::kAcceptTerms);
        Log::info(kRegistrationLog);
        co_return;
    }
    const std::string document = registercedula ? registercedula->text() : "";
    const std::string mobile = registercelular ? registercelular->text() : "";
    const std::string password = registerpassword ? registerpassword->text() : "";
    if (document.empty() || mobile.empty() || password.empty()) {
        FacebookManager::showNotice(registerInvalidInput, menu::kFillEveryField);
        Log::info(std::string(kRegistrationLog) + ": a field is empty");
        co_return;
    }
    PlayFabManager* session = signedInSession();
    RestClientFirebase* firebase = session ? session->firebase.get() : nullptr;
    // Turns true only through a confirmed write, so a missing session, a failed read and a failed
    // write all leave by the same failure exit.
    bool stored = false;
    if (firebase) {
        RequestOutcomePtr read = firebase->getPlayer(session->PlayFabId);
        for (auto until = session::deadlineIn(session::kAnswerLimit); !read->done && !session::passed(until);)
            co_await seconds(session::kPollSeconds);
        if (read->ok && session->jugador()) {
            // The password is asked for as a confirmation only: a player record never holds one.
            auto record = std::make_shared<Jugador>(*session->jugador());
            record->cedula = document;
            record->celular = mobile;
            // Assigned even though the form's password is not copied, so that a value already in
            // the copied record is blanked too.
            record->password = "";
            auto written = std::make_shared<RequestOutcome>();
            session->startRoutine(session->ActualizarPlayer(record, written));
            while (!written->done) co_await seconds(session::kPollSeconds);
            stored = written->ok;
        }
    }
    if (!stored) {
        FacebookManager::showNotice(registerInvalidInput, menu::kRegistrationFailed);
        Log::info(kRegistrationLog);
        co_return;
    }
    // Clears the typed password from the field, which is hidden with its form but still exists.
    if (registerpassword) registerpassword->setText("");
    if (completePlayer) completePlayer->setActive(false);
    Settings& settings = Settings::get();
    // Written only after the record is stored, since this value stops start() from asking again.
    settings.setString(kRegisterValid, "valido");
    settings.save();
    Log::info("Registration data stored");
}

// ---- the stored settings ----

void ClearPlayerPrefs::clear() {
    Settings& settings = Settings::get();
    // Also removes "registerValid" and "roomId", so the next menu start neither recalls a pending
    // registration from the settings nor checks for an unfinished game.
    settings.deleteAll();
    settings.save();
    Log::info("Stored settings cleared");
}

}  // namespace verdalis
