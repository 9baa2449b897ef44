// The sign-in and menu screens on a headless engine: the objects the controllers look for (names, bound
// operations, what starts hidden, how each field takes its text, Tab order), and that every screen fits a
// desktop window, a wide phone and a 4:3 tablet: inside the screen, dialogs' parts inside their panels,
// no two controls or texts on top of each other, every text drawn inside its rectangle at (nearly) its size.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/game_object.h"
#include "engine/render/fonts.h"
#include "engine/ui/animator.h"
#include "engine/ui/canvas.h"
#include "engine/ui/form.h"
#include "engine_fixture.h"
#include "match/game_manager.h"
#include "match/static_strings.h"
#include "online/control_avatars.h"
#include "online/winner_controller_script.h"
#include "protocol/catalogue.h"
#include "scenes/cue_shop.h"
#include "scenes/login_splash_layout.h"
#include "scenes/matchmaking_screen.h"
#include "scenes/menu_layout.h"
#include "scenes/winner_scene.h"

namespace verdalis {
namespace {

// Measures with the game's font and keeps every line of text it is asked to draw.
class RecordingRenderer final : public Renderer {
public:
    // One call to drawText as it arrived: the exact size asked for, and the box that text takes up
    // from its top left corner at the measured width and height.
    struct Line {
        std::string text;
        float pixelSize;
        Rect box;
    };
    // Grows with each drawText and is not emptied between frames, so expectFits makes a new
    // renderer for each Text to keep one object's lines apart from another's.
    std::vector<Line> lines;

