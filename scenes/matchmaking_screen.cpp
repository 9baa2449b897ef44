#include "scenes/matchmaking_screen.h"

#include "engine/audio/sound_player.h"
#include "engine/audio/synth/sound_bank.h"
#include "engine/render/pictures/catalog.h"
#include "engine/ui/animator.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/standard_clips.h"
#include "engine/ui/ui_factory.h"
#include "match/game_manager.h"
#include "online/control_avatars.h"
#include "online/set_my_data.h"
#include "scenes/screen_style.h"

namespace verdalis {
namespace {

using namespace screens;
using namespace matchscreen;

constexpr float kPortrait = 170;

Animator& animatorWith(GameObject& object, std::initializer_list<const char*> names) {
    Animator& animator = object.addComponent<Animator>();
    for (const char* name : names)
        if (auto clip = clips::byName(name)) animator.addClip(*clip);
    return animator;
}

// A dark pill with a coin at its left and an amount beside it.
Image& coinPill(GameObject& parent, const std::string& name, Vec2 at, Vec2 size, const std::string& coinName,
                const std::string& labelName, Text*& label) {
    Image& pill = ui::image(parent, name, {at, size}, roundedBox(0.5f, size), Color(0, 0, 0, 0.55f));
    pill.rect()->raycastTarget = false;
    float side = size.y - 10;
    ui::image(pill.gameObject(), coinName, {{8, 0}, {side, side}, {0, 0.5f}, {0, 0.5f}}, pictures::coin())
        .rect()
        ->raycastTarget = false;
    Text& amount = ui::text(pill.gameObject(), labelName,
                            {{side + 16, 0}, {size.x - side - 28, size.y - 8}, {0, 0.5f}, {0, 0.5f}}, "0", 28,
                            palette::kGold);
    amount.bold = true;
    amount.bestFit = true;
    amount.wrap = false;
    label = &amount;
    return pill;
}

// A player's frame: a panel with a gold edge, the picture's place at the top and the name at the bottom.
GameObject& playerFrame(GameObject& parent, const std::string& name, const std::string& labelName, float x,
                        Text*& nameText) {
    Image& edge = ui::image(parent, name, {{x, kFrameY}, kFrameSize}, roundedBox(0.1f, kFrameSize),
                            palette::kGold.withAlpha(0.9f));
    edge.rect()->raycastTarget = false;
    Vec2 inner = kFrameSize - Vec2{8, 8};
    ui::image(edge.gameObject(), "Panel", {{0, 0}, inner}, roundedBox(0.1f, inner), Color::hex(0x0b2a1b))
        .rect()
        ->raycastTarget = false;
    Text& label = ui::text(edge.gameObject(), labelName, {{0, -16}, {kFrameSize.x - 24, 40}, {0.5f, 1}}, "",
                           26, Color::white());
    label.bold = true;
    label.bestFit = true;
    label.wrap = false;
    nameText = &label;
    return edge.gameObject();
}

}  // namespace

MatchmakingScreen buildMatchmakingScreen(GameObject& menuCanvas) {
    MatchmakingScreen out;
    auto& g = gm();

    // ---- the match-making screen ----
    GameObject& screen = ui::group(menuCanvas, "matchPlayersCanvas", {});
    UiRect::of(screen)->stretch = true;
    Image& cover = backdrop(screen);
    cover.rect()->raycastTarget = true;  // the menu under it takes no presses
    out.matchPlayersCanvas.reset(&screen);

    Text& title =
        ui::text(screen, "MatchTitle", {{0, -310}, {700, 56}}, "Buscando oponente", 36, palette::kLight);
    title.bold = true;
    title.shadow = Color(0, 0, 0, 0.5f);
    Text& longWait = notice(screen, "longTimeMessage", {{0, -262}, {800, 36}}, Color::hex(0xffe082));
    longWait.setText("La búsqueda está tardando más de lo normal. Sigue esperando o cancela.");

    Text* myName = nullptr;
    GameObject& myFrame = playerFrame(screen, "AvatarFrameMy", "namePlayer", -kFrameX, myName);
    Image& myAvatar =
        ui::image(myFrame, "avatar", {{0, -30}, {kPortrait, kPortrait}}, pictures::avatarPlaceholder());
    myAvatar.preserveAspect = true;
    animatorWith(myFrame, {"MySelector", "MySelectorMoveOut"});

    Text* opponentName = nullptr;
    GameObject& opponentFrame =
        playerFrame(screen, "AvatarFrameOpponent", "opponentNameText", kFrameX, opponentName);
    GameObject& reel = ui::group(opponentFrame, "Reel", {{0, -30}, {kPortrait + 10, kPortrait + 10}});
    UiRect::of(reel)->clipChildren = true;
    animatorWith(opponentFrame, {"OpponentSelector", "OpponentFrameMoveOut"});

    Text& vs = ui::text(screen, "vsText", {{0, kFrameY}, {150, 90}}, "VS", 64, palette::kGold);
    vs.bold = true;
    vs.shadow = Color(0, 0, 0, 0.6f);
    animatorWith(vs.gameObject(), {"VsTextAnim"});

    Text *myStake = nullptr, *opponentStake = nullptr, *pot = nullptr;
    Image& left =
        coinPill(screen, "leftcoins", {-kFrameX, kPileY}, {200, 56}, "myCoinImage", "myPayoutCoins", myStake);
    animatorWith(left.gameObject(), {"OppontentCoins"});
    Image& right = coinPill(screen, "rightCoins", {kFrameX, kPileY}, {200, 56}, "oppontentCoinImage",
                            "oppontentPayoutCoins", opponentStake);
    animatorWith(right.gameObject(), {"MyCoinsA"});
    Image& potPill =
        coinPill(screen, "centerCoins", {0, 550}, {220, 64}, "centerCoinImage", "centerPayoutCoins", pot);
    animatorWith(potPill.gameObject(), {"CoinsCenter"});

    Text& cantPlay = notice(screen, "cantPlayNowOppo", {{0, 252}, {800, 32}}, Color::hex(0xffb4a8));
    cantPlay.setText("Tu oponente no puede jugar ahora");

    Image& bubble = ui::image(screen, "messageBubble", {{kFrameX, -218}, {320, 50}}, pictures::bubble());
    bubble.rect()->raycastTarget = false;
    Text& bubbleText =
        ui::text(bubble.gameObject(), "messageBubbleText", {{0, 0}, {296, 40}}, "", 22, palette::kInk);
    bubbleText.bestFit = true;
    bubbleText.wrap = false;
    animatorWith(bubble.gameObject(), {"ShowBubble", "HideBubble"});
    bubble.gameObject().setActive(false);

    Button& cancel = ui::button(screen, "cancelGameButton", {{0, 305}, {240, 58}}, "Cancelar",
                                Color::hex(0x8e2424), Color::white(), 26);
    cancel.operation = "cancelMatching";
    out.cancelButton.reset(&cancel);

    // ---- the controllers ----
    GameObject& holder = GameObject::create("ControlAvatars");
    holder.transform().setParent(&menuCanvas.transform());
    for (auto clip : {sounds::clockTick(), sounds::ballClick(), sounds::trayRoll()})
        holder.addComponent<SoundPlayer>(clip, 0.6f);
    ControlAvatars& avatars = holder.addComponent<ControlAvatars>();
    avatars.reel.reset(&reel);
    avatars.tileWidth = kTileSpacing;
    avatars.tileTemplate = [](GameObject& parent, int index) -> GameObject& {
        Image& tile = ui::image(parent, "AvatarTile" + std::to_string(index), {{0, 0}, {150, 150}},
                                pictures::avatarPlaceholder());
        tile.preserveAspect = true;
        tile.rect()->raycastTarget = false;
        return tile.gameObject();
    };
    for (int ball = 1; ball <= 15; ++ball) avatars.sprites.push_back(pictures::ballIcon(ball));
    avatars.noAvatarSprite = pictures::avatarPlaceholder();
    avatars.avatrLeftPos = avatars.leftCoinsPos = -kFrameX;
    avatars.avatarRightPos = avatars.rightCoinsPos = kFrameX;
    avatars.centerCoinsPos = -550;
    avatars.vsTextpos = -kFrameY;
    avatars.AvatarFrameMy.reset(&myFrame);
    avatars.AvatarFrameOpponent.reset(&opponentFrame);
    avatars.vsText.reset(&vs.gameObject());
    avatars.centerCoins.reset(&potPill.gameObject());
    avatars.leftcoins.reset(&left.gameObject());
    avatars.rightCoins.reset(&right.gameObject());
    auto childNamed = [](Image& pill, const char* name) {
        Transform* child = pill.gameObject().transform().find(name);
        return child ? &child->gameObject() : nullptr;
    };
    avatars.myCoinImage.reset(childNamed(left, "myCoinImage"));
    avatars.oppontentCoinImage.reset(childNamed(right, "oppontentCoinImage"));
    avatars.myPayoutCoins.reset(myStake);
    avatars.oppontentPayoutCoins.reset(opponentStake);
    avatars.centerPayoutCoins.reset(pot);
    avatars.opponentNameText.reset(opponentName);
    avatars.cancelGameButton.reset(&cancel.gameObject());
    avatars.matchPlayersCanvas.reset(&screen);
    avatars.cantPlayNowOppo.reset(&cantPlay.gameObject());
    avatars.longTimeMessage.reset(&longWait.gameObject());
    avatars.messageBubble.reset(&bubble.gameObject());
    avatars.messageBubbleText.reset(&bubbleText);
    avatars.titleText.reset(&title);
    out.controlAvatars.reset(&avatars);
    Ref<ControlAvatars> owner(&avatars);
    cancel.onClick.addListener([owner] {
        if (owner) owner->cancelMatching();
    });

    SetMyData& header = myFrame.addComponent<SetMyData>();
    header.avatar.reset(&myAvatar);
    header.namePlayer.reset(myName);
    header.matchCanvas.reset(&screen);
    header.controlAvatars.reset(&holder);
    header.backButton.reset(&cancel.gameObject());
    out.setMyData.reset(&header);
    // The menu registers the screen's parts at once: the screen itself stays hidden until a search.
    g.matchPlayerObject.reset(&myFrame);
    g.backButtonMatchPlayers.reset(&cancel.gameObject());
    g.MatchPlayersCanvas.reset(&screen);
    screen.setActive(false);
    return out;
}

}  // namespace verdalis
