// The driver's "press" by a button's operation or label: it finds the one button that takes presses and taps
// it through the real Input, so a covered, hidden or locked button is never pressed behind a person's back.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "engine/driver.h"
#include "engine/game_object.h"
#include "engine/ui/ui_factory.h"
#include "engine_fixture.h"

namespace verdalis {
namespace {

using nlohmann::json;

class PressByButtonTest : public testing::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        driver = std::make_unique<Driver>(*engine);
        GameObject& canvas = ui::canvas("Canvas");
        add(canvas, "Guest", {0, -200}, "Jugar como invitado", "GuestLogin");
        add(canvas, "Email", {0, -100}, "Ingresar", "LoginWithEmailAccount");
        add(canvas, "RegisterTop", {-300, 0}, "Registrarse", "showRegisterDialog");
        add(canvas, "RegisterBottom", {300, 0}, "Crear cuenta", "showRegisterDialog");
        add(canvas, "AcceptLeft", {-300, 100}, "Aceptar", "CloseLoginDialog");
        add(canvas, "AcceptRight", {300, 100}, "Aceptar", "CloseRegisterDialog");
        // Buttons that take no presses share an operation or a label with an active one above.
        add(canvas, "GuestHidden", {0, 200}, "Invitado", "GuestLogin").gameObject().setActive(false);
        Button& faded = add(canvas, "GuestFaded", {-300, 300}, "Invitado", "GuestLogin");
        UiRect::of(faded.gameObject())->opacity = 0;
        add(canvas, "EmailLocked", {300, 200}, "Ingresar", "IDLoginButtonPressed").interactable = false;
        GameObject& closedPanel = ui::group(canvas, "ClosedPanel", {{-300, 200}, {200, 80}});
        add(closedPanel, "CloseHidden", {0, 0}, "Cerrar", "CloseLoginDialog");
        closedPanel.setActive(false);
        // Buttons that share one operation and tell themselves apart by its argument (the tables).
        add(canvas, "Table0", {-500, -300}, "Mesa 1", "SelectedTabluButtonClicked").argument = 0;
        add(canvas, "Table1", {500, -300}, "Mesa 2", "SelectedTabluButtonClicked").argument = 1;
        Button& hiddenTable = add(canvas, "Table2", {500, 300}, "Mesa 3", "SelectedTabluButtonClicked");
        hiddenTable.argument = 2;
        hiddenTable.gameObject().setActive(false);
        engine->runFrames(1);
    }
    Button& add(GameObject& parent, const std::string& name, Vec2 at, const std::string& label,
                const std::string& operation) {
        Button& b = ui::button(parent, name, {at, {240, 70}}, label);
        b.operation = operation;
        b.onClick.addListener([this, name] { ++clicks[name]; });
        return b;
    }
    json send(const json& command) { return json::parse(driver->handleLine(command.dump())); }

    std::unique_ptr<Driver> driver;
    std::map<std::string, int> clicks;
};

