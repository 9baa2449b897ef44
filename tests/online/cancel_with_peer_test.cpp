// The cancel exchange and leaving the match between this device and the other one (match_with_peer.h: the
// other device a process of its own, both in one room of a real server). Proposed here or there, accepted or
// refused, confirmed or not: both ends agree on whether the match is cancelled, and a cancelled match goes
// to "Menu" with the refund recorded on the server.
#include "match_with_peer.h"

#include "online/photon_chat_listener2.h"
#include "online/play_fab_add_friend.h"

namespace verdalis {
namespace {

using CancelWithPeerTest = MatchWithPeerTest;

Button* button(const char* object) {
    GameObject* go = GameObject::findAny("SmallMenu");
    Transform* found = go ? go->transform().find(object) : nullptr;
    return found ? found->gameObject().getComponent<Button>() : nullptr;
}

void click(const char* object) {
    GameObject* go = GameObject::findAny(object);
    ASSERT_NE(go, nullptr) << object;
    Button* button = go->getComponent<Button>();
    ASSERT_NE(button, nullptr) << object;
    button->click();
}

// Opens the match's menu and, once it has slid in and takes presses, presses its button `object`.
void openMenuAndClick(const char* object) {
    click("MenuButton");
    for (int frame = 0; frame < 60 && !button(object)->acceptsPress(); ++frame) Engine::current()->frame();
    ASSERT_TRUE(button(object)->acceptsPress()) << object;
    click(object);
}

enum class Start { Proposed, Offered };
struct Case {
    const char* name;
    Start start;
    // What the other device answers once it heard this device (86 to a proposal, 87 after an acceptance);
    // nothing when it stays silent.
    std::optional<std::pair<int, bool>> answer;
    // The proposer closed the record for the cancel, though its confirmation never came.
    bool recordClosedByProposer;
    bool cancelled;
    int otherHears;  // the event of this device the other one hears last
};

const Case kCases[] = {
    {"ProposedHereAndAccepted", Start::Proposed, std::pair{86, true}, false, true, 87},
    {"ProposedHereAndRefused", Start::Proposed, std::pair{86, false}, false, false, 85},
    {"OfferedAcceptedHereAndConfirmed", Start::Offered, std::pair{87, true}, false, true, 86},
    {"OfferedAcceptedHereNeverConfirmed", Start::Offered, std::nullopt, false, false, 86},
    {"OfferedAcceptedHereNeverConfirmedButClosed", Start::Offered, std::nullopt, true, true, 86},
};

class CancelCaseTest : public MatchWithPeerTest, public ::testing::WithParamInterface<Case> {};

TEST_P(CancelCaseTest, BothEndsAgreeWhetherTheMatchIsCancelled) {
    const Case& c = GetParam();
    auto& g = GameManager::Instance();
    g.partidaCancelada = false;
    session->aceptacionRecibida = false;
    const std::string room = "PARTIDA" + session->PlayFabId + "-241226101010000000";
    startMatch(room);
    std::size_t from = Log::count();
    int first = 0;
    if (c.start == Start::Proposed) {
        openMenuAndClick("CancelButton");
        first = 85;
    } else {
        other->raise(85, true);
        ASSERT_TRUE(until([&] {
            return PhotonChatListener2::current() && PhotonChatListener2::current()->okButton->acceptsPress();
        }));
        PhotonChatListener2::current()->okButton->click();
        first = 86;
    }
    ASSERT_TRUE(until([&] {
        other->poll();
        return other->count(first) == 1;
    }));
    if (c.answer) other->raise(c.answer->first, c.answer->second);
    if (c.recordClosedByProposer) {
        Game closed;
        closed.Id_Juego = room;
        closed.Estado = GameState::Cerrado;
        closed.PlayerOwner = "the-other-device";
        closed.Apuesta = 0;
        storeGame(closed);
    }
    // Silence is waited out on the steady clock (the answer limit), then the record decides.
    ASSERT_TRUE(until(
        [&] {
            return c.cancelled ? scene() == "Menu" : logged(c.answer ? "RECHAZO" : "no confirmó", from) > 0;
        },
        40s));
    engine.runFrames(10);
    other->poll();
    EXPECT_EQ(other->count(c.otherHears), 1);
    // A cancelled match's stake is given back once, by the menu as it opens, which lowers the flag.
    EXPECT_FALSE(g.partidaCancelada);
    EXPECT_EQ(logged("se devuelve True el valor de", from), c.cancelled ? 1 : 0);
    EXPECT_EQ(scene(), c.cancelled ? "Menu" : "GameScene");
    if (c.cancelled)
        EXPECT_TRUE(until([&] {
            return logged("MOVIMIENTO REALIZADO", from) > 0 && logged("DEVOLUCION", from) > 0;
        })) << "the refund reached the server";
    else
        EXPECT_EQ(logged("DEVOLUCION", from), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, CancelCaseTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(CancelWithPeerTest, LeavingTellsTheOtherDeviceAndGoesToTheMenu) {
    const std::string room = "PARTIDA" + session->PlayFabId + "-241226131313000000";
    startMatch(room);
    openMenuAndClick("LeaveButton");
    ASSERT_TRUE(until([&] { return scene() == "Menu"; }));
    EXPECT_TRUE(until([&] {
        other->poll();
        return other->count(3) == 1;
    })) << "the other device hears that this one gave the match up";
    EXPECT_FALSE(Settings::get().hasKey("roomId"));
    EXPECT_TRUE(until([&] { return !session->room->inRoom(); })) << "the room is left";
}

}  // namespace
}  // namespace verdalis
