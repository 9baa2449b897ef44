/*
 * Runs the invitation dialog between two players, who answer each other by private chat messages.
 * showInvitation and showAccepted store the other player's id, the room, the stake and the table,
 * and set type to the question being asked; hideDialog later reads these fields to act on the
 * answer. Agreeing to an invitation opens the room, while confirming an accepted one sends the
 * start reply and joins it.
 */
#include "online/photon_chat_listener.h"

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/ui/button.h"
#include "engine/ui/panel_motion.h"
#include "engine/ui/text.h"
#include "match/game_manager.h"
#include "online/play_fab_manager.h"
#include "online/session_rules.h"

namespace verdalis {
namespace {

Ref<PhotonChatListener>& instance() {
    static Ref<PhotonChatListener> current;
    return current;
}

void showButton(const Ref<Button>& button, bool shown) {
    if (button) button->gameObject().setActive(shown);
}

constexpr const char* kShowClip = "InvitationDialogShow";
constexpr const char* kHideClip = "InvitationDialogHide";

}  // namespace

PhotonChatListener* PhotonChatListener::current() { return instance().get(); }

void PhotonChatListener::awake() {
    instance().reset(this);
    gm().invitationDialog.reset(&gameObject());
    hide();
}

void PhotonChatListener::onDestroy() {
    // A newer listener may have taken the slot in awake already; an older one being destroyed must
    // leave it alone.
    if (instance().get() == this) instance().reset();
}

bool PhotonChatListener::shown() const { return ui::panelShown(panel.get(), animator.get(), kHideClip); }

// Sets all three buttons on every call, so none stays from the previous message. offeredStake must
// be assigned before the call, because the coin label is made from it here.
void PhotonChatListener::show(const std::string& content, bool withOk, bool withReject, bool withAccept) {
    showButton(okButton, withOk);
    showButton(rejectButton, withReject);
    showButton(acceptButton, withAccept);
    if (text) text->setText(content);
    if (payoutCoinsText) payoutCoinsText->setText(session::coinLabel(offeredStake));
    ui::showPanel(panel.get(), animator.get(), kShowClip);
    Log::info("Notice PhotonChatListener: " + content);
}

void PhotonChatListener::hide() { ui::hidePanel(panel.get(), animator.get(), kHideClip); }

void PhotonChatListener::showInvitation(const invitation::Message& message, const std::string& id) {
    senderID = id;
    roomName = message.room;
    type = "invited";
    offeredStake = message.stake;
    offeredTable = message.table;
    show(message.name + " te invitó a Jugar", false, true, true);
}

void PhotonChatListener::showAccepted(const std::string& name, const std::string& id, const std::string& room,
                                      std::int64_t stake, int table) {
    senderID = id;
    roomName = room;
    type = "accepted";
    offeredStake = stake;
    offeredTable = table;
    show(name + " " + "aceptó su invitación", false, true, true);
}

void PhotonChatListener::showRefused(const std::string& name) {
    // An empty type makes hideDialog close without a reply, as there is nothing left to answer.
    type.clear();
    show(name + " no puedo jugar ahora", true, false, false);
}

void PhotonChatListener::ok() { hide(); }

void PhotonChatListener::showMessageDialog(const std::string& text) {
    auto& g = gm();
    GameObject* dialog = g.dialog.get();
    // The menu's message dialog: its text and its button in its panel; a busy dialog's indicators go.
    Transform* line = dialog ? dialog->transform().find("Panel/dialogText") : nullptr;
    Text* label = line ? line->gameObject().getComponent<Text>() : nullptr;
    if (label) label->setText(text);
    if (Transform* ok = dialog ? dialog->transform().find("Panel/DialogOkButton") : nullptr)
        ok->gameObject().setActive(true);
    if (g.Ball) g.Ball->setActive(false);
    if (g.Loading) g.Loading->setActive(false);
    // Activated last, once the text and the button are in place.
    if (dialog) dialog->setActive(true);
    Log::info("Notice dialog: " + text);
}

void PhotonChatListener::reply(invitation::Kind kind) {
    PlayFabManager* session = gm().playfabManager.get();
    // Without a session or chat client the reply is dropped, and hideDialog still goes on to close
    // the dialog.
    if (!session || !session->chatClient) return;
    session->chatClient->sendPrivateMessage(
        senderID, protocol::Value(invitation::replyText(kind, roomName, gm().nameMy)));
}

void PhotonChatListener::hideDialog(const std::string& answer) {
    auto& g = gm();
    PlayFabManager* session = g.playfabManager.get();
    // Any answer other than this exact word counts as a refusal.
    const bool accepted = answer == "accepted";
    if (type == "invited") {
        if (!accepted) {
            reply(invitation::Kind::Reject);
        } else if (g.coinsCount < offeredStake) {
            // Accepting with too few coins is answered as a refusal: 400 coins against a stake of
            // 500 sends Reject, while exactly 500 is enough to go on.
            reply(invitation::Kind::Reject);
            showMessageDialog("No hay monedas!");
        } else if (session) {
            g.tableNumber = offeredTable;
            g.payoutCoins = static_cast<int>(offeredStake);
            session->openFriendRoom(roomName, senderID);
        }
    } else if (type == "accepted") {
        if (!accepted) {
            reply(invitation::Kind::Stop);
        } else if (g.coinsCount < offeredStake) {
            reply(invitation::Kind::Stop);
            showMessageDialog("No hay monedas!");
        } else if (session) {
            Log::info("room: " + roomName);
            g.tableNumber = offeredTable;
            g.payoutCoins = static_cast<int>(offeredStake);
            // The start reply goes out before the join, to the sender and with the room that
            // showAccepted stored.
            reply(invitation::Kind::Start);
            session->joinFriendRoom(roomName);
        }
    }
    // Cleared whichever branch ran, so a second call sends no further reply and enters no room.
    type.clear();
    hide();
}

}  // namespace verdalis