TEST_F(PressByButtonTest, PressesTheOneActiveButtonByOperationOrLabelOrNamesWhyNot) {
    struct Case {
        json command;
        std::string pressed;    // the object clicked; empty when the command must fail
        std::string errorPart;  // part of the error when it fails
    };
    const Case cases[] = {
        {{{"button", "LoginWithEmailAccount"}}, "Email", ""},
        {{{"label", "Jugar como invitado"}}, "Guest", ""},
        {{{"button", "GuestLogin"}}, "Guest", ""},             // the hidden and faded ones do not count
        {{{"label", "Ingresar"}}, "Email", ""},                // nor does the locked one
        {{{"button", "CloseLoginDialog"}}, "AcceptLeft", ""},  // nor one under a closed panel
        {{{"button", "GoogleLogin"}}, "", "no active button bound to \"GoogleLogin\""},
        {{{"label", "Salir"}}, "", "no active button showing \"Salir\""},
        {{{"label", "ingresar"}}, "", "no active button showing \"ingresar\""},  // exact text only
        {{{"button", "IDLoginButtonPressed"}},
         "",
         "no active button bound to \"IDLoginButtonPressed\" (not taking presses: \"EmailLocked\")"},
        {{{"button", "showRegisterDialog"}},
         "",
         "2 active buttons are bound to \"showRegisterDialog\": \"RegisterTop\", \"RegisterBottom\""},
        {{{"label", "Aceptar"}},
         "",
         "2 active buttons are showing \"Aceptar\": \"AcceptLeft\", \"AcceptRight\""},
        {{{"button", "GuestLogin"}, {"label", "Jugar como invitado"}}, "", "give exactly one of"},
        {{{"button", 3}}, "", "\"button\" must be a string"},
        {{{"button", "SelectedTabluButtonClicked"}, {"n", 1}}, "Table1", ""},
        {{{"button", "SelectedTabluButtonClicked"}, {"n", 0}}, "Table0", ""},
        {{{"button", "SelectedTabluButtonClicked"}},
         "",
         "2 active buttons are bound to \"SelectedTabluButtonClicked\": \"Table0\", \"Table1\""},
        {{{"button", "SelectedTabluButtonClicked"}, {"n", 2}},
         "",
         "no active button bound to \"SelectedTabluButtonClicked\" with n = 2 (not taking presses: "
         "\"Table2\")"},
        {{{"button", "SelectedTabluButtonClicked"}, {"n", 7}},
         "",
         "no active button bound to \"SelectedTabluButtonClicked\" with n = 7"},
        {{{"button", "SelectedTabluButtonClicked"}, {"n", "1"}}, "", "\"n\" must be a whole number"},
        {{{"button", "GuestLogin"}, {"n", 0}}, "", "no active button bound to \"GuestLogin\" with n = 0"},
    };
    for (const Case& c : cases) {
        json command = c.command;
        command["cmd"] = "press";
        clicks.clear();
        json answer = send(command);
        if (c.pressed.empty()) {
            ASSERT_TRUE(answer.contains("error")) << command.dump() << " -> " << answer.dump();
            EXPECT_NE(answer["error"].get<std::string>().find(c.errorPart), std::string::npos)
                << answer.dump();
            EXPECT_TRUE(clicks.empty()) << command.dump() << " clicked " << clicks.begin()->first;
            continue;
        }
        ASSERT_FALSE(answer.contains("error")) << command.dump() << " -> " << answer.dump();
        EXPECT_EQ(answer["pressed"], c.pressed);
        EXPECT_EQ(answer["hit"], c.pressed) << "the tap went through the pointer to the button";
        EXPECT_EQ(clicks, (std::map<std::string, int>{{c.pressed, 1}})) << command.dump();
    }
}

TEST_F(PressByButtonTest, ACoveredButtonIsPressedWhereItIsAndTheAnswerSaysWhatTookThePress) {
    // Found by its operation, the button is still pressed as a person would: the panel on top takes it.
    GameObject& top = ui::canvas("Top", 10);
    ui::image(top, "Cover", {{0, -200}, {600, 200}}, nullptr, Color::hex(0x000000)).rect()->raycastTarget =
        true;
    engine->runFrames(1);
    json answer = send({{"cmd", "press"}, {"button", "GuestLogin"}});
    EXPECT_EQ(answer["pressed"], "Guest");
    EXPECT_EQ(answer["hit"], "Cover");
    EXPECT_TRUE(answer.contains("warning"));
    EXPECT_TRUE(clicks.empty());
}

TEST_F(PressByButtonTest, ObjectsListTheLabelAndOperationOfEveryButton) {
    json objects = send({{"cmd", "objects"}})["objects"];
    std::map<std::string, json> byName;
    for (const json& o : objects) byName[o["name"]] = o;
    ASSERT_TRUE(byName.count("Email"));
    EXPECT_EQ(byName["Email"]["label"], "Ingresar");
    EXPECT_EQ(byName["Email"]["operation"], "LoginWithEmailAccount");
    ASSERT_TRUE(byName.count("EmailLocked"));
    EXPECT_EQ(byName["EmailLocked"]["operation"], "IDLoginButtonPressed");
    EXPECT_FALSE(byName["Canvas"].contains("operation")) << "only objects carrying a button";
    EXPECT_FALSE(byName.count("GuestHidden")) << "the list keeps to active objects";
}

}  // namespace
}  // namespace verdalis
