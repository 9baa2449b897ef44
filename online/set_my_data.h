#pragma once
// `SetMyData`: the header of the match-making screen, the player's own name and picture. `MatchPlayer`
// shows them and resets the screen for a new search; `setBackButton` shows or hides the screen's way back.

#include "engine/component.h"
#include "engine/object.h"

namespace verdalis {

class ControlAvatars;
class GameObject;
class Image;
class Text;

class SetMyData : public Component {
public:
    Ref<Image> avatar;
    Ref<Text> namePlayer;
    Ref<GameObject> matchCanvas;
    Ref<GameObject> controlAvatars;  // the object holding ControlAvatars
    Ref<GameObject> backButton;

    void start() override;
    void MatchPlayer();
    void setBackButton(bool visible);
};

}  // namespace verdalis
