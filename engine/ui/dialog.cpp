#include "engine/ui/dialog.h"

#include "engine/game_object.h"
#include "engine/render/pictures/catalog.h"
#include "engine/ui/animator.h"
#include "engine/ui/standard_clips.h"
#include "engine/ui/ui_factory.h"

namespace verdalis {

Dialog& Dialog::create(GameObject& canvas, const std::string& name) {
    GameObject& root = ui::group(canvas, name, {});
    UiRect::of(root)->stretch = true;
    Dialog& d = root.addComponent<Dialog>();
    Image& blocker = ui::image(root, "Blocker", {}, pictures::white(), Color(0, 0, 0, 0.55f));
    blocker.rect()->stretch = true;
    Image& panel =
        ui::image(root, "Panel", {{0, 0}, {640, 340}}, pictures::panel(0.08f), Color::hex(0xfafafa));
    Text& title = ui::text(panel.gameObject(), "Title", {{0, 24}, {580, 56}, {0.5f, 0}, {0.5f, 0}}, "", 34,
                           Color::hex(0x1b1b1b));
    title.bold = true;
    Text& message = ui::text(panel.gameObject(), "Message", {{0, 88}, {580, 150}, {0.5f, 0}, {0.5f, 0}}, "",
                             26, Color::hex(0x333333));
    GameObject& row = ui::group(panel.gameObject(), "Buttons", {{0, -24}, {580, 72}, {0.5f, 1}, {0.5f, 1}});
    d.title.reset(&title);
    d.message.reset(&message);
    d.panel.reset(&panel.gameObject());
    d.buttonRow.reset(&row);
    Animator& anim = panel.gameObject().addComponent<Animator>();
    anim.addClip(*clips::byName("showMessagesDialog"));
    anim.addClip(*clips::byName("hideMessageDialog"));
    // The panel's hide clip switches the panel off; the whole dialog follows.
    anim.onEnd("hideMessageDialog", [&root] { root.setActive(false); });
    d.animator.reset(&anim);
    root.setActive(false);
    return d;
}

bool Dialog::visible() const { return gameObject().activeSelf(); }

void Dialog::show(const std::string& titleText, const std::string& messageText,
                  std::vector<DialogButton> buttons) {
    if (Text* t = title.get()) t->text = titleText;
    if (Text* m = message.get()) m->text = messageText;
    if (GameObject* row = buttonRow.get()) {
        for (Transform* child : std::vector<Transform*>(row->transform().children()))
            GameObject::destroy(&child->gameObject());
        if (buttons.empty()) buttons.push_back({"Aceptar", nullptr});
        float width = 580.0f, gap = 20.0f;
        float each = (width - gap * float(buttons.size() - 1)) / float(buttons.size());
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            float x = -width * 0.5f + each * 0.5f + float(i) * (each + gap);
            Color fill = i + 1 == buttons.size() ? Color::hex(0x2e7d32) : Color::hex(0x757575);
            Button& b =
                ui::button(*row, "Button" + std::to_string(i), {{x, 0}, {each, 64}}, buttons[i].label, fill);
            b.operation = buttons[i].operation;
            std::function<void()> action = buttons[i].action;
            b.onClick.addListener([this, action] {
                hide();
                if (action) action();
            });
        }
    }
    gameObject().setActive(true);
    if (Animator* a = animator.get()) a->play("showMessagesDialog");
}

void Dialog::hide() {
    if (!visible()) return;
    if (Animator* a = animator.get())
        a->play("hideMessageDialog");
    else
        gameObject().setActive(false);
}

}  // namespace verdalis
