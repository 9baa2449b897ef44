#pragma once
// The one process-wide record through which every scene's controllers share state: the signed-in player and
// the opponent, the chosen table and stake, the rule facts of the current shot and frame, the balls, the busy
// and outcome flags of hosted requests, and references to the controllers and screen elements of the loaded
// scene. It has no behaviour beyond creation and the two resets; everything else reads and writes the public
// fields directly, by name.
//
// Lifetime: created by the first call of Instance() and never destroyed. It belongs to no scene.
//
// Threads: all scene code runs on the main thread. Completion callbacks of hosted requests may run on other
// threads; they write only the atomic flags below and a few plain data fields (RoomId, nameMy, coinsCount,
// the friends lists), and must finish writing their data before they lower their busy flag, so that a routine
// that sees the flag lowered also sees the data.
//
// References are weak (`Ref<T>`): a controller or screen element stores itself here when its scene starts and
// the reference reads as absent once that object is destroyed or its scene unloaded, without anyone clearing
// it. `cueController` being present is how other code tells that a match scene is loaded.

#include "base/math.h"
#include "engine/object.h"

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace verdalis {

class GameObject;
class Picture;
using PicturePtr = std::shared_ptr<const Picture>;
class AudioSource;

class PlayFabManager;
class RestClientFirebase;
class AuthController;
class FacebookManager;
class ChatClient;
class InitMenuScript;
class FacebookFriendsMenu;
class ClubsMenu;
class ControlAvatars;
class ConnectionLostController;
class CueController;
class GameControllerScript;

class GameManager {
public:
    // The one instance, created (and its constructor run) by the first call. Safe to call from any thread.
    static GameManager& Instance();
    // How many times the constructor has run in this process: 0 before the first Instance(), then 1.
    static int constructionCount();

    GameManager(const GameManager&) = delete;
    GameManager& operator=(const GameManager&) = delete;

    // Returns the match state to how it is before a match: the per-shot and per-frame rule state, the
    // connection flags of the match, the request flags, and the frame-wide ball state (LockZPositionState,
    // except isSolid). Leaves identities, goods, cue stats, roomOwner, RoomId, tableNumber, payoutCoins,
    // iWon/iLost, the balls, calledPocket and the call-pocket modes, showTargetLines, consultoJugador,
    // terminoRegistroMovimiento and every reference untouched. Main thread.
    void resetAllData();
    // Called when a turn begins: lets the turn clock run again.
    void resetTurnVariables();

    // Every field under its own name. Atomics are written as bools, images as null or "image", positions
    // as [x, y, z], the balls and sound players as arrays, references as null when absent and otherwise the
    // name of the target's object. Main thread.
    nlohmann::json toJson() const;
    // Every field except the references, balls, whiteBall and audioSources.
    nlohmann::json valuesToJson() const;

    // Calls visit(fieldName, ref) for every single reference field, in declaration order (not the balls,
    // whiteBall or audioSources).
    template <class Visit>
    void forEachReference(Visit&& visit) const;

    // ---- Match mode and identity of the match ----
    bool offlineMode = false;       // two people on one device: no events, no coins
    bool roomOwner = false;         // this device created the room: it racks, sends the rack and breaks
    std::string RoomId = "";        // room name of the current match, also its database key
    int tableNumber = 0;            // chosen table; 0 for a one-device match
    int payoutCoins = 15000000;     // coins staked by each player at the chosen table
    std::string infoMesas = "";     // text summary of the open tables
    bool FinishGame = false;        // the stored match record says the match is finished
    bool Rematch = false;           // a rematch of the last pairing is being set up
    bool partidaCancelada = false;  // the match being arranged was cancelled before it started
    bool iWon = false;
    bool iLost = false;
    bool opponentActive = true;  // the opponent's device is in the match; shots are refused while false
    bool opponentDisconnected = false;  // the opponent has left the room
    bool playerDisconnected = false;    // the match ended because a player left

    // ---- Players ----
    std::string nameMy;
    std::string email;
    PicturePtr avatarMy;  // the player's picture, decoded from avatarMyUrl
    std::string avatarMyUrl;
    std::string facebookIDMy;
    bool logged = false;              // a sign-in session is established
    int LoggedType = 0;               // login kind, one of the StaticStrings codes NONE..PH
    bool UnRegisteredPlayer = false;  // no completed player registration; the menu asks for it
    std::string nameOpponent;
    PicturePtr avatarOpponent;
    std::string avatarOponentUrl;
    int opponentCueIndex = 0;
    int opponentCueTime = 0;  // seconds of turn time the opponent's cue adds
    std::string challengedFriendID;
    bool inviteFriendActivated = false;  // the next table chosen is a challenge to challengedFriendID

    // ---- Goods and the cue in use ----
    int coinsCount = 0;             // balance as last read
    std::string ownedCues = "'0'";  // owned cue numbers, each as "'n'"
    std::string ownedChats = "";    // owned chat pack numbers, each as "'n'"
    std::string club = "";
    int cueIndex = 0;
    int cuePower = 0;
    int cueAim = 0;   // lengthens the guide lines
    int cueTime = 0;  // seconds of turn time the cue adds

    // ---- Balls and rack ----
    static constexpr std::size_t kBallCount = 16;
    std::array<Ref<GameObject>, kBallCount> balls;  // index 0 the cue ball, index n the ball numbered n
    Ref<GameObject> whiteBall;                      // same object as balls[0]
    std::vector<Vec3> initPositions;                // rack positions of balls 1 to 15 from the room owner
    bool receivedInitPositions = false;

    // ---- Rule state of the current shot and frame ----
    bool hasCueInHand = false;
    bool ballsStriked = false;      // the break has been made and accepted
    bool firstBallTouched = false;  // the cue ball has touched its first object ball this shot
    int ballTouchedBand = 0;  // cushion contacts after the first contact, plus pocket entries, this shot
    std::vector<std::string> ballTouchBeforeStrike;  // tags of object balls that touched a cushion, once each
    bool wasFault = false;
    std::string faultMessage = "";  // foul text shown to both players, "" when none
    bool validPot = false;
    int validPotsCount = 0;
    bool playersHaveTypes = false;  // groups have been assigned
    bool ownSolids = false;         // the local player's group is the solids
    int solidPoted = 0;
    int stripedPoted = 0;
    bool noTypesPotedSolid = false;
    bool noTypesPotedStriped = false;
    bool calledPocket = false;     // a pocket has been called, or none is needed
    int calledPocketID = 0;        // 1 to 6
    bool callPocketBlack = false;  // the 8-ball must go in the called pocket
    bool callPocketAll = false;    // every pot must go in the called pocket
    bool showTargetLines = false;
    bool stopTimer = false;          // the turn clock is frozen
    float playerTime = 60.0f;        // base seconds per turn
    float currentPlayerTime = 0.0f;  // turn-clock time received from the opponent on reconnection
    float messageTime = 0.0f;        // seconds since start when a pocketed ball last reached the return tray
    int offlinePlayerTurn = 1;       // 1 or 2, one-device match
    bool offlinePlayer1OwnSolid = true;

    // ---- Busy and outcome flags of hosted requests. A sleepRequest* flag is true while its request is in
    // flight; the matching ResponseRequest* flag carries whether it succeeded. Waiting routines poll them
    // every 0.1 s. ----
    std::atomic<bool> consultoJugador{false};  // a read or update of the player record is in flight
    std::atomic<bool> sleepRequestCreate{false};
    std::atomic<bool> sleepRequestUpdate{false};
    std::atomic<bool> sleepRequestGet{false};       // read of the match's finished state
    std::atomic<bool> sleepRequestGetGame{false};   // read of the match record
    std::atomic<bool> sleepRequestOponnent{false};  // read of the opponent's record or a friend lookup
    std::atomic<bool> ResponseRequest{false};       // last player-record or sign-in request
    std::atomic<bool> ResponseRequestGame{false};   // last match-record request
    std::atomic<bool> ResponseRequestOponnent{false};
    std::atomic<bool> ResponseRequestSelf{false};        // last sales or commission update
    std::atomic<bool> userExisting{false};               // the looked-up friend exists
    std::atomic<bool> terminoRegistroMovimiento{false};  // a coin-movement write is in flight
    std::atomic<bool> managerUpdatePay{false};           // the last coin deduction succeeded
    std::atomic<bool> readyToAnimateCoins{false};        // the match-making screen may animate the stake

    // ---- Friends ----
    std::vector<std::string> friendsIDForStatus;
    std::vector<std::vector<std::string>> friendsStatuses;
    std::vector<std::vector<std::string>> Friends;

    // ---- References to controllers and screen elements (all initially absent) ----
    Ref<PlayFabManager> playfabManager;
    Ref<RestClientFirebase> restClientFirebase;
    Ref<AuthController> authController;
    Ref<FacebookManager> facebookManager;
    Ref<ChatClient> chatClient;
    Ref<InitMenuScript> initMenuScript;
    Ref<FacebookFriendsMenu> facebookFriendsMenu;
    Ref<ClubsMenu> clubsMenu;
    Ref<GameObject> MatchPlayersCanvas;
    Ref<GameObject> matchPlayerObject;  // the local player's panel of the match-making screen
    Ref<GameObject> backButtonMatchPlayers;
    Ref<ControlAvatars> controlAvatars;
    Ref<GameObject> dialog;   // the menu's message dialog
    Ref<GameObject> Ball;     // busy indicator of the menu dialog
    Ref<GameObject> Loading;  // loading indicator of the menu dialog
    Ref<GameObject> coinsTextMenu;
    Ref<GameObject> coinsTextShop;
    Ref<GameObject> usingCueText;  // the "in use" label of the cue shop
    Ref<GameObject> invitationDialog;
    Ref<ConnectionLostController> connectionLost;
    Ref<GameObject> friendButtonMenu;
    Ref<GameObject> smallMenu;
    Ref<CueController> cueController;  // present only while a match scene is loaded
    Ref<GameControllerScript> gameControllerScript;
    Ref<GameObject> ballHand;  // hand marker over the cue ball when it may be placed
    // The match scene's sound players: 0 turn start, 1 match start, 2 foul, 3 end of match.
    std::vector<Ref<AudioSource>> audioSources;

private:
    GameManager();

    static inline std::atomic<int> constructions_{0};
};

template <class Visit>
void GameManager::forEachReference(Visit&& visit) const {
    visit("playfabManager", playfabManager);
    visit("restClientFirebase", restClientFirebase);
    visit("authController", authController);
    visit("facebookManager", facebookManager);
    visit("chatClient", chatClient);
    visit("initMenuScript", initMenuScript);
    visit("facebookFriendsMenu", facebookFriendsMenu);
    visit("clubsMenu", clubsMenu);
    visit("MatchPlayersCanvas", MatchPlayersCanvas);
    visit("matchPlayerObject", matchPlayerObject);
    visit("backButtonMatchPlayers", backButtonMatchPlayers);
    visit("controlAvatars", controlAvatars);
    visit("dialog", dialog);
    visit("Ball", Ball);
    visit("Loading", Loading);
    visit("coinsTextMenu", coinsTextMenu);
    visit("coinsTextShop", coinsTextShop);
    visit("usingCueText", usingCueText);
    visit("invitationDialog", invitationDialog);
    visit("connectionLost", connectionLost);
    visit("friendButtonMenu", friendButtonMenu);
    visit("smallMenu", smallMenu);
    visit("cueController", cueController);
    visit("gameControllerScript", gameControllerScript);
    visit("ballHand", ballHand);
}

// The one game manager, as the controllers call it.
inline GameManager& gm() { return GameManager::Instance(); }

}  // namespace verdalis
