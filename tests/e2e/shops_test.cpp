// The cue shop and the chat shop through the real game against a real server: buying a cue and a phrase pack
// (the balance, the owned lists, the house's sales total, the "COMPRAS" movements), putting the bought cue in
// use and seeing it at the table of a one-device match, and purchases that fail: each shows its text, leaves
// the balance, the owned lists and the sales total as they were, and its button takes a press again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "two_devices.h"

namespace verdalis::e2e {
namespace {

class ShopsTest : public TwoDevicesTest {
protected:
    Json readNode(const std::string& path) {
        if (!reader) reader = test::signUpGuest(server->port());
        test::HttpAnswer answer =
            test::httpRequest(server->port(), boost::beast::http::verb::get, "/db/" + path + ".json", "",
                              test::bearer(reader->idToken));
        return answer.status == 200 ? answer.json() : Json();
    }
    long sales() {
        Json admin = readNode("verdalis/admin");
        return admin.is_object() && admin.contains("Sales") ? admin["Sales"].get<long>() : 0;
    }
    // Signs the device in, grants it `coins` and waits for the menu to show them.
    void readyWith(Device& d, long coins) {
        signInAsGuest(d);
        grantCoins(d, coins);
        for (int i = 0; i < 200 && d.state()["coinsCount"] != coins; ++i)
            d.send({{"cmd", "frames"}, {"n", 6}});
        ASSERT_EQ(d.state()["coinsCount"], coins) << d.label << " shows the granted coins";
    }
    // Presses buy button `operation` n and returns the dialog's text once the purchase has ended (or the
    // press's error).
    std::string buy(Device& d, const std::string& operation, int n) {
        const long from = d.logNext();
        Json press = d.send({{"cmd", "press"}, {"button", operation}, {"n", n}});
        if (press.contains("error")) return "press refused: " + press["error"].get<std::string>();
        Json waited = d.send(Device::waitLogCommand("Shop purchase ended: ", from, 60));
        if (waited.contains("error")) {
            std::string tail;
            const Json log = d.send({{"cmd", "log"}, {"from", from}});
            for (const Json& line : log["lines"]) tail += line.get<std::string>().substr(0, 160) + "\n";
            ADD_FAILURE() << "the purchase did not end; the game logged:\n" << tail;
            return "no end";
        }
        static const std::string kEnd = "Shop purchase ended: ";
        Json log = d.send({{"cmd", "log"}, {"from", from}});
        for (const Json& line : log["lines"]) {
            const std::string text = line.get<std::string>();
            if (auto at = text.find(kEnd); at != std::string::npos) return text.substr(at + kEnd.size());
        }
        return "";
    }
    // The "COMPRAS" movements the server stored for the device since log index `from`, as their fields.
    static std::vector<Json> purchases(Device& d, long from) {
        static const std::string kStored = "SUCCESS ::> MOVIMIENTO REALIZADO = ";
        std::vector<Json> out;
        Json log = d.send({{"cmd", "log"}, {"from", from}});
        for (const Json& line : log["lines"]) {
            const std::string text = line.get<std::string>();
            const auto at = text.find(kStored);
            if (at == std::string::npos) continue;
            Json answer = Json::parse(text.substr(at + kStored.size()), nullptr, false);
            if (answer.is_object() && answer.contains("fields") &&
                answer["fields"]["tipo"].value("stringValue", "") == "COMPRAS")
                out.push_back(answer["fields"]);
        }
        return out;
    }
    // The labels of the buttons bound to `operation`, in the order they were made (cue or pack number).
    static std::vector<std::string> labels(Device& d, const std::string& operation) {
        std::vector<std::string> out;
        const Json objects = d.send({{"cmd", "objects"}});
        for (const Json& o : objects["objects"])
            if (o.value("operation", "") == operation) out.push_back(o.value("label", ""));
        out.resize(std::max<std::size_t>(out.size(), 12));
        return out;
    }
    bool audited() {
        return test::runServerCommand({"audit", "--data", server->dataDir().string()}).status == 0;
    }
};

TEST_F(ShopsTest, BuysACueAndAPackAndPlaysWithTheCueInUse) {
    readyWith(a, 7000);
    const long from = a.logNext();
    a.must({{"cmd", "press"}, {"button", "showCueShop"}});
    EXPECT_EQ(labels(a, "buyCue")[0], "Usando") << "the first cue is in use from the start";

    // Cue 3 for 5000: stored with the coins, then the sales total, then the movement.
    ASSERT_EQ(buy(a, "buyCue", 3), "Compra Finalizada!");
    Json record = recordOf(a.id);
    EXPECT_EQ(record["coins"], 2000);
    EXPECT_NE(record["cues"].get<std::string>().find("'3'"), std::string::npos) << record.dump();
    EXPECT_EQ(sales(), 5000);
    Json s = a.state();
    EXPECT_EQ(s["coinsCount"], 2000);
    EXPECT_EQ(s["cueIndex"], 0) << "a bought cue is owned, not put in use";
    EXPECT_EQ(labels(a, "buyCue")[3], "Disponible");

    // Pressed again, the owned cue becomes the one in use, with its bonuses, and nothing is bought.
    a.must({{"cmd", "press"}, {"button", "closeShopDialog"}});
    a.must({{"cmd", "press"}, {"button", "buyCue"}, {"n", 3}});
    s = a.state();
    EXPECT_EQ(s["cueIndex"], 3);
    EXPECT_EQ(s["cuePower"], 2);
    EXPECT_EQ(s["cueAim"], 3);
    EXPECT_EQ(s["cueTime"], 2);
    std::vector<std::string> cueLabels = labels(a, "buyCue");
    EXPECT_EQ(cueLabels[3], "Usando");
    EXPECT_EQ(cueLabels[0], "Disponible") << "the cue used before is available again";
    for (int i = 0; i < 100 && recordOf(a.id)["usedCue"] != "'3';'2';'3';'2'"; ++i)
        a.send({{"cmd", "frames"}, {"n", 6}});
    EXPECT_EQ(recordOf(a.id)["usedCue"], "'3';'2';'3';'2'");
    EXPECT_EQ(recordOf(a.id)["coins"], 2000);

    // Pack 1 for 1000; afterwards its button takes no press.
    a.must({{"cmd", "press"}, {"button", "hideCueShop"}});
    a.must({{"cmd", "press"}, {"button", "showChatShop"}});
    ASSERT_EQ(buy(a, "buyChat", 1), "Compra Finalizada!");
    record = recordOf(a.id);
    EXPECT_EQ(record["coins"], 1000);
    EXPECT_NE(record["chats"].get<std::string>().find("'1'"), std::string::npos) << record.dump();
    EXPECT_EQ(sales(), 6000);
    EXPECT_NE(a.state()["ownedChats"].get<std::string>().find("'1'"), std::string::npos);
    EXPECT_EQ(labels(a, "buyChat")[1], "Owned");
    EXPECT_TRUE(a.send({{"cmd", "press"}, {"button", "buyChat"}, {"n", 1}}).contains("error"));

    std::vector<Json> bought = purchases(a, from);
    ASSERT_EQ(bought.size(), 2u);
    EXPECT_EQ(bought[0]["descripcion"]["stringValue"], "Compra de taco Taco Ébano");
    EXPECT_EQ(bought[0]["monto"]["integerValue"], "5000");
    EXPECT_EQ(bought[1]["descripcion"]["stringValue"], "Compra de Chat Despedida");
    EXPECT_EQ(bought[1]["monto"]["integerValue"], "1000");
    for (const Json& m : bought) {
        EXPECT_EQ(m["people_id"]["stringValue"], a.id);
        EXPECT_EQ(m["origin_id"]["stringValue"], "admin");
    }
    EXPECT_TRUE(audited()) << "every coin is accounted for: the players' and the sales total";

    // The cue in use at the table of a one-device match.
    a.must({{"cmd", "press"}, {"button", "closeShopDialog"}});
    a.must({{"cmd", "press"}, {"button", "hideChatShop"}});
    Json offline = a.must({{"cmd", "press"}, {"button", "playOffline"}});
    ASSERT_TRUE(a.waitScene("GameScene")) << offline.dump();
    a.must({{"cmd", "frames"}, {"n", 5}});
    EXPECT_EQ(a.must({{"cmd", "table"}})["cue"]["picture"], "cue3");
    EXPECT_EQ(a.state()["cuePower"], 2);
}

// Each failure on a device with 1500 coins and the shop open. `before` sets the fault up, `after` mends it;
// the purchase is pressed twice (the button takes the second press) and both times ends with `text` and
// changes nothing on the server.
TEST_F(ShopsTest, FailedPurchasesLeaveEverythingAsItWas) {
    readyWith(a, 1500);
    struct Case {
        const char* what;
        const char* operation;
        int n;
        const char* text;
        std::function<void()> before, after;
    };
    const std::string coinsRow = "players/" + a.id + "/coins";
    const std::vector<Case> cases = {
        {"a price above the balance", "buyCue", 3, "No hay monedas!", [] {}, [] {}},
        {"the server stopped", "buyChat", 2, "Error en Conexion al Comprar!", [&] { server->stop(); },
         [&] { server->start(); }},
        // A record the game cannot read back: no purchase is computed from it.
        {"a stored record that does not decode", "buyChat", 2, "Error en Conexion al Comprar!",
         [&] {
             server->plantTreeRows({{"players/" + a.id + "/cues", "7"}});
         },
         [&] {
             server->plantTreeRows({{"players/" + a.id + "/cues", "\"0\""}});
         }},
        // The server answers the record's write with an error (the database refuses its rows).
        {"the record's write answered with an error", "buyChat", 2, "Error en Conexion al Comprar!",
         [&] {
             server->runSql(
                 "CREATE TRIGGER refuse_purchase BEFORE INSERT ON tree WHEN NEW.path LIKE 'players/" + a.id +
                 "/%' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
         },
         [&] { server->runSql("DROP TRIGGER refuse_purchase;"); }},
        // The stored balance lowered elsewhere while this device still shows 1500.
        {"a balance lowered on another device", "buyCue", 1, "No hay monedas!",
         [&] {
             server->plantTreeRows({{coinsRow, "500"}});
         },
         [&] {
             server->plantTreeRows({{coinsRow, "1500"}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string shop = std::string(c.operation) == "buyCue" ? "showCueShop" : "showChatShop";
        a.must({{"cmd", "press"}, {"button", shop}});
        const Json stored = recordOf(a.id);
        const long salesBefore = sales();
        const long from = a.logNext();
        c.before();
        for (int press = 0; press < 2; ++press) {
            EXPECT_EQ(buy(a, c.operation, c.n), c.text) << "press " << press + 1;
            a.send({{"cmd", "press"}, {"button", "closeShopDialog"}});
        }
        EXPECT_TRUE(a.logged("ERROR ::> Compra de", from)) << "a line says why";
        c.after();
        Json now = recordOf(a.id);
        EXPECT_EQ(now["coins"], stored["coins"]);
        EXPECT_EQ(now["cues"], stored["cues"]);
        EXPECT_EQ(now["chats"], stored["chats"]);
        EXPECT_EQ(sales(), salesBefore);
        EXPECT_TRUE(purchases(a, from).empty());
        a.must({{"cmd", "press"}, {"button", shop == "showCueShop" ? "hideCueShop" : "hideChatShop"}});
    }
    // Mended, the same button buys (once the shop has read the balance again).
    a.must({{"cmd", "press"}, {"button", "showCueShop"}});
    for (int i = 0; i < 200 && a.state()["coinsCount"] != 1500; ++i) a.send({{"cmd", "frames"}, {"n", 6}});
    EXPECT_EQ(buy(a, "buyCue", 1), "Compra Finalizada!");
    EXPECT_EQ(recordOf(a.id)["coins"], 500);
    EXPECT_EQ(sales(), 1000);
}

}  // namespace
}  // namespace verdalis::e2e
