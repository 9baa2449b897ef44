#pragma once
// GameControllerScript: the match scene's head-up display: the two player plates with their circular clocks,
// the shot clock that limits each turn, and the message bubble through which the rules talk to the player.
//
// The bubble shows one text at a time, each for 5 s, texts at least 6 s apart, in the order posted. A text is
// posted with the scope it is true for: a turn's announcement only while that turn lasts, the verdict on a
// shot only until the turn after the one it leads into, a notice until shown. A queued text whose scope has
// passed is dropped before it shows, and one in the bubble is taken down at once, which also ends its 6 s;
// a verdict goes ahead of the announcement of the turn it explains. The end-of-frame banner clears the
// bubble (`frameOver`): from then on only notices show.
//
// The plate of the player to shoot is highlighted ("Plate1"/"Plate2" show "plateActive") and only its clock
// runs; the other plate shows "plateIdle" and its avatar, clock ring and name are dimmed.

#include <deque>
#include <optional>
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

// How long a bubble text stays worth showing.
enum class BubbleScope {
    Notice,       // until shown (waiting and disconnection notices)
    ThisTurn,     // while the turn at the table when it was posted lasts (turn texts, asking for a pocket)
    ShotVerdict,  // a foul or time-out: through the turn its change of turn begins
};

class GameControllerScript : public Component {
public:
    static constexpr float kBubbleSpacingSeconds = 6.0f;
    static constexpr float kBubbleShowSeconds = 5.0f;
    static constexpr float kIdlePlateAlpha = 0.4f;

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
    // Game time when the bubble last showed a text; far in the past until then, and again once a text is
    // taken down because it no longer holds, so the next text shows at once.
    float messageTime = -1000.0f;
    std::vector<Ref<PlainSound>> audioSources;  // 0 the clock's ticking
    bool timeSoundsStarted = false;
    float waitingOpponentTime = 0;

    void awake() override;
    void start() override;
    void update() override;

    void showMessage(const std::string& message, BubbleScope scope = BubbleScope::Notice);
    void hideBubble();
    void resetTimers(int currentTimer, bool showMessageBool);
    void ActualizarTiempo();
    Routine updateMessageBubbleText();
    void stopSound();
    // The opponent is back: the waiting countdown, if it shows, comes down (and stops), else the bubble
    // hides.
    void opponentBack();
    // The frame is decided and its banner shows: the bubble is cleared and keeps only notices from now on.
    void frameOver();

    // Which turn the table is in: one more each time the clock passes to the other player.
    int turnNumber() const { return turn_; }
    // Texts waiting for the bubble, in the order they will show.
    std::vector<std::string> pendingMessages() const;

private:
    struct BubbleEntry {
        std::string text;
        BubbleScope scope = BubbleScope::Notice;
        int turn = 0;  // the turn it is about (for a verdict, the turn its change of turn begins)
    };
    bool holds(const BubbleEntry& entry) const;
    void pumpBubble();
    void display(const BubbleEntry& entry);
    void takeDown();
    void markPlates();
    void clockRanOut(int clock);
    PlainSprite* runningClock() const;

    int turn_ = 0;
    bool frameOver_ = false;
    std::deque<BubbleEntry> queue_;
    std::optional<BubbleEntry> shown_;  // the text in the bubble until it is hidden
    float hideAt_ = 0;  // game time the shown text comes down; never for the waiting countdown
    bool countdown_ = false;
    RoutineHandle countdownRoutine_;
};

}  // namespace verdalis
