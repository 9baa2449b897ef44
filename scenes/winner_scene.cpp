#include "scenes/winner_scene.h"

#include "engine/game_object.h"
#include "engine/render/pictures/catalog.h"
#include "engine/ui/animator.h"
#include "engine/ui/canvas.h"
#include "engine/ui/scroll_list.h"
#include "engine/ui/standard_clips.h"
#include "engine/ui/ui_factory.h"
#include "match/game_manager.h"
#include "online/facebook_manager.h"
#include "online/winner_controller_script.h"
#include "scenes/screen_style.h"

namespace verdalis {
namespace {

using namespace screens;

constexpr float kPlateX = 260, kPlateY = -60;
constexpr Vec2 kPlateSize{340, 300};
constexpr float kAvatar = 150;
constexpr float kButtonsY = 200;
constexpr Vec2 kButtonSize{200, 64};

Animator& animated(GameObject& object, std::initializer_list<const char*> names) {
    Animator& animator = object.addComponent<Animator>();
    for (const char* name : names) {
        if (auto clip = clips::byName(name)) animator.addClip(*clip);
    }
    return animator;
}

// A speech bubble: a rounded panel whose child 0 is its text; hidden until a controller shows it.
GameObject& bubble(GameObject& parent, const std::string& name, const ui::Place& place) {
    Image& panel = ui::image(parent, name, place, roundedBox(0.45f, place.size), palette::kPanel);
    panel.rect()->raycastTarget = false;
    Text& text = ui::text(panel.gameObject(), "Text", {{0, 0}, {place.size.x - 24, place.size.y - 10}}, "",
                          24, palette::kInk);
    text.bestFit = true;
    text.wrap = false;
    panel.gameObject().setActive(false);
    return panel.gameObject();
}

struct Plate {
    GameObject* root = nullptr;
    Image* avatar = nullptr;
    Text* name = nullptr;
    GameObject* badge = nullptr;
};

Plate plate(GameObject& canvas, const std::string& name, float x) {
    Plate p;
    Image& panel = ui::image(canvas, name, {{x, kPlateY}, kPlateSize}, roundedBox(0.08f, kPlateSize),
                             Color(0.02f, 0.1f, 0.06f, 0.85f));
    panel.rect()->raycastTarget = false;
    p.root = &panel.gameObject();
    animated(*p.root, {"WinnerOpponentAnimation"});
    const Vec2 rimSize{kAvatar + 8, kAvatar + 8};
    ui::image(*p.root, "AvatarRim", {{0, -30}, rimSize}, roundBadge(rimSize), palette::kGold)
        .rect()
        ->raycastTarget = false;
    p.avatar = &ui::image(*p.root, "Avatar", {{0, -30}, {kAvatar, kAvatar}}, pictures::avatarPlaceholder());
    p.avatar->preserveAspect = true;
    p.name = &ui::text(*p.root, "Name", {{0, 85}, {300, 44}}, "", 30, Color::white());
    p.name->bold = true;
    p.name->bestFit = true;
    p.name->wrap = false;
    Image& badge = ui::image(*p.root, "WinnerBadge", {{0, -130}, {170, 34}}, roundedBox(0.5f, {170, 34}),
                             palette::kGold);
    badge.rect()->raycastTarget = false;
    Text& badgeText =
        ui::text(badge.gameObject(), "Text", {{0, 0}, {160, 30}}, "Ganador", 22, palette::kGoldInk);
    badgeText.bold = true;
    p.badge = &badge.gameObject();
    p.badge->setActive(false);
    return p;
}

Button& phraseButton(GameObject& list, const std::string& phrase) {
    Button& button = ui::button(list, "Phrase", {{0, 0}, {440, 52}, {0.5f, 0}, {0.5f, 0}}, phrase,
                                palette::kPrimary, Color::white(), 22);
    button.operation = "SendMessageEvent";
    if (button.label) {
        button.label->bestFit = true;
        button.label->wrap = false;
    }
    return button;
}

// The phrase dialog: a modal panel with its list of phrase buttons, hidden until the chat button opens it.
GameObject& phraseDialog(GameObject& canvas, WinnerControllerScript& controller,
                         std::map<std::string, Ref<Button>>& buttons) {
    Modal dialog = modal(canvas, "ChatMessagesObject", {520, 560}, "Mensajes");
    ScrollList& list = ui::scrollList(*dialog.panel, "ChatMessagesList", fromTop(0, 70, {480, 470}));
    controller.ChatMessagesList = list.content;
    controller.ChatMessagesObject.reset(dialog.root);
    controller.makePhraseButton = phraseButton;
    animated(*dialog.root, {"showMessagesDialog", "hideMessageDialog"});
    Ref<WinnerControllerScript> self(&controller);
    dialog.close->onClick.addListener([self] {
        if (self) self->hideMessageDialog();
    });
    (void)buttons;
    dialog.root->setActive(false);
    return *dialog.root;
}

OperationTable operationsOf(WinnerControllerScript& controller) {
    Ref<WinnerControllerScript> self(&controller);
    auto call = [self](void (WinnerControllerScript::*fn)()) {
        return [self, fn] {
            if (self) (self.get()->*fn)();
        };
    };
    return {{"sendRematchRequest", call(&WinnerControllerScript::sendRematchRequest)},
            {"loadMenuScene", call(&WinnerControllerScript::loadMenuScene)},
            {"sendMessageButton", call(&WinnerControllerScript::sendMessageButton)},
            {"invitedUser", call(&WinnerControllerScript::invitedUser)},
            {"share", call(&WinnerControllerScript::share)}};
}

}  // namespace

WinnerLayout buildWinnerScene() {
    WinnerLayout out;
    GameObject& canvas = ui::canvas("WinnerCanvas");
    backdrop(canvas);
    GameObject& script = GameObject::create("WinnerScript");
    WinnerControllerScript& c = script.addComponent<WinnerControllerScript>();
    out.controller.reset(&c);

    Text& noWinner =
        ui::text(canvas, "SinGanador", {{0, -330}, {420, 40}}, "Partida sin ganador", 30, palette::kLight);
    noWinner.gameObject().setActive(false);
    c.SinGanador.reset(&noWinner.gameObject());

    Plate mine = plate(canvas, "myObject", -kPlateX);
    Plate theirs = plate(canvas, "opponentObject", kPlateX);
    c.myObject.reset(mine.root);
    c.opponentObject.reset(theirs.root);
    c.myImage.reset(mine.avatar);
    c.oppoImage.reset(theirs.avatar);
    c.myName.reset(mine.name);
    c.oppoText.reset(theirs.name);
    c.myWinnerBadge.reset(mine.badge);
    c.oppoWinnerBadge.reset(theirs.badge);
    c.myMessageBubble.reset(&bubble(canvas, "myMessageBubble", {{-kPlateX, -260}, {320, 60}}));
    c.oppoMessageBubble.reset(&bubble(canvas, "oppoMessageBubble", {{kPlateX, -260}, {320, 60}}));

    Text& potCaption = ui::text(canvas, "PotCaption", {{0, -115}, {160, 30}}, "Bote", 24, palette::kSoft);
    potCaption.bold = true;
    Image& pot = ui::image(canvas, "PotPill", {{0, -60}, {170, 50}}, roundedBox(0.5f, {170, 50}),
                           Color(0, 0, 0, 0.45f));
    pot.rect()->raycastTarget = false;
    ui::image(pot.gameObject(), "CoinIcon", {{6, 0}, {38, 38}, {0, 0.5f}, {0, 0.5f}}, pictures::coin())
        .rect()
        ->raycastTarget = false;
    Text& prize = ui::text(pot.gameObject(), "prizeText", {{50, 0}, {112, 42}, {0, 0.5f}, {0, 0.5f}}, "", 28,
                           palette::kGold);
    prize.bold = true;
    prize.bestFit = true;
    prize.wrap = false;
    c.prizeText.reset(&prize);

    struct Row {
        const char* name;
        const char* operation;
        const char* label;
        float x;
        Color fill;
    };
    for (Row row : {Row{"rematchButton", "sendRematchRequest", "Revancha", -330, palette::kPrimary},
                    Row{"cancelButton", "loadMenuScene", "Menú", -110, Color::hex(0x546e7a)},
                    Row{"chatButton", "sendMessageButton", "Chat", 110, palette::kInfo},
                    Row{"shareButton", "share", "Compartir", 330, Color::hex(0x3b5998)}}) {
        Button& button = ui::button(canvas, row.name, {{row.x, kButtonsY}, kButtonSize}, row.label, row.fill,
                                    Color::white(), 26);
        bindOperation(button, row.operation, out.buttons);
    }
    c.rematchButton.reset(&out.buttons["sendRematchRequest"]->gameObject());
    c.cancelButton.reset(&out.buttons["loadMenuScene"]->gameObject());
    c.shareButton.reset(&out.buttons["share"]->gameObject());
    Button& friendButton = ui::button(canvas, "addFriend", {{kPlateX, 125}, {240, 50}}, "Añadir amigo",
                                      palette::kGold, palette::kGoldInk, 22);
    bindOperation(friendButton, "invitedUser", out.buttons);
    c.addFriend.reset(&friendButton.gameObject());

    GameObject& friendBubble = bubble(canvas, "messageBubble", {{0, 282}, {640, 50}});
    animated(friendBubble, {"ShowBubbleFriend", "HideBubbleFriend"});
    c.messageBubble.reset(&friendBubble);
    c.messageBubbleText.reset(friendBubble.transform().child(0)->gameObject().getComponent<Text>());
    Text& line = notice(canvas, "winnerNotice", {{0, 332}, {700, 30}}, Color::hex(0xffe082));
    c.notice.reset(&line);

    phraseDialog(canvas, c, out.buttons);
    bindOperations(out.buttons, operationsOf(c));
    return out;
}

void addMatchQuickChat() {
    if (GameManager::Instance().offlineMode) return;
    GameObject& canvas = ui::canvas("QuickChatCanvas", 5);
    GameObject& script = GameObject::create("QuickChatScript");
    WinnerControllerScript& c = script.addComponent<WinnerControllerScript>();
    c.isGameScene = true;
    std::map<std::string, Ref<Button>> buttons;
    // The button sits in the strip right of the table, under the spin button; the bubbles at the foot of the
    // screen, a quarter of the width in from each side, between the lower pockets: nothing of the chat lies
    // over the bed, a pocket or another control.
    Button& chat = ui::button(canvas, "chatButton", {{-6, 170}, {64, 52}, {1, 0}, {1, 0}}, "Chat",
                              palette::kInfo, Color::white(), 20);
    bindOperation(chat, "sendMessageButton", buttons);
    c.myMessageBubble.reset(&bubble(canvas, "myMessageBubble", {{0, -4}, {260, 40}, {0.25f, 1}, {0.5f, 1}}));
    c.oppoMessageBubble.reset(
        &bubble(canvas, "oppoMessageBubble", {{0, -4}, {260, 40}, {0.75f, 1}, {0.5f, 1}}));
    phraseDialog(canvas, c, buttons);
    bindOperations(buttons, operationsOf(c));
}

}  // namespace verdalis
