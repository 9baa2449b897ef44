#pragma once
// `PhotonChatListener`: the menu's dialog of a challenge between friends. It shows an invitation received
// (`type` "invited": accept or refuse), the friend's acceptance of this device's invitation ("accepted":
// go or withdraw) and a refusal (ok). The invitation's table and stake stay in the dialog and become the
// match's only when the player accepts, so an invitation never changes a match already being played or
// searched for. One in the menu scene; current() finds it.

#include "engine/component.h"
#include "engine/object.h"
#include "online/invitation_rules.h"

#include <cstdint>
#include <string>

namespace verdalis {

class Animator;
class Button;
class GameObject;
class Text;

class PhotonChatListener : public Component {
public:
    Ref<GameObject> panel;  // the dialog, shown and hidden by `animator`
    // Plays "InvitationDialogShow" and "InvitationDialogHide" on the panel: the dialog takes presses once it
    // is in, and goes off only at the end of its way out. Without one the panel is switched at once.
    Ref<Animator> animator;
    Ref<Text> text;
    Ref<Text> payoutCoinsText;
    std::string senderID;
    std::string roomName;
    std::string type;  // "invited", "accepted" or empty
    Ref<Button> okButton;
    Ref<Button> rejectButton;
    Ref<Button> acceptButton;
    // The table and stake the dialog offers; applied on acceptance only.
    std::int64_t offeredStake = 0;
    int offeredTable = 0;

    static PhotonChatListener* current();

    void awake() override;
    void onDestroy() override;

    // Kind 0: an invitation from `id` for the room base `room`.
    void showInvitation(const invitation::Message& message, const std::string& id);
    // Kind 2: the friend `id` accepted and opened `room`; the stake and table are this device's challenge.
    void showAccepted(const std::string& name, const std::string& id, const std::string& room,
                      std::int64_t stake, int table);
    // Kind 1: the friend cannot play now.
    void showRefused(const std::string& name);
    // The accept button ("accepted") and the reject button ("rejected").
    void hideDialog(const std::string& answer);
    // The ok button: closes.
    void ok();
    // Shown or on its way in; not once its way out has begun.
    bool shown() const;

    // The menu's message dialog (`GameManager::dialog`) with `text` in its "Image/Text"; logged when the
    // scene has none.
    static void showMessageDialog(const std::string& text);

private:
    void show(const std::string& content, bool withOk, bool withReject, bool withAccept);
    void hide();
    void reply(invitation::Kind kind);
};

}  // namespace verdalis
