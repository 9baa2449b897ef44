#pragma once
// A modal message box: a dimmed full-screen blocker that swallows presses, a panel with a title, a message
// and a row of buttons. show() replaces the buttons; pressing one hides the dialog first, then calls its
// function. The dialog grows in and shrinks out with the "showMessagesDialog" / "hideMessageDialog" clips.

#include <functional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/object.h"
#include "engine/ui/text.h"

namespace verdalis {

class Animator;

struct DialogButton {
    std::string label;
    std::function<void()> action;  // may be empty: the button only closes the dialog
    std::string operation;         // the name of what `action` does, for the driver's "press"
};

class Dialog : public Component {
public:
    // Builds a hidden dialog under `canvas` (a canvas object or any full-screen UI object).
    static Dialog& create(GameObject& canvas, const std::string& name);

    void show(const std::string& title, const std::string& message, std::vector<DialogButton> buttons);
    void hide();
    bool visible() const;

    Ref<Text> title;
    Ref<Text> message;
    Ref<GameObject> panel;
    Ref<GameObject> buttonRow;
    Ref<Animator> animator;
};

}  // namespace verdalis
