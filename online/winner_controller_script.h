#pragma once
// `WinnerControllerScript`: the result scene ("WinnerScene") after an online frame, and the quick chat of
// the match scene (the instance with `isGameScene`, which does only the chat). On the result scene the
// winner's device settles the commission and is paid the prize, both players see the pot and each other's
// plates, and either may ask for a rematch, chat, ask the other to be a friend, share the game or go back
// to the menu. It hears the match events of the chat (193), of a player leaving for the menu (194) and of
// the rematch (195).

#include "engine/component.h"
#include "engine/object.h"
#include "match/match_events.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace verdalis {

class Button;
class GameObject;
class Image;
class Text;

// The plain rules of the result scene, with no engine.
namespace result {

// The id of a rematch of the game `roomId`, asked at `timeText` (local time, "ddMMyyHHmmssffffff"): a first
// rematch is "REVANCHA_PARTIDA-" + roomId + "-" + timeText; a rematch of a rematch keeps the first three
// parts ("REVANCHA_PARTIDA", the first room's two) and a new time, so the ids never grow.
std::string rematchGameId(const std::string& roomId, const std::string& timeText);
// The first room of a game id: the id itself, or the two parts after "REVANCHA_PARTIDA-" of a rematch.
std::string firstRoomOf(const std::string& gameId);
// Whether `id`, received from the other device as the id of a rematch of `roomId`, is one this game makes
// for that game: "REVANCHA_PARTIDA-PARTIDA<name>-<18 digits>-<18 digits>" with the same first room. Names
// are letters, digits and "_" (at most 128), so the id is a safe database key and room name.
bool acceptableRematchId(const std::string& id, const std::string& roomId);
// The quick-chat phrases of a player owning the packs in `ownedChats` ("'3';'7'"): the free phrases, then
// each owned pack's in pack order.
std::vector<std::string> quickChatPhrases(const std::string& ownedChats);
// The activity lines of a finished game, for the winner's and the loser's device.
std::string winnerActivity(const std::string& roomId, const std::string& winner, const std::string& loser);
std::string loserActivity(const std::string& roomId, const std::string& winner, const std::string& loser);

}  // namespace result

class WinnerControllerScript : public Component, public MatchEventReceiver {
public:
    Ref<GameObject> SinGanador;
    Ref<GameObject> myObject, opponentObject;
    Ref<GameObject> shareButton;
    Ref<GameObject> addFriend;
    Ref<GameObject> messageBubble;
    Ref<Text> messageBubbleText;
    bool isGameScene = false;
    Ref<Image> myImage, oppoImage;
    Ref<Text> myName, oppoText;
    Ref<GameObject> myMessageBubble, oppoMessageBubble;  // child 0 holds the text
    Ref<GameObject> rematchButton, cancelButton;
    bool rematchRequest = false;
    bool sentRematch = false;
    Ref<GameObject> ChatMessagesList;  // the list's content, where the phrase buttons go
    Ref<GameObject> ChatMessagesObject;
    Ref<Text> prizeText;
    bool messageDialogVisible = false;
    // Marks the winner's plate ("WinnerBadge" on it); hidden for the loser's.
    Ref<GameObject> myWinnerBadge, oppoWinnerBadge;
    // Where the scene says what a button cannot do ("No hay monedas!").
    Ref<Text> notice;
    // Builds one phrase button under ChatMessagesList; set by the scene that owns the look.
    std::function<Button&(GameObject& list, const std::string& phrase)> makePhraseButton;

    void start() override;
    void update() override;
    void onDestroy() override;
    void onMatchEvent(MatchEvent event, const protocol::Value& payload) override;

    Routine esperarMovimiento(std::int64_t premio, std::int64_t baseLiquidacion);
    Routine esperarOponent();
    void SendMessageEvent(const std::string& phrase);
    void sendMessageButton();
    void hideMessageDialog();
    void sendRematchRequest();
    void loadMenuScene();
    void share();
    void invitedUser();
    void hideOppoMessageBubble();
    void hideMyMessageBubble();
    void showMessageFriend();
    void hideMessageFriend();

    // The phrase buttons made at start, in order.
    std::vector<Ref<Button>> phraseButtons;

private:
    void buildQuickChat();
    void showBubble(const Ref<GameObject>& bubble, const std::string& text);
    void play(const Ref<GameObject>& target, const std::string& clip);
    Routine rematch();
    Routine getgamePlay();
    void acceptRematch();
    bool left_ = false;
    bool opponentLeft_ = false;  // the opponent went back to the menu: no rematch to offer
};

}  // namespace verdalis