    void beginFrame(Color) override {}
    void drawTriangles(const Picture*, Vec2, const Vertex*, int, const int*, int) override {}
    // Nothing is painted. The box is worked out from measureText, while pixelSize is stored before
    // any rounding, so the check for shrunken text in expectFits compares the size really
    // requested.
    void drawText(std::string_view text, const TextStyle& style, Vec2 topLeft, Color) override {
        Vec2 size = measureText(text, style);
        lines.push_back({std::string(text), style.pixelSize, {topLeft.x, topLeft.y, size.x, size.y}});
    }
    // Fonts are measured at whole pixel sizes of at least 4: a style of 14.6 is measured as 15,
    // and one of 2.0 as 4. A box can therefore be slightly larger or smaller than the fractional
    // size suggests.
    Vec2 measureText(std::string_view text, const TextStyle& style) override {
        int w = 0, h = 0;
        Fonts::measure(text, std::max(4, int(std::lround(style.pixelSize))), style.bold, w, h);
        return {float(w), float(h)};
    }
    void setClip(const Rect*) override {}
    void present() override {}
    int outputWidth() const override { return 0; }
    int outputHeight() const override { return 0; }
    bool screenshot(const std::string&, std::string& error) override {
        error = "none";
        return false;
    }
};

// True when all four edges of `inner` stay within `outer`, each allowed to run over by `slack`.
// With an outer right edge at 1280, an inner edge at 1280.4 passes and one at 1281 does not.
bool inside(const Rect& inner, const Rect& outer, float slack = 0.5f) {
    return inner.x >= outer.x - slack && inner.y >= outer.y - slack &&
           inner.x + inner.w <= outer.x + outer.w + slack && inner.y + inner.h <= outer.y + outer.h + slack;
}
// Rectangles must share more than half a pixel on both axes to count, so neighbours that touch or
// differ by rounding pass. If `a` spans x 0 to 100, a `b` starting at 99.6 is clear of it, while
// one starting at 99 overlaps if their heights meet too.
bool overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w - 0.5f && b.x < a.x + a.w - 0.5f && a.y < b.y + b.h - 0.5f &&
           b.y < a.y + a.h - 0.5f;
}
// Fractions are cut off, so a failure by less than a pixel can print two rectangles that look as
// if they fit.
std::string show(const Rect& r) {
    return "(" + std::to_string(int(r.x)) + "," + std::to_string(int(r.y)) + " " + std::to_string(int(r.w)) +
           "×" + std::to_string(int(r.h)) + ")";
}

// Active objects below `root` (itself excluded), parents first.
std::vector<GameObject*> activeBelow(GameObject& root) {
    // Depth first: each object goes in before its own descendants. The state of `root` is not
    // looked at, so a hidden root still yields the children that are switched on.
    std::vector<GameObject*> out;
    for (Transform* child : root.transform().children()) {
        GameObject& go = child->gameObject();
        // Skipping here drops the whole branch, so children of a hidden object are left out even
        // when their own flag is on.
        if (!go.activeSelf()) continue;
        out.push_back(&go);
        for (GameObject* g : activeBelow(go)) out.push_back(g);
    }
    return out;
}

bool partOfAControl(const GameObject& go) {
    // The climb starts at the parent, so a button or field does not count as part of itself. It
    // goes up to the top of the scene, past whatever root the caller is measuring.
    for (Transform* t = go.transform().parent(); t; t = t->parent())
        if (t->gameObject().getComponent<Button>() || t->gameObject().getComponent<InputField>()) return true;
    return false;
}

struct ScreenSize {
    int width, height;
};
// Three different shapes, with width to height of about 1.78, 2.17 and 1.33, so a layout that only
// fits when stretched one way fails at one of them.
const ScreenSize kSizes[] = {{1280, 720}, {2340, 1080}, {1024, 768}};

class ScreensLayoutTest : public testing::EngineTest {
protected:
    // Only the camera changes. Several loops measure straight after this call without running a
    // frame, so they rely on screenRect() and Canvas::scale() following the camera's present size.
    void useScreen(ScreenSize s) {
        engine->camera().screenWidth = s.width;
        engine->camera().screenHeight = s.height;
    }
    // Built from the camera on each call, so it has to be called after useScreen to give the frame
    // of the size under test.
    Rect screen() const {
        return {0, 0, float(engine->camera().screenWidth), float(engine->camera().screenHeight)};
    }
    // Everything a person reads or presses on `root` as it is shown now: inside `frame`, apart from each
    // other, each text inside its rectangle at no less than 80 % of its size. `spans` names objects that
    // run past the screen on purpose (bars drawn edge to edge).
    void expectFits(GameObject& root, const Rect& frame, const std::string& what,
                    const std::set<std::string>& spans = {}) {
        // Collects the controls and texts to be compared in pairs at the end. Pictures and panels
        // stay out of it, because controls are meant to stand on them, but they still have to lie
        // inside `frame`.
        std::vector<std::pair<GameObject*, Rect>> parts;
        for (GameObject* go : activeBelow(root)) {
            UiRect* r = UiRect::of(*go);
            // A name in `spans` exempts that object alone, its own text included. Its children are
            // separate entries in the list from activeBelow and are checked as usual.
            if (!r || spans.count(go->name())) continue;
            Rect rect = r->screenRect();
            EXPECT_TRUE(inside(rect, frame))
                << what << ": " << go->name() << " " << show(rect) << " leaves " << show(frame);
            // An empty Text has nothing to read, so it may lie under something else, and the
            // drawing check below passes over it too.
            bool readOrPressed = go->getComponent<Button>() || go->getComponent<InputField>() ||
                                 (go->getComponent<Text>() && !go->getComponent<Text>()->text.empty());
            // A label lies on top of its own button by design, so comparing the two would report
            // an overlap every time. Parts of a control are still held to the frame and to the
            // text checks.
            if (readOrPressed && !partOfAControl(*go)) parts.push_back({go, rect});
            if (Text* t = go->getComponent<Text>(); t && !t->text.empty()) {
                // The text draws itself through its normal drawUi into a fresh recorder, so
                // wrapping and shrinking are judged from the lines it really issues and not worked
                // out again here.
                RecordingRenderer rec;
                UiDrawContext dc{rec, r->layout()};
                t->drawUi(dc);
                // A fatal failure in a helper returns from the helper only: the remaining objects
                // and the overlap pass are skipped for this call, while the calling test carries
                // on.
                ASSERT_FALSE(rec.lines.empty()) << what << ": " << go->name();
                for (const auto& line : rec.lines) {
                    // The slack is wider than for rectangles because line boxes are measured at a
                    // rounded font size, for example 15 for a line asked for at 14.5.
                    EXPECT_TRUE(inside(line.box, rect, 1.5f))
                        << what << ": \"" << line.text << "\" " << show(line.box) << " out of " << go->name()
                        << " " << show(rect);
                    // The full size is the font size times the canvas scale. A font of 20 at scale
                    // 1.5 should draw at 30 pixels, so a line may shrink to 24 but no further.
                    EXPECT_GE(line.pixelSize, 0.8f * t->fontSize * Canvas::scale())
                        << what << ": \"" << line.text << "\" shrunk to fit " << go->name();
                }
            }
        }
        // Starting `j` after `i` compares each pair once and nothing with itself: 10 parts make 45
        // comparisons.
        for (std::size_t i = 0; i < parts.size(); ++i)
            for (std::size_t j = i + 1; j < parts.size(); ++j)
                EXPECT_FALSE(overlap(parts[i].second, parts[j].second))
                    << what << ": " << parts[i].first->name() << " " << show(parts[i].second) << " and "
                    << parts[j].first->name() << " " << show(parts[j].second);
    }
};

TEST_F(ScreensLayoutTest, SignInScreensCarryTheNamesAndOperationsTheControllersUse) {
    LoginSplashLayout l = buildLoginSplashLayout();
    engine->runFrames(1);
    // Every object by the name the driver and the controllers find it by, hidden where it should start so.
    struct Named {
        // Held as the base type and cast back in the loop. An empty reference arrives as null and
        // stops the test with its name in the message. `startsActive` is the object's own flag, so
        // a field inside a hidden dialog is listed as true although it cannot be seen yet.
        const Object* object;
        const char* name;
        bool startsActive;
    };
    // Turns a component reference into the object that carries it. An empty reference becomes null
    // instead of being dereferenced, which leaves it to the assertion in the loop to report which
    // name is missing.
    auto go = [](const auto& ref) -> const GameObject* { return ref ? &ref->gameObject() : nullptr; };
    const Named named[] = {
        {l.splashCanvas.get(), "splashCanvas", false},
        {l.loginCanvas.get(), "loginCanvas", false},
        {l.idLoginDialog.get(), "idLoginDialog", false},
        {l.idRegisterDialog.get(), "idRegisterDialog", false},
        {l.forgetPasswordDialog.get(), "forgetPasswordDialog", false},
        {l.FbLoginButton.get(), "FbLoginButton", true},
        {go(l.loginEmail), "loginEmail", true},
        {go(l.loginPassword), "loginPassword", true},
        {go(l.regiterEmail), "regiterEmail", true},
        {go(l.registerPassword), "registerPassword", true},
        {go(l.registerNickname), "registerNickname", true},
        {go(l.registerDoc), "registerDoc", true},
        {go(l.registerTel), "registerTel", true},
        {go(l.resetPasswordEmail), "resetPasswordEmail", true},
        {go(l.loginInvalidEmailorPassword), "loginInvalidEmailorPassword", false},
        {go(l.registerInvalidInput), "registerInvalidInput", false},
        {go(l.resetPasswordInformationText), "resetPasswordInformationText", false},
        {go(l.loadinScroll), "loadinScroll", true},
        {go(l.scrolltext), "scrolltext", true},
    };
    for (const Named& n : named) {
        const auto* object = dynamic_cast<const GameObject*>(n.object);
        ASSERT_NE(object, nullptr) << n.name;
        EXPECT_EQ(object->name(), n.name);
        // The lookup has to reach hidden objects too, as several rows start inactive. Getting back
        // the very object held in the layout ties the name to the reference.
        EXPECT_EQ(GameObject::findAny(n.name), object) << n.name << " is the only object of its name";
        EXPECT_EQ(object->activeSelf(), n.startsActive) << n.name;
    }
    for (const Text* t : {l.loginInvalidEmailorPassword.get(), l.registerInvalidInput.get(),
                          l.resetPasswordInformationText.get()})
        EXPECT_TRUE(t->text.empty()) << t->gameObject().name();
    // Being a direct child of the splash canvas, the scroll shows and hides with it, which is why
    // its own flag can start on.
    EXPECT_EQ(l.loadinScroll->transform().parent(), &l.splashCanvas->transform());

    // Each button by its operation, on its screen, with no behaviour of its own.
    struct Bound {
        // `screen` is the canvas or dialog the button must stand somewhere below, not necessarily
        // its direct parent.
        const char* operation;
        GameObject* screen;
    };
    const Bound bound[] = {
        {"GuestLogin", l.loginCanvas.get()},
        {"IDLoginButtonPressed", l.loginCanvas.get()},
        {"LoginWithFacebook", l.loginCanvas.get()},
        {"LoginWithGoogle", l.loginCanvas.get()},
        {"playOffline", l.loginCanvas.get()},
        {"terminos", l.loginCanvas.get()},
        {"LoginWithEmailAccount", l.idLoginDialog.get()},
        {"showRegisterDialog", l.idLoginDialog.get()},
        {"showForgetPasswordDialog", l.idLoginDialog.get()},
        {"CloseLoginDialog", l.idLoginDialog.get()},
        {"RegisterNewAccountWithID", l.idRegisterDialog.get()},
        {"CloseRegisterDialog", l.idRegisterDialog.get()},
        {"resetPassword", l.forgetPasswordDialog.get()},
        {"CloseForgetPasswordDialog", l.forgetPasswordDialog.get()},
    };
    // Together with the lookups in the loop this makes the table exact: the keys are unique, so if
    // all 14 listed operations are found and the count is 14, there is no unlisted button. A new
    // button needs a new row here.
    EXPECT_EQ(l.buttons.size(), std::size(bound));
    for (const Bound& b : bound) {
        ASSERT_TRUE(l.buttons.count(b.operation)) << b.operation;
        Button* button = l.buttons.at(b.operation).get();
        ASSERT_NE(button, nullptr) << b.operation;
        EXPECT_EQ(button->operation, b.operation);
        EXPECT_FALSE(button->shownLabel().empty()) << b.operation;
        // The builder only names the operation and leaves the click unbound. A listener added
        // while building would run besides whatever is bound later.
        EXPECT_EQ(button->onClick.listenerCount(), 0u) << b.operation;
        // Climbs from the button itself towards the top of the scene and stops as soon as the
        // expected screen is met, so panels or groups in between do not matter.
        bool under = false;
        for (Transform* t = &button->transform(); t && !under; t = t->parent())
            under = &t->gameObject() == b.screen;
        EXPECT_TRUE(under) << b.operation << " is on " << b.screen->name();
    }
    // The Facebook button can be reached through the operation map and through its own field, and
    // both have to lead to the same object.
    EXPECT_EQ(&l.buttons.at("LoginWithFacebook")->gameObject(), l.FbLoginButton.get());

    // Passwords are masked; each field takes what it is for, within a limit.
    struct Field {
        InputField* field;
        ContentType type;
    };
    for (Field f :
         {Field{l.loginEmail.get(), ContentType::Email}, Field{l.loginPassword.get(), ContentType::Password},
          Field{l.regiterEmail.get(), ContentType::Email},
          Field{l.registerPassword.get(), ContentType::Password},
          Field{l.registerNickname.get(), ContentType::Standard},
          Field{l.registerDoc.get(), ContentType::IntegerNumber},
          Field{l.registerTel.get(), ContentType::PhoneNumber},
          Field{l.resetPasswordEmail.get(), ContentType::Email}}) {
        EXPECT_EQ(f.field->contentType, f.type) << f.field->gameObject().name();
        // A limit of zero fails as well as a negative one, so a field that was never given a limit
        // is caught here.
        EXPECT_GT(f.field->characterLimit, 0) << f.field->gameObject().name();
        EXPECT_FALSE(f.field->placeholder->text.empty()) << f.field->gameObject().name();
    }

    // Enter in a dialog presses its submit button; Tab walks its fields in reading order.
    struct Dialog {
        // `fields` is in the expected Tab order, and `submit` is the key of the button in the
        // layout's map.
        GameObject* dialog;
        const char* submit;
        std::vector<InputField*> fields;
    };
    const Dialog dialogs[] = {
        {l.idLoginDialog.get(), "LoginWithEmailAccount", {l.loginEmail.get(), l.loginPassword.get()}},
        {l.idRegisterDialog.get(),
         "RegisterNewAccountWithID",
         {l.regiterEmail.get(), l.registerPassword.get(), l.registerNickname.get(), l.registerDoc.get(),
          l.registerTel.get()}},
        {l.forgetPasswordDialog.get(), "resetPassword", {l.resetPasswordEmail.get()}},
    };
    for (const Dialog& d : dialogs) {
        Form* form = d.dialog->getComponent<Form>();
        ASSERT_NE(form, nullptr) << d.dialog->name();
        EXPECT_EQ(form->submit.get(), l.buttons.at(d.submit).get()) << d.dialog->name();
        // Each dialog is opened only while its fields are listed and closed again before the next,
        // so the other two are hidden at the time and the starting state is restored.
        d.dialog->setActive(true);
        // Whole vectors are compared, so a missing field, an extra one or a swapped pair fails
        // alike.
        EXPECT_EQ(Form::focusableFields(*d.dialog), d.fields) << d.dialog->name();
        d.dialog->setActive(false);
    }
}

TEST_F(ScreensLayoutTest, MenuCarriesItsPagesButtonsAndDialogsByTheNamesTheControllersUse) {
    MenuLayout m = buildMenuLayout();
    // Works on the layout returned by the call before, so the order is fixed. The dialog
    // references read further down are expected to be filled once both calls are done.
    buildMenuDialogs(m);
    engine->runFrames(1);
    // Fatal on purpose: the lines below dereference these references without checking them again.
    ASSERT_TRUE(m.menuCanvas && m.playerName && m.playerAvatar && m.coinsTextMenu && m.menuNotice);
    EXPECT_TRUE(m.menuCanvas->activeInHierarchy());
    EXPECT_NE(m.playerAvatar->picture, nullptr) << "a placeholder until the player's picture arrives";
    EXPECT_FALSE(m.menuNotice->gameObject().activeSelf());
    // Only existence is asked for here, since many of these objects start hidden; what is shown at
    // the start is checked separately below.
    for (const char* name :
         {"playerName",      "playerAvatar",     "coinsTextMenu",    "menuNotice",           "menuPage",
          "tablesPage",      "tournamentsPage",  "gameTitle",        "completePlayer",       "registercedula",
          "registercelular", "registerpassword", "registerTerminos", "registerInvalidInput", "changeDialog",
          "inputNewName",    "tooShortText",     "dialog",           "dialogText",           "Ball",
          "Loading"})
        EXPECT_NE(GameObject::findAny(name), nullptr) << name;
    // Only the menu page shows; the registration card, the dialogs and the busy indicators wait.
    EXPECT_TRUE(m.menuPage->activeSelf());
    // Each object's own flag is read, so something nested in a hidden parent must be switched off
    // itself as well.
    for (const Ref<GameObject>* hidden : {&m.tablesPage, &m.tournamentsPage, &m.completePlayer,
                                          &m.changeDialog, &m.dialog, &m.Ball, &m.Loading})
        EXPECT_FALSE((*hidden)->activeSelf()) << (*hidden)->name();
    std::set<std::string> operations;
    for (const auto& [op, button] : m.buttons) {
        ASSERT_TRUE(button) << op;
        // The map key and the button's own operation are stored separately, so they are compared
        // to make sure that looking up one gives the other.
        EXPECT_EQ(button->operation, op);
        EXPECT_EQ(button->onClick.listenerCount(), 0u) << op << ": the scene binds it";
        operations.insert(op);
    }
    // Comparing complete sets catches both a button that was dropped and one that was added, so a
    // new menu operation has to be listed here.
    EXPECT_EQ(operations,
              (std::set<std::string>{"playOffline", "switchUser", "showSelectTableScene",
                                     "showSelectTournamentScene", "startQuickGame", "showChangeDialog",
                                     "hideChangeDialog", "changeUserName", "registerDataNew", "terminos",
                                     "llamarSoporte", "closeDialog", "clear", "showCueShop", "showChatShop",
                                     "showFacebookFriends", "showgetClubs"}));
    // Both buttons carry the same operation, so a map keyed by operation could hold only one of
    // them; they are kept in a list of their own.
    ASSERT_EQ(m.backButtons.size(), 2u) << "one on each page of tables";
    for (const auto& back : m.backButtons) EXPECT_EQ(back->operation, "backToMenuFromTableSelect");
    // The tournament tables are price-list tables, so the server knows their stakes.
    ASSERT_FALSE(m.tournamentButtons.empty());
    for (const auto& [number, button] : m.tournamentButtons) {
        EXPECT_TRUE(catalogue::stakeOfTable(number).has_value()) << number;
        // All tournament buttons share this operation. Only the press argument tells the handler
        // which table was chosen, so it must equal the number the button is stored under.
        EXPECT_EQ(button->operation, "SelectedTournamentButtonClicked");
        EXPECT_EQ(button->pressArgument(), std::optional<long>(number));
    }
}

TEST_F(ScreensLayoutTest, EveryScreenFitsDesktopPhoneAndTablet) {
    LoginSplashLayout l = buildLoginSplashLayout();
    // The notices with the longest texts the controllers show in them.
    l.loginInvalidEmailorPassword->setText("Correo o contraseña incorrectos");
    l.registerInvalidInput->setText("Email ya esta registrado");
    l.resetPasswordInformationText->setText("Te enviamos un correo para crear una contraseña nueva.");
    l.scrolltext->setText("Cargando Contenido Verdalis %100...");
    // These notices start hidden and activeBelow skips hidden objects, so without switching them
    // on their long texts would not be measured at all.
    for (const auto* n : {l.loginInvalidEmailorPassword.get(), l.registerInvalidInput.get(),
                          l.resetPasswordInformationText.get()})
        n->gameObject().setActive(true);
    engine->runFrames(1);
    for (ScreenSize size : kSizes) {
        useScreen(size);
        std::string at = std::to_string(size.width) + "x" + std::to_string(size.height) + " ";
        // One canvas is shown at a time and hidden again after measuring, so the two are not held
        // against each other.
        for (GameObject* shown : {l.splashCanvas.get(), l.loginCanvas.get()}) {
            shown->setActive(true);
            expectFits(*shown, screen(), at + shown->name());
            shown->setActive(false);
        }
        // Checked in two steps: the panel against the screen, then the panel's contents against
        // the panel. Other children of the dialog, such as a backdrop, are not measured.
        for (GameObject* dialog :
             {l.idLoginDialog.get(), l.idRegisterDialog.get(), l.forgetPasswordDialog.get()}) {
            dialog->setActive(true);
            GameObject* panel = nullptr;
            // Only direct children are searched, so the panel must stay immediately below the
            // dialog and keep this name, or the test stops at the assertion that follows.
            for (Transform* child : dialog->transform().children())
                if (child->gameObject().name() == "Panel") panel = &child->gameObject();
            ASSERT_NE(panel, nullptr);
            Rect panelRect = UiRect::of(*panel)->screenRect();
            EXPECT_TRUE(inside(panelRect, screen())) << at << dialog->name() << " " << show(panelRect);
            expectFits(*panel, panelRect, at + dialog->name());
            dialog->setActive(false);
        }
    }
    // Removes the splash canvas's parent and all below it before the menu is built. Both layouts
    // contain an object named registerInvalidInput, so they should not stand side by side. The
    // references in `l` must not be used after this.
    GameObject::destroy(&l.splashCanvas->transform().parent()->gameObject());
    engine->runFrames(1);

    MenuLayout m = buildMenuLayout();
    buildMenuDialogs(m);
    // At 19 characters this is one short of the 20 that the name notice below gives as the
    // maximum, so the header is measured with a nearly full-length name.
    m.playerName->setText("Verdalis12345678901");
    m.coinsTextMenu->setText("1 250 000");
    m.menuNotice->setText("Sin conexión con el servidor. Reintentando…");
    m.menuNotice->gameObject().setActive(true);
    // The longest form of the line, with all five levels listed after a line break, goes into each
    // entry so that none is measured while short or empty.
    for (const auto& open : m.openTables)
        open->setText("Jugadores disponibles en: \n (Nivel 1)  (Nivel 2)  (Nivel 3)  (Nivel 4)  (Nivel 5) ");
    m.registerInvalidInput->setText("Acepta Terminos y Condiciones");
    m.registerInvalidInput->gameObject().setActive(true);
    m.tooShortText->setText("El nombre puede tener como máximo 20 caracteres");
    m.tooShortText->gameObject().setActive(true);
    engine->runFrames(1);
    // These objects are exempt from the frame check themselves, but what stands on them is not. A
    // renamed bar or page would have to be renamed here too.
    const std::set<std::string> spans{"HeaderBar", "HeaderEdge", "MenuBody",
                                      "menuPage",  "tablesPage", "tournamentsPage"};
    // Leaves exactly one of the three pages on. Without it two pages would lie over each other and
    // their buttons would be reported as overlapping.
    auto showOnly = [&](GameObject* page) {
        for (GameObject* p : {m.menuPage.get(), m.tablesPage.get(), m.tournamentsPage.get()})
            p->setActive(p == page);
    };
    for (ScreenSize size : kSizes) {
        useScreen(size);
        std::string at = std::to_string(size.width) + "x" + std::to_string(size.height) + " ";
        // The page is measured without the card first and then with it, because the card must not
        // push into anything that was already there.
        for (bool card : {false, true}) {
            showOnly(m.menuPage.get());
            m.completePlayer->setActive(card);
            engine->runFrames(1);
            expectFits(*m.menuCanvas, screen(), at + (card ? "menu with the registration card" : "menu"),
                       spans);
            // The card covers the cloth it stands in front of, and nothing else.
            if (card) {
                Rect cardRect = UiRect::of(*m.completePlayer)->screenRect();
                // expectFits compares only controls and texts. This pass holds the card against
                // the page's direct children of every kind, pictures and groups included. Deeper
                // objects are passed over, since the group they belong to is what gets compared.
                // Each active direct child needs a UiRect here.
                for (GameObject* go : activeBelow(*m.menuPage)) {
                    if (go == m.completePlayer.get() || go->name() == "TablePreview") continue;
                    if (go->transform().parent() != &m.menuPage->transform()) continue;
                    EXPECT_FALSE(overlap(cardRect, UiRect::of(*go)->screenRect())) << at << go->name();
                }
            }
        }
        // The loop above ends with the card showing, so it is put away before the other pages and
        // the next size.
        m.completePlayer->setActive(false);
        for (GameObject* page : {m.tablesPage.get(), m.tournamentsPage.get()}) {
            showOnly(page);
            engine->runFrames(1);
            expectFits(*m.menuCanvas, screen(), at + page->name(), spans);
        }
        // The dialogs open over the menu page, but only their panels and contents are measured, so
        // covering the page behind is allowed.
        showOnly(m.menuPage.get());
        m.dialogText->setText("El soporte no está disponible por ahora");
        for (GameObject* dialog : {m.changeDialog.get(), m.dialog.get()}) {
            dialog->setActive(true);
            engine->runFrames(1);
            GameObject* panel = nullptr;
            for (Transform* child : dialog->transform().children())
                if (child->gameObject().name() == "Panel") panel = &child->gameObject();
            ASSERT_NE(panel, nullptr);
            Rect panelRect = UiRect::of(*panel)->screenRect();
            EXPECT_TRUE(inside(panelRect, screen())) << at << dialog->name() << " " << show(panelRect);
            expectFits(*panel, panelRect, at + dialog->name());
            dialog->setActive(false);
        }
        // Busy: the ball and "Cargando…" beside each other under the text, no button.
        m.dialog->setActive(true);
        m.Ball->setActive(true);
        m.Loading->setActive(true);
        // The button gives way to the busy marks, and is switched back on at the end of the round
        // because the next size measures the plain dialog again.
        m.dialogOk->gameObject().setActive(false);
        m.dialogText->setText("Consultando tu saldo");
        engine->runFrames(1);
        // The panel is reached from the ball's parent, so the ball has to stay a direct child of
        // the panel for the frame to be the right one.
        GameObject* panel = &m.Ball->transform().parent()->gameObject();
        expectFits(*panel, UiRect::of(*panel)->screenRect(), at + "busy dialog");
        m.Ball->setActive(false);
        m.Loading->setActive(false);
        m.dialogOk->gameObject().setActive(true);
        m.dialog->setActive(false);
    }
}

// The result scene for the winner and the loser, with both chat bubbles, the friend bubble and a notice
// showing: everything on the screen, nothing on top of anything else, every text at its size.
TEST_F(ScreensLayoutTest, TheResultSceneFitsForTheWinnerAndTheLoser) {
    // One shared object holds the result of the match. Its fields are filled in before
    // buildWinnerScene, so that the badges, names and prize come from the values of this round.
    auto& g = GameManager::Instance();
    for (bool won : {true, false}) {
        g.offlineMode = false;
        g.iWon = won;
        g.payoutCoins = 1000;
        g.coinsCount = 5000;
        g.nameMy = "Verdalis12345";
        g.nameOpponent = "Contrincante_largo";
        WinnerLayout w = buildWinnerScene();
        engine->runFrames(2);
        WinnerControllerScript& c = *w.controller;
        EXPECT_EQ(c.myWinnerBadge->activeSelf(), won);
        EXPECT_EQ(c.oppoWinnerBadge->activeSelf(), !won);
        // The prize is both players' stakes together: a payout of 1000 each makes 2000, written in
        // short form as "2k".
        EXPECT_EQ(c.prizeText->text, "2k");
        EXPECT_EQ(c.phraseButtons.size(), StaticStrings::chatMessages.size());
        for (const char* op :
             {"sendRematchRequest", "loadMenuScene", "sendMessageButton", "invitedUser", "share"}) {
            ASSERT_TRUE(w.buttons.count(op)) << op;
            // Exactly one: none would leave the button dead, and two would run its operation twice
            // for one press. Unlike the menu layout, this scene arrives with its buttons already
            // bound.
            EXPECT_EQ(w.buttons.at(op)->onClick.listenerCount(), 1u) << op;
        }
        c.shareButton->setActive(true);
        // This bubble is raised through the controller's own event handler, as when a phrase
        // arrives from the match, while the player's bubble is switched on by hand below.
        c.onMatchEvent(MatchEvent::ChatPhrase, protocol::Value("Buena partida"));
        c.myMessageBubble->setActive(true);
        // The bubble's first child must be the object with the Text; the quick chat test below
        // relies on the same arrangement.
        c.myMessageBubble->transform().child(0)->gameObject().getComponent<Text>()->setText(
            StaticStrings::IWantPlayAgain);
        c.showMessageFriend();
        c.messageBubbleText->setText("Quieres Añadir a Contrincante_largo, como Amigo");
        c.notice->setText("No hay monedas!");
        c.notice->gameObject().setActive(true);
        engine->runFrames(30);
        GameObject& canvas = *GameObject::find("WinnerCanvas");
        for (ScreenSize size : kSizes) {
            useScreen(size);
            expectFits(canvas, screen(),
                       std::string(won ? "winner" : "loser") + " at " + std::to_string(size.width) + "x" +
                           std::to_string(size.height));
        }
        // The canvas and the controller's object are destroyed separately, and a frame runs,
        // before the loser's round builds the scene again. Otherwise looking up "WinnerCanvas" by
        // name could return the winner's old canvas.
        GameObject::destroy(&canvas);
        GameObject::destroy(&c.gameObject());
        engine->runFrames(1);
    }
    // GameManager is shared and outlives this test, so the flag is left at false for whatever runs
    // next.
    g.iWon = false;
}

// The match scene's quick chat with both bubbles up and the phrase dialog's panel, at each size.
TEST_F(ScreensLayoutTest, TheMatchQuickChatFits) {
    auto& g = GameManager::Instance();
    g.offlineMode = false;
    // Hands back no layout here, so everything below is reached by name and a renamed object
    // breaks this test.
    addMatchQuickChat();
    engine->runFrames(2);
    GameObject& canvas = *GameObject::find("QuickChatCanvas");
    for (const char* name : {"myMessageBubble", "oppoMessageBubble"}) {
        // The bubbles are looked up with findAny and then switched on, so the check does not
        // depend on whether the scene starts them shown.
        GameObject& bubble = *GameObject::findAny(name);
        bubble.setActive(true);
        bubble.transform().child(0)->gameObject().getComponent<Text>()->setText("Lo siento debo irme");
    }
    engine->runFrames(1);
    for (ScreenSize size : kSizes) {
        useScreen(size);
        expectFits(canvas, screen(),
                   "quick chat at " + std::to_string(size.width) + "x" + std::to_string(size.height));
    }
    // The match uses the same controller class as the result scene, and here too there has to be
    // one button for each phrase in the list.
    EXPECT_EQ(
        GameObject::find("QuickChatScript")->getComponent<WinnerControllerScript>()->phraseButtons.size(),
        StaticStrings::chatMessages.size());
}

// The table buttons under the menu's header and the match-making screen in each of its states: searching
// (the long-wait notice up), the stakes moving (both names, "VS", the piles, the pot and the pause bubble
// all shown) and the opponent gone (the cannot-play notice).
TEST_F(ScreensLayoutTest, TablesAndTheMatchMakingScreenFitEverySize) {
    MenuLayout m = buildMenuLayout();
    // Built onto the menu's canvas, so that canvas has to exist first, and the loop below hides
    // this screen whenever the menu itself is measured.
    MatchmakingScreen s = buildMatchmakingScreen(*m.menuCanvas);
    m.menuPage->setActive(false);
    m.tablesPage->setActive(true);
    engine->runFrames(2);
    const auto& tables = catalogue::tables();
    // Equal counts plus a lookup for each catalogue number mean that there is one button per table
    // and none for a table the catalogue lacks.
    ASSERT_EQ(m.tableButtons.size(), tables.size());
    for (const auto& table : tables) {
        Button* button = m.tableButtons.at(table.number).get();
        ASSERT_NE(button, nullptr) << table.number;
        EXPECT_EQ(button->operation, "SelectedTabluButtonClicked");
        EXPECT_EQ(button->pressArgument(), std::optional<long>(table.number));
        // Table numbers count from zero inside the program and from one on the label: number 4
        // reads "Mesa 5". The press argument keeps the zero-based number.
        EXPECT_NE(button->shownLabel().find("Mesa " + std::to_string(table.number + 1)), std::string::npos);
    }
    EXPECT_EQ(s.cancelButton->operation, "cancelMatching");
    EXPECT_FALSE(s.matchPlayersCanvas->activeSelf()) << "the screen waits for a search";
    m.openTables.back()->setText(
        "Jugadores disponibles en: \n (Nivel 1)  (Nivel 2)  (Nivel 3)  (Nivel 4)  (Nivel 5) ");
    m.playerName->setText("Verdalis12345");
    m.menuNotice->setText("No hay monedas!");
    m.menuNotice->gameObject().setActive(true);
    engine->runFrames(1);

    ControlAvatars& avatars = *s.controlAvatars;
    std::set<std::string> reel;  // the tiles roll through the reel's clipped window, mostly outside it
    // The names are passed to expectFits as `spans`, which exempts the tiles themselves from the
    // frame, overlap and text checks.
    for (const auto& tile : avatars.avatars) reel.insert(tile->name());
    // Finds hidden objects as well, so a text can be filled in before its state is shown. The
    // named object must exist and carry a Text, as the result is used directly.
    auto textOf = [](const char* name) { return GameObject::findAny(name)->getComponent<Text>(); };
    for (ScreenSize size : kSizes) {
        useScreen(size);
        std::string at = std::to_string(size.width) + "x" + std::to_string(size.height) + " ";
        // The match screen can still be up from the size before, so it is hidden before the menu
        // underneath is measured.
        s.matchPlayersCanvas->setActive(false);
        expectFits(*m.menuCanvas, screen(), at + "menu with the tables",
                   {"HeaderBar", "HeaderEdge", "MenuBody", "tablesPage"});

        // Each size starts the search anew; the round before ended with the opponent gone and the
        // game cancelled.
        avatars.reset();
        textOf("namePlayer")->setText("Verdalis12345");
        avatars.showLongTimeMessage();
        engine->runFrames(30);
        ASSERT_TRUE(GameObject::findAny("longTimeMessage")->activeSelf());
        expectFits(*s.matchPlayersCanvas, screen(), at + "searching", reel);

        // The reel stopped on the opponent's tile; the stakes move into the pot; the opponent paused.
        avatars.hideLongTimeMessage();
        // Stands in for the reel coming to rest: all tiles go off, then the first is shown at the
        // window's origin. Its name is still in `reel`, so the tile itself stays exempt from the
        // measuring.
        for (const auto& tile : avatars.avatars) tile->setActive(false);
        avatars.avatars[0]->setActive(true);
        avatars.avatars[0]->transform().setLocalPosition({0, 0, 0});
        textOf("opponentNameText")->setText("Verdalis67890");
        GameManager::Instance().payoutCoins = 1500;
        avatars.coinsAnimate();
        avatars.opponentPaused();
        // Pairs each object with the clip it plays when the stakes move. hasClip is asserted
        // first, so a misspelt or missing clip fails by name instead of leaving the object unmoved
        // and measured in the wrong place.
        for (auto [object, clip] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"AvatarFrameMy", "MySelectorMoveOut"},
                 {"AvatarFrameOpponent", "OpponentFrameMoveOut"},
                 {"vsText", "VsTextAnim"},
                 {"centerCoins", "CoinsCenter"},
                 {"leftcoins", "OppontentCoins"},
                 {"rightCoins", "MyCoinsA"}}) {
            Animator* animator = GameObject::findAny(object)->getComponent<Animator>();
            ASSERT_TRUE(animator && animator->hasClip(clip)) << object << " plays " << clip;
            animator->play(clip);
        }
        engine->runFrames(200);
        // Written after the frames have run, so these are the strings measured whatever the
        // counting has reached. They show a moment midway: of 1500 each, 300 has left both sides,
        // giving 1200, 1200 and 600 in the pot, which still add up to 3000.
        textOf("myPayoutCoins")->setText("1.2k");
        textOf("oppontentPayoutCoins")->setText("1.2k");
        textOf("centerPayoutCoins")->setText("0.6k");
        ASSERT_TRUE(GameObject::findAny("messageBubble")->activeInHierarchy());
        expectFits(*s.matchPlayersCanvas, screen(), at + "stakes moving", reel);

