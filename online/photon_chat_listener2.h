#pragma once
// `PhotonChatListener2`: the match scene's dialog for what the other device proposes or announces: a friend
// request, the proposal to cancel the match (accepted with `ok`, refused with `hideDialog`), and short
// notices that close themselves after 3 s. One in the match scene; current() finds it.

#include "engine/component.h"
#include "engine/object.h"

#include <string>

namespace verdalis {

class Animator;
class Button;
class GameObject;
class Text;

class PhotonChatListener2 : public Component {
public:
    static constexpr float kNoticeSeconds = 3.0f;

    Ref<GameObject> panel;  // the dialog, shown and hidden by `animator`
    // Plays "InvitationDialogShow" and "InvitationDialogHide" on the panel, as the menu's dialog does.
    Ref<Animator> animator;
    Ref<Text> text;
    std::string senderID;
    std::string roomName;
    std::string type;
    Ref<Button> okButton;
    Ref<Button> rejectButton;
    Ref<Button> acceptButton;

    // The dialog of the loaded match scene; null when none.
    static PhotonChatListener2* current();

    void awake() override;

    void showInvitationDialog(const std::string& name, const std::string& id, const std::string& room);
    void showCancelarDialog(const std::string& name, const std::string& id, const std::string& room);
    // The opponent's name followed by `mensaje`, without buttons; hides itself after kNoticeSeconds.
    void showResquestDialog(const std::string& mensaje);
    void accept();
    // The cancel proposal accepted.
    void ok();
    // The cancel proposal refused.
    void hideDialog(const std::string& answer);
    // Shown or on its way in; not once its way out has begun.
    bool shown() const;

private:
    void show(const std::string& content, bool withOk, bool withReject, bool withAccept);
    void hide();
};

}  // namespace verdalis
