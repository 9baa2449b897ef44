// The match-making screen's reel, stake animation and ways out.
#include "online/control_avatars.h"

#include "engine/audio/sound_player.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/render/pictures/catalog.h"
#include "engine/ui/animator.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "match/game_manager.h"
#include "match/match_events.h"
#include "match/static_strings.h"
#include "online/facebook_manager.h"
#include "online/matchmaking_rules.h"
#include "online/play_fab_manager.h"
#include "records/game.h"

#include <cmath>

namespace verdalis {
namespace {

// Null when there is no session or it has no client yet, so every use tests the result.
services::RoomClient* roomClient() {
    PlayFabManager* session = gm().playfabManager.get();
    return session ? session->room.get() : nullptr;
}

void show(const Ref<GameObject>& object, bool active) {
    if (object) object->setActive(active);
}

// The clamp matters because the fades step by float subtraction and may end a hair below 0.
void setAlpha(Graphic* graphic, float alpha) {
    if (graphic) graphic->color.a = std::clamp(alpha, 0.0f, 1.0f);
}

// Seconds as the bubble shows them: a whole number without decimals.
std::string wholeSeconds(float value) {
    // The tolerance hides float residue: 29.00001 becomes "29", while 2.5 keeps the six decimals
    // of `std::to_string`, "2.500000".
    float rounded = std::round(value);
    return std::fabs(value - rounded) < 1e-4f ? std::to_string(int(rounded)) : std::to_string(value);
}

constexpr const char* kSearchingTitle = "Buscando oponente";
constexpr const char* kFoundTitle = "¡Oponente encontrado!";
constexpr float kLongWaitSeconds = 30;
// How long the notice that the opponent cannot play stays up before `cancelGame` hides the screen.
constexpr float kCancelGameDelay = 5;
constexpr float kCancelMatchingDelay = 3;
// Set when the search opens and put back to 0 by both `cancelGame` and `cancelGameInvoke`.
constexpr int kDisconnectKeepAliveMs = 45000;
// Tiles that fall this far below the centre go back to the top.
constexpr float kWrapBelow = -200;

}  // namespace

// The reel's axis is local y with its sign turned: a tile at y -300 has the vertical 300.
// `setVertical` turns it back, so the two must keep the same convention.
float verticalOf(const GameObject& object) { return -object.transform().localPosition().y; }

void setVertical(GameObject& object, float vertical) {
    Vec3 p = object.transform().localPosition();
    object.transform().setLocalPosition({p.x, -vertical, p.z});
}

void setHorizontal(GameObject& object, float horizontal) {
    Vec3 p = object.transform().localPosition();
    object.transform().setLocalPosition({horizontal, p.y, p.z});
}

// Players that are already assigned are kept. `playSound` addresses them by place: 0 when a tile
// wraps, 1 when the reel stops, 2 when the stakes start to move, so their order on the object
// matters.
void ControlAvatars::awake() {
    // The screen's own sound players, on its object, in the order of their use.
    if (audioSources.empty())
        for (SoundPlayer* player : gameObject().getComponents<SoundPlayer>())
            audioSources.emplace_back(player);
}

void ControlAvatars::start() {
    gm().controlAvatars.reset(this);
    // `speed1` is the working speed that `update` lowers; `speed` stays untouched as the value to
    // start from again.
    speed1 = speed;
    buildReel();
}

// Builds the tiles once; a second call finds `avatars` filled and returns. Pictures are drawn at
// random without repeats, because each one drawn leaves the pool. When the pool runs out, the
// remaining tiles keep the picture the template gave them.
void ControlAvatars::buildReel() {
    if (!avatars.empty() || !reel || !tileTemplate) return;
    std::vector<PicturePtr> pool = sprites;
    for (int i = 0; i < addAvatars; ++i) {
        GameObject& tile = tileTemplate(*reel, i);
        if (Image* image = tile.getComponent<Image>(); image && !pool.empty()) {
            std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
            std::size_t at = pick(random_);
            image->picture = pool[at];
            pool.erase(pool.begin() + std::ptrdiff_t(at));
        }
        tile.transform().setLocalScale({1, 1, 1});
        tile.transform().setLocalPosition({0, 0, 0});
        // Tiles stack upwards from the centre: with a `tileWidth` of 100 they stand at 0, 100, 200
        // and so on. The last one made is therefore the topmost, which is what `lastAvatar` has to
        // name.
        setVertical(tile, float(i) * tileWidth);
        avatars.emplace_back(&tile);
        lastAvatar.reset(&tile);
    }
}

bool ControlAvatars::shown() const { return matchPlayersCanvas && matchPlayersCanvas->activeInHierarchy(); }

int ControlAvatars::playersInRoom() {
    PlayFabManager* session = gm().playfabManager.get();
    return session ? session->playersInRoom() : 0;
}

void ControlAvatars::setKeepAlive(int ms) {
    if (services::RoomClient* room = roomClient()) room->setBackgroundKeepAliveMs(ms);
}

void ControlAvatars::leaveRoomInactive() {
    if (services::RoomClient* room = roomClient(); room && room->inRoom()) room->leaveRoom(true);
}

void ControlAvatars::play(const Ref<GameObject>& object, const std::string& clip) {
    if (!object) return;
    if (Animator* animator = object->getComponent<Animator>()) animator->play(clip);
}

// An index without a player is silent, so the screen works with fewer sounds than it uses.
void ControlAvatars::playSound(std::size_t index) {
    if (index < audioSources.size() && audioSources[index]) audioSources[index]->play();
}

// Brings the screen back to the start of a search, whatever state the last one ended in. It undoes
// what `update`, `stopReel` and `countDownCoins` changed, and only then shows the canvas.
void ControlAvatars::reset() {
    auto& g = gm();
    // A delayed `cancelGame` or `cancelGameInvoke` from the previous search would otherwise close
    // the screen just opened.
    cancelInvoke();
    opponentActive = true;
    show(longTimeMessage, false);
    invoke("showLongTimeMessage", kLongWaitSeconds, [this] { showLongTimeMessage(); });
    Log::info("Timeout BIG");
    setKeepAlive(kDisconnectKeepAliveMs);

    if (rightCoins) setHorizontal(*rightCoins, rightCoinsPos);
    if (leftcoins) setHorizontal(*leftcoins, leftCoinsPos);
    if (centerCoins) setVertical(*centerCoins, centerCoinsPos);
    if (AvatarFrameMy) setHorizontal(*AvatarFrameMy, avatrLeftPos);
    if (AvatarFrameOpponent) setHorizontal(*AvatarFrameOpponent, avatarRightPos);
    if (vsText) setVertical(*vsText, vsTextpos);
    // `countDownCoins` fades both piles to nothing, so they need their opacity back. The labels
    // get theirs in `coinsAnimate`.
    for (const Ref<GameObject>* pile : {&leftcoins, &rightCoins})
        if (*pile) setAlpha((*pile)->getComponent<Image>(), 1);

    // The piles show what each player stakes at this table while the search runs.
    for (const Ref<Text>* label : {&myPayoutCoins, &oppontentPayoutCoins})
        if (*label) (*label)->setText(matchmaking::stakeLabel(g.payoutCoins));
    if (centerPayoutCoins) centerPayoutCoins->setText("0");
    speed1 = speed;
    if (titleText) titleText->setText(kSearchingTitle);
    if (opponentNameText) opponentNameText->setText("");
    foundPlayer = startedGame = playerRejected = changedAvatar = false;
    // The opponent was shown on one of the reel's own tiles. That tile gets back the picture
    // `update` saved from it before the reference is let go.
    if (OpponentAvatar) {
        if (Image* image = OpponentAvatar->getComponent<Image>()) image->picture = restoreSprite;
        OpponentAvatar.reset(nullptr);
    }
    // The reel starts again from its first arrangement, so the opponent's tile comes from the top.
    for (std::size_t i = 0; i < avatars.size(); ++i) {
        if (!avatars[i]) continue;
        avatars[i]->setActive(true);
        setHorizontal(*avatars[i], 0);
        setVertical(*avatars[i], float(i) * tileWidth);
        // After the loop this names the topmost tile again; `rollReel` stacks wrapped tiles on it,
        // so a stale value would break the spacing.
        lastAvatar = avatars[i];
    }
    show(rightCoins, true);
    show(leftcoins, true);
    // The pot waits out of sight until the stakes move ("CoinsCenter" brings it in).
    show(centerCoins, false);
    show(cantPlayNowOppo, false);
    show(cancelGameButton, true);
    show(matchPlayersCanvas, true);
    g.readyToAnimateCoins = false;
    play(AvatarFrameMy, "MySelector");
    play(AvatarFrameOpponent, "OpponentSelector");
}

void ControlAvatars::showLongTimeMessage() {
    // The timer keeps running after an opponent is found or the screen is closed, so both are
    // tested when it fires.
    if (foundPlayer || !shown() || !longTimeMessage) return;
    longTimeMessage->setActive(true);
    if (Text* text = longTimeMessage->getComponent<Text>())
        Log::info("Notice longTimeMessage: " + text->text);
}

void ControlAvatars::hideLongTimeMessage() { show(longTimeMessage, false); }

// Rolls the reel until an opponent is found, then slows it a little each frame. Below 70 % of the
// full speed the topmost tile takes the opponent's picture, and the reel stops when that tile
// reaches the centre. With a `speed` of 20 it loses 0.1 a frame, so the swap comes after about 60
// frames.
void ControlAvatars::update() {
    if (startedGame || !shown()) return;
    if (foundPlayer) {
        if (speed1 > 3) speed1 -= speed / 200;
        // `changedAvatar` lets the swap happen once. The topmost tile is taken because it has the
        // longest way left to the centre.
        if (speed1 < 0.7f * speed && !changedAvatar && lastAvatar) {
            changedAvatar = true;
            OpponentAvatar = lastAvatar;
            if (Image* image = OpponentAvatar->getComponent<Image>()) {
                // Saved so that `reset` can give the tile its own picture back.
                restoreSprite = image->picture;
                if (gm().avatarOpponent) {
                    Log::info("aqui esta la imagen del player");
                    image->picture = pictures::roundPortrait(gm().avatarOpponent);
                } else {
                    image->picture = noAvatarSprite;
                }
            }
        }
        // The reel must keep moving, or the chosen tile would not reach the centre and `stopReel`
        // would not run.
        if (speed1 <= 0) speed1 = speed / 100;
        if (OpponentAvatar && verticalOf(*OpponentAvatar) <= 0) {
            stopReel();
            return;
        }
    }
    rollReel();
}

// Moves each tile down by `speed1` and puts one that has passed the lower limit on top of
// `lastAvatar`, which then becomes that tile. The sound marks each wrap.
void ControlAvatars::rollReel() {
    for (std::size_t i = 0; i < avatars.size(); ++i) {
        GameObject* tile = avatars[i].get();
        if (!tile) continue;
        setVertical(*tile, verticalOf(*tile) - speed1);
        if (verticalOf(*tile) >= kWrapBelow || !lastAvatar) continue;
        // The first tile's new neighbour at the top has not moved yet this frame.
        float top = verticalOf(*lastAvatar) + tileWidth * tile->transform().localScale().y;
        // With four tiles 100 apart at -195, -95, 5 and 105 and a speed of 10, the first falls to
        // -205 and wraps to 105 + 100 - 10 = 195. The last then moves to 95, so the gap stays 100.
        setVertical(*tile, i == 0 ? top - speed1 : top);
        lastAvatar = avatars[i];
        playSound(0);
    }
}

// Ends the reel and decides what follows: a rejected match or a room holding the same user twice
// is cancelled, a room with fewer than two players shows the notice, and otherwise the stakes
// animation runs. It needs `OpponentAvatar` set, which `update` tests before calling.
void ControlAvatars::stopReel() {
    auto& g = gm();
    speed1 = 0;
    // The opponent's tile is one of these, so it has to be shown again after this loop.
    for (const auto& tile : avatars) show(tile, false);
    playSound(1);
    OpponentAvatar->setActive(true);
    OpponentAvatar->transform().setLocalPosition({0, 0, OpponentAvatar->transform().localPosition().z});
    if (opponentNameText) opponentNameText->setText(g.nameOpponent);
    // From here `update` returns at once, so this decision is made once per search.
    startedGame = true;
    if (playerRejected) {
        playerRejected = false;
        cancelGameInvoke();
        return;
    }
    services::RoomClient* room = roomClient();
    const auto* current = room ? room->currentRoom() : nullptr;
    // Counted now because the opponent may have left while the reel was slowing down.
    int players = playersInRoom();
    if (players < 2) {
        Log::info("player length: " + std::to_string(players));
        playerRejected = false;
        playerDisconnected();
    } else {
        std::string first, second;
        for (const auto& actor : current->actors) {
            if (actor.inactive) continue;
            (first.empty() ? first : second) = actor.userId;
        }
        // Equal ids mean the same account holds both places, and such a match is not started.
        if (first != second) {
            Log::info("CONTANDO");
            if (titleText) titleText->setText(kFoundTitle);
            // Must come before `countDownCoins`, which works on the labels and images this call
            // collects.
            coinsAnimate();
            play(AvatarFrameMy, "MySelectorMoveOut");
            play(AvatarFrameOpponent, "OpponentFrameMoveOut");
            play(vsText, "VsTextAnim");
            play(centerCoins, "CoinsCenter");
            play(leftcoins, "OppontentCoins");
            play(rightCoins, "MyCoinsA");
            startRoutine(countDownCoins(g.payoutCoins));
        } else {
            cancelGameInvoke();
        }
    }
    g.readyToAnimateCoins = true;
}

// Gathers the labels and coin images the countdown fades, and makes them opaque again, since an
// earlier countdown may have left them faded.
void ControlAvatars::coinsAnimate() {
    auto& g = gm();
    oppontent = oppontentPayoutCoins;
    my = myPayoutCoins;
    center = centerPayoutCoins;
    opImage.reset(oppontentCoinImage ? oppontentCoinImage->getComponent<Image>() : nullptr);
    myImage.reset(myCoinImage ? myCoinImage->getComponent<Image>() : nullptr);
    lc.reset(leftcoins ? leftcoins->getComponent<Image>() : nullptr);
    for (Graphic* graphic : {static_cast<Graphic*>(oppontent.get()), static_cast<Graphic*>(my.get()),
                             static_cast<Graphic*>(opImage.get()), static_cast<Graphic*>(myImage.get())})
        setAlpha(graphic, 1);
    std::string stake = matchmaking::stakeLabel(g.payoutCoins);
    if (oppontent) oppontent->setText(stake);
    if (my) my->setText(stake);
    if (center) center->setText("0");
}

Routine ControlAvatars::waitSecs(float secondsToWait) { co_await seconds(secondsToWait); }

// Runs on a fixed timeline: 2 s of pause, then `kCoinsSteps` steps 0.04 s apart that move the
// stakes into the pot, then 20 steps of 0.01 s that fade the piles. Only at the end does it call
// `startGame`, so stopping this routine also keeps the match from starting.
Routine ControlAvatars::countDownCoins(int count) {
    Log::info("STAET");
    startRoutine(waitSecs(5));
    Log::info("END");
    co_await seconds(2);
    playSound(2);
    float alpha = 1;
    for (int i = 1; i <= matchmaking::kCoinsSteps; ++i) {
        // After step 10 the labels are at 0.8; at this rate they would be invisible after 50
        // steps.
        alpha -= 0.02f;
        for (Graphic* graphic : {static_cast<Graphic*>(oppontent.get()), static_cast<Graphic*>(my.get()),
                                 static_cast<Graphic*>(opImage.get()), static_cast<Graphic*>(myImage.get())})
            setAlpha(graphic, alpha);
        matchmaking::CoinsStep step = matchmaking::coinsStep(count, i);
        if (oppontent) oppontent->setText(step.stakeText);
        if (my) my->setText(step.stakeText);
        if (center) center->setText(step.potText);
        if (i < matchmaking::kCoinsSteps) co_await seconds(0.04f);
    }
    Log::info("Stake shown: " + (my ? my->text : std::string()) + ", pot: " + (center ? center->text : ""));
    Image* rightPile = rightCoins ? rightCoins->getComponent<Image>() : nullptr;
    for (int i = 1; i <= 20; ++i) {
        // Computed from `i` rather than subtracted step by step: 0.95 at the first step, 0.5 at
        // the tenth, 0 at the last.
        float fade = 1 - 0.05f * float(i);
        if (Image* left = lc.get()) {
            left->color = Color::white();
            setAlpha(left, fade);
        }
        setAlpha(rightPile, fade);
        co_await seconds(0.01f);
    }
    startGame();
}

// Marks this device ready and, unless offline, announces the start with its cue and room. A failed
// send is only logged. The player count is taken last, so an opponent who left during the
// animation still ends the start.
void ControlAvatars::startGame() {
    auto& g = gm();
    PlayFabManager* session = nullptr;
    if (GameObject* holder = GameObject::findAny("PlayFabManager"))
        session = holder->getComponent<PlayFabManager>();
    if (session) session->imReady = true;
    if (!g.offlineMode) {
        Log::info("Se ha creado un RaiseEvent, eventCode:199 ----");
        // The values travel without names, so their order is the message's format: `cueIndex`,
        // `cueTime`, `RoomId`.
        protocol::MixedArray payload{protocol::Value(std::int32_t(g.cueIndex)),
                                     protocol::Value(std::int32_t(g.cueTime)), protocol::Value(g.RoomId)};
        bool sent = raiseMatchEvent(MatchEvent::MatchStart, protocol::Value(std::move(payload)));
        Log::info(sent ? "Se Envio el evento 199" : "No se envio el evento");
    }
    if (playersInRoom() < 2) {
        Log::info("Player Desconectado");
        playerDisconnected();
    }
}

// Ends the start when the opponent is gone: the notice is shown, the room is left at once, and the
// screen closes 5 s later.
void ControlAvatars::playerDisconnected() {
    // Stops a countdown still under way, which would otherwise go on to `startGame`.
    stopAllRoutines();
    show(rightCoins, false);
    show(leftcoins, false);
    if (cantPlayNowOppo) {
        cantPlayNowOppo->setActive(true);
        if (Text* text = cantPlayNowOppo->getComponent<Text>())
            Log::info("Notice cantPlayNowOppo: " + text->text);
    }
    // This device is no longer ready: an announcement still on its way must not start a match alone.
    if (PlayFabManager* session = gm().playfabManager.get())
        session->imReady = session->opponentReady = false;
    leaveRoomInactive();
    invoke("cancelGame", kCancelGameDelay, [this] { cancelGame(); });
}

// Only closes the screen; on the path through `playerDisconnected` the room has already been left.
void ControlAvatars::cancelGame() {
    show(cantPlayNowOppo, false);
    show(matchPlayersCanvas, false);
    setKeepAlive(0);
    Log::info("Timeout 1");
}

void ControlAvatars::cancelMatching() {
    // Hidden at once so that the button cannot be pressed again during the delay.
    show(cancelGameButton, false);
    invoke("cancelGameInvoke", kCancelMatchingDelay, [this] { cancelGameInvoke(); });
}

// The full cancel: leaves the room, hides the screen, clears the flags on the game manager and on
// the session, and lastly writes the closed record if there is one to close.
void ControlAvatars::cancelGameInvoke() {
    auto& g = gm();
    PlayFabManager* session = g.playfabManager.get();
    Log::info("Length: " + std::to_string(playersInRoom()));
    // Only the record of this room is closed, and only when this device holds it: the joining device holds
    // none, and a record left from an earlier match must not be rewritten.
    std::shared_ptr<Game> record = session ? session->game() : nullptr;
    bool closing = record && !g.RoomId.empty() && record->Id_Juego == g.RoomId;
    if (closing) {
        // Changed in memory here; `registrarPartida` is called with it at the end, and the shared
        // pointer keeps the record alive until then.
        record->Estado = GameState::Cerrado;
        record->PlayersCount = 0;
    } else {
        Log::info("No match record of " + g.RoomId + " is held here; nothing to close");
    }
    leaveRoomInactive();
    show(matchPlayersCanvas, false);
    setKeepAlive(0);
    Log::info("Timeout 2");
    foundPlayer = playerRejected = false;
    g.roomOwner = false;
    if (session) {
        session->roomOwner = false;
        session->imReady = false;
        session->opponentReady = false;
    }
    g.resetAllData();
    if (closing && session) {
        session->registrarPartida(record);
        session->registrarMovimiento("PARTIDA", "Se ha cerrado la partida " + g.RoomId, 0, session->PlayFabId,
                                     "admin");
    }
}

void ControlAvatars::hideMessageBubble() { play(messageBubble, "HideBubble"); }

// Refreshes the waiting text until the time is used up, the opponent is back or the opponent
// counts as disconnected. In the last case the text is left as it is, so another message there is
// not overwritten.
Routine ControlAvatars::updateMessageBubbleText() {
    auto& g = gm();
    for (;;) {
        co_await seconds(2);
        waitingOpponentTime -= 1;
        if (!g.opponentDisconnected && messageBubbleText)
            messageBubbleText->setText(StaticStrings::waitingForOpponent + std::string(" ") +
                                       wholeSeconds(waitingOpponentTime));
        if (!(waitingOpponentTime > 0 && !opponentActive && !g.opponentDisconnected)) co_return;
    }
}

// Starts the wait for an opponent who paused. The text is set here as well because the routine
// sleeps before its first update, and the bubble would otherwise open with old text.
void ControlAvatars::opponentPaused() {
    waitingOpponentTime = StaticStrings::photonDisconnectTimeout;
    // Must be false before the routine runs, since `updateMessageBubbleText` ends as soon as it
    // finds the opponent active.
    opponentActive = false;
    if (messageBubbleText)
        messageBubbleText->setText(StaticStrings::waitingForOpponent + std::string(" ") +
                                   wholeSeconds(waitingOpponentTime));
    play(messageBubble, "ShowBubble");
    if (messageBubbleText) Log::info("Notice messageBubble: " + messageBubbleText->text);
    startRoutine(updateMessageBubbleText());
}

void ControlAvatars::opponentResumed() {
    cancelInvoke("showLongTimeMessage");
    // This also ends the countdown, which notices it at its next wake-up.
    opponentActive = true;
    play(messageBubble, "HideBubble");
    Log::info("The opponent is back on the match-making screen");
}

// Tells the opponent that this device went to the background or came back, but only while the
// match-making screen is up.
void ControlAvatars::onApplicationPause(bool paused) {
    if (!shown()) return;
    bool sent = raiseMatchEvent(paused ? MatchEvent::PausedMatchmaking : MatchEvent::ResumedMatchmaking,
                                protocol::Value(std::int32_t(1)));
    // Flushed at once because a paused app may be suspended before the queued event would go out
    // by itself.
    if (services::RoomClient* room = roomClient()) room->flush();
    Log::info(std::string(paused ? "Application pause" : "Application resume") + (sent ? "" : " (not sent)"));
}

}  // namespace verdalis
