// The challenge dialog of the menu, the match's dialog and the match's menu come and go as a player sees and
// touches them, on a headless engine with the real screens: on the way in a panel shows part-faded and out of
// its place and takes no press; settled it is in its place at full opacity and takes presses; on the way out
// it takes none and stays on until the end, then goes off. A way in cut short by a way out, and that one by
// a way in again, leaves the panel where it rests.
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/scenes.h"
#include "engine/ui/button.h"
#include "engine/ui/ui_factory.h"
#include "engine/ui/ui_rect.h"
#include "match/game_manager.h"
#include "online/photon_chat_listener.h"
#include "online/photon_chat_listener2.h"
#include "online/play_fab_add_friend.h"
#include "scenes/friends_menu.h"
#include "scenes/match_menu.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace verdalis {
namespace {

class DialogMotionTest : public ::testing::Test {
protected:
    void SetUp() override {
        GameManager::Instance().offlineMode = false;
        engine.scenes().registerScene("Both", [] {
            GameObject& canvas = ui::canvas("MenuCanvas");
            GameObject& mainMenu = ui::group(canvas, "MainMenu", {});
            buildFriendsScreens(canvas, mainMenu);
            buildMatchMenu();
        });
        engine.scenes().loadScene("Both");
        engine.scenes().applyPendingLoad();
        engine.runFrames(2);
    }
    Engine engine;
};

struct Panel {
    const char* name;
    std::function<void()> show, hide;
    std::function<bool()> shown;
    GameObject* root;    // what goes on and off
    GameObject* moving;  // what slides
    Button* button;      // one of its buttons
};

TEST_F(DialogMotionTest, APanelTakesPressesOnlyOnceInAndGoesOffOnlyAtTheEndOfItsWayOut) {
    PhotonChatListener* invitation = PhotonChatListener::current();
    PhotonChatListener2* notice = PhotonChatListener2::current();
    auto* menu = GameObject::findAny("PlayFabAddFriend")->getComponent<PlayFabAddFriend>();
    ASSERT_TRUE(invitation && notice && menu);
    const invitation::Message message{invitation::Kind::Send, "b2a1", "Ana", 500, 3};
    const std::vector<Panel> panels = {
        {"the menu's challenge dialog", [&] { invitation->showInvitation(message, "a1"); },
         [&] { invitation->hideDialog("rejected"); }, [&] { return invitation->shown(); },
         invitation->panel.get(),
         invitation->panel->transform().find("Panel")
             ? &invitation->panel->transform().find("Panel")->gameObject()
             : nullptr,
         invitation->acceptButton.get()},
        {"the match's dialog", [&] { notice->showCancelarDialog("Luis", "l1", "room"); },
         [&] { notice->hideDialog("rejected"); }, [&] { return notice->shown(); }, notice->panel.get(),
         notice->panel->transform().find("Panel") ? &notice->panel->transform().find("Panel")->gameObject()
                                                  : nullptr,
         notice->okButton.get()},
        {"the match's menu", [&] { menu->showMenu(); }, [&] { menu->hideMenu(); },
         [&] { return menu->menuShown(); }, menu->menuObject.get(), menu->menuObject.get(),
         menu->menuObject->transform().find("CancelButton")->gameObject().getComponent<Button>()},
    };
    for (const Panel& p : panels) {
        SCOPED_TRACE(p.name);
        ASSERT_TRUE(p.root && p.moving && p.button);
        ASSERT_FALSE(p.root->activeSelf());
        const Vec3 rest = p.moving->transform().localPosition();
        int clicks = 0;
        p.button->onClick.addListener([&clicks] { ++clicks; });
        // What the player sees of the button: the product of the opacities above it.
        auto opacity = [&] { return UiRect::of(p.button->gameObject())->layout().opacity; };

        p.show();
        engine.runFrames(6);  // 0.1 s in
        EXPECT_TRUE(p.root->activeSelf());
        EXPECT_TRUE(p.shown());
        EXPECT_LT(opacity(), 1.0f) << "still fading in";
        EXPECT_NE(p.moving->transform().localPosition(), rest) << "still sliding in";
        EXPECT_FALSE(p.button->acceptsPress());
        p.button->click();
        EXPECT_EQ(clicks, 0) << "a press on the way in does nothing";

        engine.runFrames(30);
        EXPECT_FLOAT_EQ(opacity(), 1.0f);
        EXPECT_EQ(p.moving->transform().localPosition(), rest);
        EXPECT_TRUE(p.button->acceptsPress());

        p.hide();
        engine.runFrames(3);
        EXPECT_TRUE(p.root->activeSelf()) << "still on its way out";
        EXPECT_FALSE(p.shown());
        EXPECT_FALSE(p.button->acceptsPress());
        engine.runFrames(30);
        EXPECT_FALSE(p.root->activeSelf());

        // Cut short both ways: it still comes to rest in its place, and goes.
        p.show();
        engine.runFrames(5);
        p.hide();
        engine.runFrames(4);
        p.show();
        engine.runFrames(40);
        EXPECT_EQ(p.moving->transform().localPosition(), rest);
        EXPECT_TRUE(p.button->acceptsPress());
        p.button->click();
        EXPECT_EQ(clicks, 1) << "settled, a press does what it says";
        p.hide();
        engine.runFrames(40);
        EXPECT_FALSE(p.root->activeSelf());
        EXPECT_EQ(p.moving->transform().localPosition(), rest);
    }
}

}  // namespace
}  // namespace verdalis
