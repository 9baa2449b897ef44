#pragma once
// GameControllerScript: the match scene's head-up display: the two player plates with their circular clocks,
// the shot clock that limits each turn, and the message bubble through which the rules talk to the player.
// Texts are spaced at least 6 s apart in the bubble; each shows for 5 s.

#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/object.h"

namespace verdalis {

class PlainAnimator;
class PlainSound;
class PlainSprite;
class PlainText;
class TableControls;

class GameControllerScript : public Component {
public:
    static constexpr float kBubbleSpacingSeconds = 6.0f;
    static constexpr float kBubbleShowSeconds = 5.0f;

    std::string imageClockLimit = "clockLimit";
    std::string imageClockInit = "clockInit";
    Ref<PlainSprite> imageClock1;  // "AvatarClock1": the local player's (offline Jugador 1)
    Ref<PlainSprite> imageClock2;  // "AvatarClock2"
    float currentTimePlayer = 1.0f;
    Ref<PlainAnimator> messageBubble;  // "MessageBubble"
    Ref<PlainText> messageBubbleText;  // "BubbleText"
    int currentImage = 1;
    float playerTime = 60.0f;
    Ref<GameObject> cueController;           // "WhiteBall"
    Ref<TableControls> cueControllerScript;  // the table's controller on it
    Ref<GameObject> shotPowerObject;         // "ShotPowerInd", the power slider
    // Game time when the bubble last showed a text; far in the past until then, so the first text shows at
    // once.
    float messageTime = -1000.0f;
    std::vector<Ref<PlainSound>> audioSources;  // 0 the clock's ticking
    bool timeSoundsStarted = false;
    float waitingOpponentTime = 0;

    void awake() override;
    void start() override;
    void update() override;

    void showMessage(const std::string& message);
    void hideBubble();
    void resetTimers(int currentTimer, bool showMessageBool);
    void ActualizarTiempo();
    Routine updateMessageBubbleText();
    void stopSound();

private:
    Routine showMessageLater(std::string message, float delay);
    void display(const std::string& message);
    void clockRanOut(int clock);
    PlainSprite* runningClock() const;
};

}  // namespace verdalis
