// The menu through the real game and a real server, one device signed in as a guest: the header's name and
// balance (the label's format as coins arrive), the name change refusing each bad name with its own text
// and keeping the record, the registration card's refusals and its stored data, and a stored match that is
// gone ending its check at once.

#include <chrono>
#include <thread>

#include "menus/menu_rules.h"
#include "protocol/catalogue.h"
#include "sign_in_fixture.h"

namespace verdalis::e2e {
namespace {

constexpr const char* kReserved = "DameMonedasYa";

class MenuTest : public SignInTest {
protected:
    void SetUp() override {
        gameKeys["addCoinsHackString"] = kReserved;
        SignInTest::SetUp();
    }

    void signIn() {
        startGame();
        press("GuestLogin");
        ASSERT_TRUE(waitScene("Menu", 60));
        id = storedId();
        ASSERT_FALSE(id.empty());
        must({{"cmd", "frames"}, {"n", 5}});
    }

    void grant(long amount) {
        test::CommandResult r = test::runServerCommand(
            {"coins", "grant", "--data", server().dataDir().string(), id, std::to_string(amount)});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }

    Json textOf(const std::string& object) { return must({{"cmd", "text"}, {"object", object}}); }

    // Runs frames until the object's text is `expected` (wall clock bound); the text it last showed.
    std::string waitText(const std::string& object, const std::string& expected, double seconds = 20) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        std::string shown;
        do {
            shown = textOf(object)["text"];
            if (shown == expected) break;
            must({{"cmd", "frames"}, {"n", 6}});
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < until);
        return shown;
    }

    bool logged(const std::string& text, long from) {
        const Json log = must({{"cmd", "log"}, {"from", from}});  // kept: the loop reads into it
        for (const Json& line : log["lines"])
            if (line.get<std::string>().find(text) != std::string::npos) return true;
        return false;
    }

