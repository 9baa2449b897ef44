// The cancel exchange on one device, on a headless engine: the events of the other device are handed to the
// session manager as the room service delivers them, so repeats and late echoes can be sent at will. Each end
// of the exchange closes the record and records the refund once, whatever arrives twice; a refusal or a
// payload of the wrong type changes nothing; an answer that cannot be sent is a lost connection, never a
// silent drop.
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/scenes.h"
#include "engine/ui/button.h"
#include "match/game_manager.h"
#include "online/connection_lost_controller.h"
#include "online/photon_chat_listener2.h"
#include "online/play_fab_manager.h"
#include "records/game.h"
#include "scenes/connection_lost_dialog.h"
#include "scenes/match_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace verdalis {
namespace {

struct Movement {
    std::string tipo, descripcion;
    std::int64_t monto;
    std::string people, origin;
};

// The session manager with its movement writes kept in memory instead of sent.
class RecordingSession : public PlayFabManager {
public:
    std::vector<Movement> movements;
    std::vector<std::string> activities;
    bool registrarMovimiento(const std::string& tipo, const std::string& descripcion, std::int64_t monto,
                             const std::string& people_id, const std::string& origin_id) override {
        movements.push_back({tipo, descripcion, monto, people_id, origin_id});
        return true;
    }
    bool registrarActividad(const std::string& descripcion, const std::string&) override {
        activities.push_back(descripcion);
        return true;
    }
    int count(const std::string& tipo) const {
        int n = 0;
        for (const Movement& m : movements) n += m.tipo == tipo;
        return n;
    }
};

class CancelExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.scenes().registerScene("Match", [] { buildMatchMenu(); });
        engine.scenes().registerScene("Menu", [] {});
        engine.scenes().loadScene("Match");
        engine.scenes().applyPendingLoad();
        auto& g = GameManager::Instance();
        g.offlineMode = false;
        g.partidaCancelada = false;
        g.RoomId = "PARTIDAowner-241226101010000000";
        g.payoutCoins = 5000;
        g.nameMy = "Ana";
        g.nameOpponent = "Luis";
        session = &GameObject::create("PlayFabManager").addComponent<RecordingSession>();
        session->PlayFabId = "ana";
        session->playFabIdOponente = "luis";
        auto record = std::make_shared<Game>();
        record->Id_Juego = g.RoomId;
        record->Estado = GameState::Jugando;
        record->PlayerOwner = "luis";
        record->Apuesta = 10000;
        session->game(record);
        engine.runFrames(2);
    }
    void TearDown() override {
        if (GameObject* lost = GameObject::findAny("ConnectionLostController")) GameObject::destroy(lost);
        engine.runFrames(1);
    }
    void receive(MatchEvent event, protocol::Value payload) {
        session->onEvent(matchEventCode(event), payload, 2);
        engine.runFrames(1);
    }

    Engine engine;
    RecordingSession* session = nullptr;
};

TEST_F(CancelExchangeTest, EachEndClosesAndRefundsOnceWhateverArrivesTwice) {
    using V = protocol::Value;
    struct Case {
        const char* name;
        std::vector<std::pair<MatchEvent, V>> events;
        bool recordOfThisMatch;
        int closes;   // "PARTIDA" movements: the proposer closing the record
        int refunds;  // "DEVOLUCION" movements
        bool recordClosed;
        bool cancelled;
    };
    const std::vector<Case> cases{
        {"accepted twice",
         {{MatchEvent::CancelAnswer, V(true)}, {MatchEvent::CancelAnswer, V(true)}},
         true,
         1,
         1,
         true,
         true},
        {"accepted, then a confirmation echoed",
         {{MatchEvent::CancelAnswer, V(true)}, {MatchEvent::CancelConfirmed, V(true)}},
         true,
         1,
         1,
         true,
         true},
        {"refused", {{MatchEvent::CancelAnswer, V(false)}}, true, 0, 0, false, false},
        {"confirmed twice on the responder",
         {{MatchEvent::CancelConfirmed, V(true)}, {MatchEvent::CancelConfirmed, V(true)}},
         true,
         0,
         1,
         false,
         true},
        {"an answer that is not true or false",
         {{MatchEvent::CancelAnswer, V(std::int32_t(1))}},
         true,
         0,
         0,
         false,
         false},
        {"accepted with the record of an earlier match held",
         {{MatchEvent::CancelAnswer, V(true)}},
         false,
         1,
         1,
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        auto& g = GameManager::Instance();
        if (!c.recordOfThisMatch) session->game()->Id_Juego = "PARTIDAowner-older";
        session->aceptacionRecibida = false;
        for (const auto& [event, payload] : c.events) receive(event, payload);

        EXPECT_EQ(session->count("PARTIDA"), c.closes);
        EXPECT_EQ(session->count("DEVOLUCION"), c.refunds);
        EXPECT_EQ(session->game()->Estado == GameState::Cerrado, c.recordClosed);
        EXPECT_EQ(g.partidaCancelada, c.cancelled);
        if (c.recordClosed) {
            EXPECT_EQ(session->game()->Apuesta, 0);
            // The owner is the opponent, so the other player of the record is this one.
            EXPECT_EQ(session->game()->PlayerOpponnet, "ana");
        }
        for (const Movement& m : session->movements) {
            if (m.tipo != "DEVOLUCION") continue;
            EXPECT_EQ(m.descripcion, "Devolución por cancelación de la partida " + g.RoomId);
            EXPECT_EQ(m.monto, 5000);
            EXPECT_EQ(m.people, "admin");
            EXPECT_EQ(m.origin, "ana");
        }
        // A cancelled match goes back to the menu; one going on stays.
        engine.runFrames(5);
        EXPECT_EQ(engine.scenes().activeSceneName(), c.cancelled ? "Menu" : "Match");
    }
}

TEST_F(CancelExchangeTest, TheProposalShowsTheDialogAndAnAnswerThatCannotBeSentOpensTheConnectionLostPath) {
    ConnectionLostController& lost = buildConnectionLostDialog();
    engine.runFrames(1);
    receive(MatchEvent::CancelRequest, protocol::Value(true));
    PhotonChatListener2* dialog = PhotonChatListener2::current();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->shown());
    EXPECT_EQ(dialog->text->text, "Luis te sugiere que cancelen la partida");
    EXPECT_TRUE(dialog->okButton->gameObject().activeSelf());
    EXPECT_TRUE(dialog->rejectButton->gameObject().activeSelf());
    EXPECT_FALSE(dialog->acceptButton->gameObject().activeSelf());

    // Accepting needs event 86 to reach the other device; this one is in no room, so it cannot.
    engine.runFrames(20);  // the dialog takes presses once it is in
    dialog->okButton->click();
    engine.runFrames(1);
    EXPECT_FALSE(dialog->shown());
    EXPECT_FALSE(GameManager::Instance().partidaCancelada) << "a cancel the other device never heard";
    EXPECT_TRUE(lost.SinConexion);
    EXPECT_TRUE(lost.canvas->activeSelf());
}

}  // namespace
}  // namespace verdalis
