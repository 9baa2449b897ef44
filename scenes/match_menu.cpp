#include "scenes/match_menu.h"

#include "engine/game_object.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/settings.h"
#include "engine/ui/animator.h"
#include "engine/ui/panel_motion.h"
#include "match/game_manager.h"
#include "online/photon_chat_listener2.h"
#include "online/play_fab_add_friend.h"
#include "scenes/screen_style.h"

#include <functional>
#include <map>

namespace verdalis {

using namespace screens;

namespace {

// The label of the sound switch for the state it is in.
const char* soundLabel(bool on) { return on ? "Sonido: sí" : "Sonido: no"; }

// Esc, or a phone's back button, opens the match's menu, and closes it again when it is open.
class MatchMenuBackKey : public Component {
public:
    Ref<PlayFabAddFriend> menu;
    void update() override {
        PlayFabAddFriend* m = menu.get();
        if (!m || !Input::get().backPressedThisFrame()) return;
        if (m->menuShown())
            m->hideMenu();
        else
            m->showMenu();
    }
};

template <class T>
void bindTo(Button& button, Ref<T> owner, std::function<void(T&)> call) {
    button.onClick.addListener([owner, call] {
        if (owner) call(*owner);
    });
}

}  // namespace

bool soundOn() { return Settings::get().getInt("sound", 1) != 0; }

void setSoundOn(bool on) {
    Settings::get().setInt("sound", on ? 1 : 0);
    Settings::get().save();
}

void buildMatchMenu() {
    std::map<std::string, Ref<Button>> buttons;
    GameObject& root = ui::canvas("MatchMenuCanvas", 20);
    const bool offline = GameManager::Instance().offlineMode;

    // The in-match menu; its button stands above the frame-rate line in the corner.
    PlayFabAddFriend& menu = GameObject::create("PlayFabAddFriend").addComponent<PlayFabAddFriend>();
    Ref<PlayFabAddFriend> menuRef(&menu);
    Button& open = bindOperation(
        ui::button(root, "MenuButton", {{18, -40}, {92, 56}, {0, 1}, {0, 1}}, "Menú", Color::hex(0x1b2a24)),
        "showMenu", buttons);
    bindTo<PlayFabAddFriend>(open, menuRef, [](PlayFabAddFriend& m) {
        if (m.menuShown())
            m.hideMenu();
        else
            m.showMenu();
    });
    menu.gameObject().addComponent<MatchMenuBackKey>().menu = menuRef;
    // Offline there is nobody to agree a cancel with or to befriend: leaving, the sound and closing.
    const Vec2 panelSize{320, offline ? 246.0f : 404.0f};
    Image& panel = ui::image(root, "SmallMenu", {{18, -86}, panelSize, {0, 1}, {0, 1}},
                             roundedBox(0.06f, panelSize), palette::kPanel);
    menu.menuObject.reset(&panel.gameObject());
    ui::withClips(panel.gameObject(), {"ShowMenuAnimation", "hideMenuAnimation"});
    GameManager::Instance().smallMenu.reset(&panel.gameObject());
    struct Entry {
        const char* name;
        const char* label;
        const char* operation;
        std::function<void(PlayFabAddFriend&)> call;
        Color fill;
    };
    std::vector<Entry> entries{
        {"CancelButton", "Cancelar partida", "CancelarPartida",
         [](PlayFabAddFriend& m) { m.CancelarPartida(); }, palette::kInfo},
        {"LeaveButton", "Abandonar partida", "LeaveGame", [](PlayFabAddFriend& m) { m.LeaveGame(); },
         palette::kError},
        {"AddFriendButton", "Agregar amigo", "AddFriend", [](PlayFabAddFriend& m) { m.AddFriend(); },
         palette::kPrimary},
        {"SoundButton", soundLabel(soundOn()), "toggleSound",
         [](PlayFabAddFriend&) {
             setSoundOn(!soundOn());
             if (GameObject* b = GameObject::findAny("SoundButton"))
                 if (auto* button = b->getComponent<Button>(); button && button->label)
                     button->label->text = soundLabel(soundOn());
         },
         palette::kPrimary},
        {"CloseMenuButton", "Cerrar", "hideMenu", [](PlayFabAddFriend& m) { m.hideMenu(); },
         Color::hex(0x8a9aa3)},
    };
    float y = 18;
    for (const Entry& e : entries) {
        Button& b = bindOperation(ui::button(panel.gameObject(), e.name, fromTop(0, y, {280, 58}), e.label,
                                             e.fill, Color::white(), 24),
                                  e.operation, buttons);
        bindTo<PlayFabAddFriend>(b, menuRef, e.call);
        if (offline && std::string(e.operation) == "CancelarPartida") {
            b.gameObject().setActive(false);
            continue;
        }
        if (std::string(e.operation) == "AddFriend") {
            GameManager::Instance().friendButtonMenu.reset(&b.gameObject());
            // No friend to add in a match on one device.
            if (offline) {
                b.gameObject().setActive(false);
                continue;
            }
        }
        y += 74;
    }
    panel.gameObject().setActive(false);

    // The dialog of the other device's proposals and notices.
    PhotonChatListener2& dialog =
        GameObject::create("PhotonChatListener2").addComponent<PhotonChatListener2>();
    Ref<PhotonChatListener2> dialogRef(&dialog);
    // It comes and goes as the menu's challenge dialog does, its "Panel" rising into place; it has no dim,
    // so the table stays in view and in reach beside it.
    const Vec2 size{600, 230};
    GameObject& dialogRoot = ui::group(root, "ChatDialog", {{0, 0}, size});
    Image& box = ui::image(dialogRoot, "Panel", {{0, 0}, size}, roundedBox(0.08f, size), palette::kPanel);
    dialog.panel.reset(&dialogRoot);
    dialog.animator.reset(&ui::withClips(dialogRoot, {"InvitationDialogShow", "InvitationDialogHide"}));
    Text& text = ui::text(box.gameObject(), "Text", fromTop(0, 24, {size.x - 40, 90}), "", 26, palette::kInk);
    text.bestFit = true;
    dialog.text.reset(&text);
    Button& ok = bindOperation(
        ui::button(box.gameObject(), "OkButton", fromTop(-130, 140, {220, 60}), "Aceptar", palette::kPrimary),
        "ok", buttons);
    bindTo<PhotonChatListener2>(ok, dialogRef, [](PhotonChatListener2& d) { d.ok(); });
    Button& reject = bindOperation(ui::button(box.gameObject(), "RejectButton", fromTop(130, 140, {220, 60}),
                                              "Rechazar", palette::kError),
                                   "hideDialog", buttons);
    bindTo<PhotonChatListener2>(reject, dialogRef, [](PhotonChatListener2& d) { d.hideDialog("rejected"); });
    Button& accept = bindOperation(ui::button(box.gameObject(), "AcceptButton", fromTop(-130, 140, {220, 60}),
                                              "Aceptar", palette::kPrimary),
                                   "accept", buttons);
    bindTo<PhotonChatListener2>(accept, dialogRef, [](PhotonChatListener2& d) { d.accept(); });
    dialog.okButton.reset(&ok);
    dialog.rejectButton.reset(&reject);
    dialog.acceptButton.reset(&accept);
    dialogRoot.setActive(false);
}

}  // namespace verdalis
