#pragma once
// `ControlAvatars`: the match-making screen of "Menu". A reel of avatar tiles rolls like a slot machine
// while the session manager looks for an opponent; once one is identified (`foundPlayer`) the reel slows,
// the opponent's picture rolls into the centre and stops, the two stakes fly into the pot, and the device
// announces itself ready (event 199). The screen also abandons the match when the opponent is rejected or
// leaves, lets the player cancel, shows a notice after a long wait, and tells the other device when this
// one is paused or resumed (141/142), showing the other's pause in a bubble with a countdown.
//
// The reel's speed is in canvas units a frame, so the roll is paced by frames, not seconds. "Vertical"
// positions below grow upwards, as the reel's design reads; on the canvas (y down) they are negated.
// The scene builds the objects (scenes/matchmaking_screen) and fills the references.

#include "engine/component.h"
#include "engine/object.h"
#include "engine/render/picture.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace verdalis {

class GameObject;
class Image;
class SoundPlayer;
class Text;

class ControlAvatars : public Component {
public:
    // ---- settings the scene fixes ----
    int addAvatars = 10;
    // Makes one reel tile (an object with an Image) under the reel; the tile template.
    std::function<GameObject&(GameObject& reel, int index)> tileTemplate;
    Ref<GameObject> reel;             // the tiles' parent
    float tileWidth = 150;            // a tile's height in the reel, canvas units
    std::vector<PicturePtr> sprites;  // pictures drawn at random for the tiles, each used once
    PicturePtr noAvatarSprite;        // shown for an opponent without a picture
    float speed = 40;                 // the roll's starting speed, canvas units a frame
    float rightCoinsPos = 500, leftCoinsPos = -500, centerCoinsPos = -550;
    float avatrLeftPos = -500, avatarRightPos = 500;
    float vsTextpos = 0;
    // 0 the reel's tick, 1 its stop, 2 the coins moving.
    std::vector<Ref<SoundPlayer>> audioSources;

    // ---- state ----
    std::vector<Ref<GameObject>> avatars;
    Ref<GameObject> lastAvatar;
    Ref<GameObject> OpponentAvatar;
    PicturePtr restoreSprite;
    float speed1 = 0;
    bool foundPlayer = false;
    bool playerRejected = false;
    bool changedAvatar = false;
    bool startedGame = false;
    bool opponentActive = true;
    float waitingOpponentTime = 0;

    // ---- screen elements ----
    Ref<GameObject> AvatarFrameMy, AvatarFrameOpponent, vsText, centerCoins, leftcoins, rightCoins;
    Ref<GameObject> oppontentCoinImage, myCoinImage;
    Ref<Text> oppontentPayoutCoins, myPayoutCoins, centerPayoutCoins, opponentNameText;
    Ref<GameObject> cancelGameButton, matchPlayersCanvas, cantPlayNowOppo, longTimeMessage;
    Ref<GameObject> messageBubble;
    Ref<Text> messageBubbleText;
    // The screen's heading: what it is doing (searching, or the opponent found).
    Ref<Text> titleText;
    // Taken from the elements when the stake animation starts.
    Ref<Text> oppontent, my, center;
    Ref<Image> opImage, myImage, lc;

    void awake() override;
    void start() override;
    void update() override;
    void onApplicationPause(bool paused) override;

    // Builds the reel (done once, when the scene starts).
    void buildReel();
    // The reset of a new search (SetMyData::MatchPlayer calls it).
    void reset();
    void showLongTimeMessage();
    void hideLongTimeMessage();
    void coinsAnimate();
    Routine countDownCoins(int count);
    Routine waitSecs(float secondsToWait);
    void startGame();
    void playerDisconnected();
    void cancelGame();
    void cancelMatching();
    void cancelGameInvoke();
    void hideMessageBubble();
    Routine updateMessageBubbleText();
    // Events 141 and 142 from the other device, while this screen shows.
    void opponentPaused();
    void opponentResumed();

    // Whether the screen is shown.
    bool shown() const;
    // Active players in the current room (0 outside a room).
    static int playersInRoom();

private:
    void rollReel();
    void stopReel();
    void play(const Ref<GameObject>& object, const std::string& clip);
    void playSound(std::size_t index);
    void leaveRoomInactive();
    void setKeepAlive(int ms);
    std::mt19937 random_{std::random_device{}()};
};

// Vertical positions of the design (up is positive) on a canvas object (y down).
float verticalOf(const GameObject& object);
void setVertical(GameObject& object, float vertical);
void setHorizontal(GameObject& object, float horizontal);

}  // namespace verdalis
