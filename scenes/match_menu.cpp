#include "scenes/match_menu.h"

#include "engine/game_object.h"
#include "engine/log.h"
#include "match/game_manager.h"
#include "online/photon_chat_listener2.h"
#include "online/play_fab_add_friend.h"
#include "scenes/screen_style.h"

#include <functional>
#include <map>

namespace verdalis {

using namespace screens;

namespace {

template <class T>
void bindTo(Button& button, Ref<T> owner, std::function<void(T&)> call) {
    button.onClick.addListener([owner, call] {
        if (owner) call(*owner);
    });
}

}  // namespace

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
    const Vec2 panelSize{320, offline ? 260.0f : 330.0f};
    Image& panel = ui::image(root, "SmallMenu", {{18, -86}, panelSize, {0, 1}, {0, 1}},
                             roundedBox(0.06f, panelSize), palette::kPanel);
    menu.menuObject.reset(&panel.gameObject());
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
        {"CloseMenuButton", "Cerrar", "hideMenu", [](PlayFabAddFriend& m) { m.hideMenu(); },
         Color::hex(0x8a9aa3)},
    };
    float y = 18;
    for (const Entry& e : entries) {
        Button& b = bindOperation(ui::button(panel.gameObject(), e.name, fromTop(0, y, {280, 58}), e.label,
                                             e.fill, Color::white(), 24),
                                  e.operation, buttons);
        bindTo<PlayFabAddFriend>(b, menuRef, e.call);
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
    const Vec2 size{600, 230};
    Image& box = ui::image(root, "ChatDialog", {{0, 0}, size}, roundedBox(0.08f, size), palette::kPanel);
    dialog.panel.reset(&box.gameObject());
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
    box.gameObject().setActive(false);
}

}  // namespace verdalis