    std::string id;
};

TEST_F(MenuTest, TheHeaderShowsTheNameAndTheBalanceInTheLabelFormatAsCoinsArrive) {
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    std::string name = must({{"cmd", "state"}})["nameMy"];
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(textOf("playerName")["text"], name);
    EXPECT_TRUE(textOf("gameTitle")["active"]) << "the menu page is shown first";
    EXPECT_FALSE(textOf("TournamentsNote")["active"]);
    // The balance as each grant brings it: the listener refreshes the label without a new scene.
    struct Case {
        long grant;
        const char* shown;
    };
    const Case cases[] = {{0, "0"}, {5, "05"}, {945, "950"}, {1233617, "1 234 567"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        if (c.grant) grant(c.grant);
        EXPECT_EQ(waitText("coinsTextMenu", c.shown), c.shown);
    }
}

TEST_F(MenuTest, TheNameChangeRefusesEachBadNameWithItsTextAndChangesNothing) {
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    const std::string before = must({{"cmd", "state"}})["nameMy"];
    press("showChangeDialog");
    struct Case {
        std::string name;
        const char* refusal;
    };
    const Case cases[] = {
        {"", menu::kNameEmpty},
        {"ab", menu::kNameTooShort},
        {std::string(21, 'x'), menu::kNameTooLong},
        {kReserved, menu::kNameReserved},
        // A challenge carries "name;fee;table": this name would move the stake into the table's place.
        {"Ana;100000;7", menu::kNameSemicolon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.name + "\"");
        long from = logNext();
        type("inputNewName", c.name);
        press("changeUserName");
        EXPECT_TRUE(waitLog(std::string("Notice tooShortText: ") + c.refusal, from, 10));
        EXPECT_TRUE(active("changeDialog")) << "the dialog stays open";
        EXPECT_EQ(must({{"cmd", "state"}})["nameMy"], before);
        EXPECT_EQ(textOf("playerName")["text"], before);
    }
    EXPECT_EQ(recordOf(id)["playerName"], before) << "the record keeps its name";

    // A good name is stored, shown and closes the dialog; coins granted meanwhile survive the write.
    grant(300);
    long from = logNext();
    type("inputNewName", "Jugador Nuevo");
    press("changeUserName");
    ASSERT_TRUE(waitLog("Update Player", from, 20));
    ASSERT_FALSE(waitLog("Error Update Player", from, 0.01))
        << must({{"cmd", "log"}, {"from", from}}).dump(1);
    EXPECT_EQ(waitText("playerName", "Jugador Nuevo"), "Jugador Nuevo");
    EXPECT_FALSE(active("changeDialog"));
    EXPECT_EQ(must({{"cmd", "state"}})["nameMy"], "Jugador Nuevo");
    Json record = recordOf(id);
    EXPECT_EQ(record["playerName"], "Jugador Nuevo");
    EXPECT_EQ(record["coins"], 300);
}

TEST_F(MenuTest, TheRegistrationCardWantsTheTermsAndEveryFieldThenStoresTheDataOnce) {
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(active("completePlayer")) << "a new player is asked for the registration data";
    EXPECT_EQ(storedSettings()["registerValid"]["v"], "invalido");

    long from = logNext();
    press("registerDataNew");
    EXPECT_TRUE(waitLog(std::string("Notice registerInvalidInput: ") + menu::kAcceptTerms, from, 10));
    EXPECT_TRUE(waitLog("Error registering new account with email", from, 1));
    must({{"cmd", "press"}, {"object", "registerTerminos"}});
    type("registercedula", "1020304050");
    type("registercelular", "3001234567");
    from = logNext();
    press("registerDataNew");
    EXPECT_TRUE(waitLog(std::string("Notice registerInvalidInput: ") + menu::kFillEveryField, from, 10))
        << "the password is missing";
    EXPECT_TRUE(active("completePlayer"));

    grant(450);
    type("registerpassword", "secreto1");
    from = logNext();
    press("registerDataNew");
    ASSERT_TRUE(waitLog("Registration data stored", from, 20));
    must({{"cmd", "frames"}, {"n", 3}});
    EXPECT_FALSE(active("completePlayer"));
    EXPECT_EQ(storedSettings()["registerValid"]["v"], "valido");
    Json record = recordOf(id);
    EXPECT_EQ(record["coins"], 450) << "the data is written beside the balance, never over it";
    EXPECT_FALSE(record.contains("cedula")) << "other players never see the document number";

    // The next start does not ask again.
    startGame();
    ASSERT_TRUE(waitScene("Menu", 60));
    must({{"cmd", "frames"}, {"n", 5}});
    EXPECT_FALSE(active("completePlayer"));
}

// Every way to a table checks the balance against the price list's stake: short, the message dialog says
// "No hay monedas!" and nothing starts; with exactly the stake the search starts.
TEST_F(MenuTest, EveryWayToATableChecksTheBalanceAndExactlyTheStakeStartsTheSearch) {
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    const long stake0 = long(*catalogue::stakeOfTable(0));
    grant(stake0);
    ASSERT_EQ(waitText("coinsTextMenu", std::to_string(stake0)), std::to_string(stake0));
    const int tournament = menu::tournamentTables().front().number;
    struct Case {
        const char* page;  // "" for the menu page
        Json press;
    };
    const Case shortCases[] = {
        {"showSelectTableScene", {{"cmd", "press"}, {"button", "SelectedTabluButtonClicked"}, {"n", 1}}},
        {"showSelectTournamentScene",
         {{"cmd", "press"}, {"button", "SelectedTournamentButtonClicked"}, {"n", tournament}}},
    };
    for (const Case& c : shortCases) {
        SCOPED_TRACE(c.press.dump());
        press(c.page);
        long from = logNext();
        must(c.press);
        EXPECT_TRUE(waitLog("Notice dialogText: No hay monedas!", from, 10));
        EXPECT_FALSE(logged("Bien JoinRoomAndStartGame", from));
        press("closeDialog");
        press("backToMenuFromTableSelect");
    }
    press("showSelectTableScene");
    long from = logNext();
    must({{"cmd", "press"}, {"button", "SelectedTabluButtonClicked"}, {"n", 0}});
    EXPECT_TRUE(
        waitLog("Apuesta: " + std::to_string(stake0) + "  Coins: " + std::to_string(stake0), from, 10));
    EXPECT_TRUE(waitLog("Bien JoinRoomAndStartGame", from, 10));
    EXPECT_EQ(must({{"cmd", "state"}})["payoutCoins"], stake0);
}

TEST_F(MenuTest, AStoredMatchWhoseRecordIsGoneIsForgottenAtTheFirstCheck) {
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    must({{"cmd", "quit"}});
    game.reset();
    // The previous session left a match behind that the server never recorded.
    Json settings = storedSettings();
    const std::string room = "PARTIDA" + id + "-241226101010000000";
    settings["roomId"] = {{"t", "string"}, {"v", room}};
    std::ofstream(dir / "data" / "settings.json") << settings.dump();
    startGame();
    long from = 0;
    ASSERT_TRUE(waitScene("Menu", 60));
    EXPECT_TRUE(waitLog("si esta la room: " + room, from, 5));
    ASSERT_TRUE(waitLog("is over or gone: forgotten", from, 20));
    EXPECT_FALSE(storedSettings().contains("roomId"));
    // No more reads of it: the check ended.
    long after = logNext();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) must({{"cmd", "frames"}, {"n", 30}});
    Json lines = must({{"cmd", "log"}, {"from", after}})["lines"];
    for (const Json& line : lines)
        EXPECT_EQ(line.get<std::string>().find("verificar"), std::string::npos) << line;
}

}  // namespace
}  // namespace verdalis::e2e