        avatars.playerDisconnected();
        engine->runFrames(2);
        ASSERT_TRUE(GameObject::findAny("cantPlayNowOppo")->activeSelf());
        expectFits(*s.matchPlayersCanvas, screen(), at + "opponent gone", reel);
        // Ends this size's game and stops its pending calls and routines, so that nothing timed
        // from this round goes off while the next size is being set up and measured.
        avatars.cancelGame();
        avatars.cancelInvoke();
        avatars.stopAllRoutines();
        avatars.hideMessageBubble();
        engine->runFrames(30);
    }
}

}  // namespace
}  // namespace verdalis

namespace verdalis {
namespace {

// Both shops over the menu, at every size: the cue cards (one in use, one owned, the rest to buy), each page
// of the chat packs, and the purchase dialog with its text and with its busy marks.
TEST_F(ScreensLayoutTest, BothShopsFitEverySize) {
    auto& g = GameManager::Instance();
    // Ownership is kept as quoted indexes joined by semicolons, so cues 0 and 3 are owned here.
    // With cueIndex at 3, the shop has all three kinds of card to show: in use, owned and for
    // sale.
    g.ownedCues = "'0';'3'";
    g.ownedChats = "'1'";
    g.cueIndex = 3;
    g.coinsCount = 1234567;
    MenuLayout m = buildMenuLayout();
    buildMatchmakingScreen(*m.menuCanvas);
    ShopScreen cues = buildCueShop(*m.menuCanvas);
    ShopScreen chats = buildChatShop(*m.menuCanvas);
    engine->runFrames(2);
    ASSERT_NE(GameObject::find("CueShopButton"), nullptr);
    ASSERT_NE(GameObject::find("ChatShopButton"), nullptr);
    ASSERT_EQ(cues.cues.size(), catalogue::cues().size());
    ASSERT_EQ(chats.packs.size(), StaticStrings::chatNames.size());
    for (const auto& cue : cues.cues) {
        EXPECT_EQ(cue->button->operation, "buyCue");
        // The cue buttons share one operation, so the argument is what says which cue is bought;
        // the chat packs below work the same way.
        EXPECT_EQ(cue->button->pressArgument(), std::optional<long>(cue->index));
    }
    for (const auto& pack : chats.packs) {
        EXPECT_EQ(pack->button->operation, "buyChat");
        EXPECT_EQ(pack->button->pressArgument(), std::optional<long>(pack->index));
    }
    EXPECT_FALSE(cues.root->activeSelf()) << "the shops wait to be opened";
    EXPECT_FALSE(chats.root->activeSelf());

    for (ScreenSize size : kSizes) {
        useScreen(size);
        std::string at = std::to_string(size.width) + "x" + std::to_string(size.height) + " ";
        // The menu is measured with the shops put away. No line closes the cue shop directly, so
        // from the second size on this relies on opening the chat shop having done so.
        expectFits(*m.menuCanvas, screen(), at + "menu with the tables and the shops' buttons",
                   {"HeaderBar", "HeaderEdge", "MenuBody"});
        shopscreen::open(cues);
        engine->runFrames(1);
        EXPECT_FALSE(chats.root->activeSelf()) << "one shop at a time";
        // The three labels follow from the values set above: 3 is the cue in use, 0 is owned but
        // not in use, and 1 is not owned.
        EXPECT_EQ(cues.cues[3]->buttonText->text, "Usando");
        EXPECT_EQ(cues.cues[0]->buttonText->text, "Disponible");
        EXPECT_EQ(cues.cues[1]->buttonText->text, "Comprar");
        // Thousands are set apart by spaces: 1234567 becomes "1 234 567".
        EXPECT_EQ(cues.coinsText->text, "1 234 567");
        expectFits(*cues.root, screen(), at + "cue shop");
        cues.dialog->show("Error conexion al Comprar!");
        engine->runFrames(1);
        // The dialog's panel is its direct child named "Image". The whole dialog is held to the
        // screen and the panel's contents to the panel, so a text that leaves the panel is caught
        // even if it is still on the screen.
        GameObject& panel = cues.dialog->root->transform().find("Image")->gameObject();
        expectFits(*cues.dialog->root, screen(), at + "purchase dialog");
        expectFits(panel, UiRect::of(panel)->screenRect(), at + "purchase dialog's panel");
        // Switches the open dialog to its waiting form, which is measured against the same panel
        // because it shows other parts than the message did.
        cues.dialog->showDialogSleep(true);
        engine->runFrames(1);
        expectFits(panel, UiRect::of(panel)->screenRect(), at + "purchase dialog, waiting");

        shopscreen::open(chats);
        // Each page is measured before the press that leaves it, so the first pass sees the page
        // the shop opens on and the third press comes after the last measurement.
        for (int page = 0; page < 3; ++page) {
            Button* next = chats.buttons.at("nextChatPage").get();
            engine->runFrames(1);
            expectFits(*chats.root, screen(), at + "chat shop page " + std::to_string(page + 1));
            next->click();
        }
        // Pack 1 is the one named in ownedChats, so its card must say so and refuse to be pressed.
        EXPECT_EQ(chats.packs[1]->buttonText->text, "Owned");
        EXPECT_FALSE(chats.packs[1]->button->interactable) << "an owned pack cannot be pressed";
        // Three presses back answer the three forward. With three pages this ends on the first one
        // whether the buttons stop at the ends or wrap round, so the next size starts there again.
        chats.buttons.at("previousChatPage")->click();
        chats.buttons.at("previousChatPage")->click();
        chats.buttons.at("previousChatPage")->click();
        shopscreen::close(chats);
    }
    // The shared GameManager keeps its values after the test, so the purse, the owned items and
    // the cue in use are set back for the tests that follow.
    g.ownedCues = "'0'";
    g.ownedChats = "";
    g.cueIndex = 0;
    g.coinsCount = 0;
}

}  // namespace
}  // namespace verdalis
