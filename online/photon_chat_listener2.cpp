/*
 * Keeps one dialog in step with what the opponent's device asks during a match. The three openings
 * set their text and go through show, which picks the buttons and brings the panel in. The type
 * stored at opening decides later whether ok or hideDialog sends an answer to the session manager.
 * awake must run before current() can find the dialog.
 */
#include "online/photon_chat_listener2.h"

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/ui/button.h"
#include "engine/ui/panel_motion.h"
#include "engine/ui/text.h"
#include "match/game_manager.h"
#include "online/play_fab_manager.h"

namespace verdalis {
namespace {

Ref<PhotonChatListener2>& instance() {
    static Ref<PhotonChatListener2> current;
    return current;
}

// The same way in and out as the menu's challenge dialog.
constexpr const char* kShowClip = "InvitationDialogShow";
constexpr const char* kHideClip = "InvitationDialogHide";

void showButton(const Ref<Button>& button, bool shown) {
    if (button) button->gameObject().setActive(shown);
}

}  // namespace

PhotonChatListener2* PhotonChatListener2::current() { return instance().get(); }

void PhotonChatListener2::awake() {
    instance().reset(this);
    hide();
}

bool PhotonChatListener2::shown() const { return ui::panelShown(panel.get(), animator.get(), kHideClip); }

void PhotonChatListener2::show(const std::string& content, bool withOk, bool withReject, bool withAccept) {
    // A timer left by a notice would close the dialog opening now: a proposal that arrives 1 s
    // after a notice would vanish 2 s later.
    cancelInvoke("hide");
    showButton(okButton, withOk);
    showButton(rejectButton, withReject);
    showButton(acceptButton, withAccept);
    if (text) text->setText(content);
    ui::showPanel(panel.get(), animator.get(), kShowClip);
    Log::info("Notice PhotonChatListener2: " + content);
}

void PhotonChatListener2::hide() {
    cancelInvoke("hide");
    ui::hidePanel(panel.get(), animator.get(), kHideClip);
}

void PhotonChatListener2::showInvitationDialog(const std::string& /*name*/, const std::string& id,
                                               const std::string& room) {
    senderID = id;
    roomName = room;
    type = "invited";
    show(GameManager::Instance().nameOpponent + " want to add you to Friends", false, true, true);
}

void PhotonChatListener2::showCancelarDialog(const std::string& /*name*/, const std::string& id,
                                             const std::string& room) {
    senderID = id;
    roomName = room;
    // ok and hideDialog test for this exact word before they send an answer.
    type = "cancel";
    show(GameManager::Instance().nameOpponent + " te sugiere que cancelen la partida", true, true, false);
}

void PhotonChatListener2::showResquestDialog(const std::string& mensaje) {
    show(GameManager::Instance().nameOpponent + mensaje, false, false, false);
    // Set after show, which cancels the timer of that name; the other way round the notice would
    // lose its own timer and stay.
    invoke("hide", kNoticeSeconds, [this] { hide(); });
}

void PhotonChatListener2::accept() { hide(); }

void PhotonChatListener2::ok() {
    PlayFabManager* session = GameManager::Instance().playfabManager.get();
    if (session && type == "cancel") session->answerCancel(true);
    // Cleared once the answer is out, so a second press while the panel moves away sends nothing
    // more.
    type.clear();
    hide();
}

void PhotonChatListener2::hideDialog(const std::string& /*answer*/) {
    // Only a cancel proposal has an answer to send; a friend request refused just closes.
    PlayFabManager* session = GameManager::Instance().playfabManager.get();
    if (session && type == "cancel") session->answerCancel(false);
    type.clear();
    hide();
}

}  // namespace verdalis
