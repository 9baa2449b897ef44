/*
 * Shows the clubs panel and lets the player join a club. GetPlayfabClubs asks the record client
 * for the clubs, polls until the request ends or a deadline passes, and hands the list held by the
 * session to addClubs, which builds an entry per club. An entry's join button calls unirAClub,
 * whose routine reads the club, writes the membership and only then changes local state and
 * labels. clubsObjects ties these steps together: addClubs fills it, the status updates search it
 * by club id, and hideClubs empties it.
 */
#include "online/clubs_menu.h"

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/scroll_list.h"
#include "engine/ui/text.h"
#include "match/game_manager.h"
#include "online/play_fab_manager.h"
#include "online/waits.h"
#include "records/club.h"
#include "records/rest_client_firebase.h"

namespace verdalis {
namespace {

Ref<ClubsMenu>& instance() {
    static Ref<ClubsMenu> current;
    return current;
}

void setStatus(GameObject& entry, const std::string& text, Color colour) {
    auto* script = entry.getComponent<playFabClubScript>();
    if (!script) return;
    if (script->statusIndicatorText) script->statusIndicatorText->setText(text);
    if (script->BtnIndicator) script->BtnIndicator->color = colour;
}

}  // namespace

ClubsMenu* ClubsMenu::current() { return instance().get(); }

void ClubsMenu::awake() {
    instance().reset(this);
    gm().clubsMenu.reset(this);
}

void ClubsMenu::onDestroy() {
    // A newer menu may have registered itself in awake already; its registration must survive the
    // end of the old one.
    if (instance().get() == this) instance().reset();
}

void ClubsMenu::say(const std::string& text) {
    Log::info("Notice ClubsMenu: " + text);
    if (!notice) return;
    notice->setText(text);
    // Empty text hides the notice, so say("") is how the other methods clear it.
    notice->gameObject().setActive(!text.empty());
}

Routine ClubsMenu::GetPlayfabClubs() {
    Log::info("PLAYFABMANAGER->CLUBS");
    PlayFabManager* session = gm().playfabManager.get();
    RestClientFirebase* firebase = session ? session->firebase.get() : nullptr;
    if (!firebase) co_return;
    say("");
    firebase->GetClubs();
    auto deadline = session::deadlineIn(session::kAnswerLimit);
    // The flag stays set while the request is pending; if it is still set after the loop, the
    // deadline ended the wait and the failure notice below is shown.
    while (session->records->terminoGetClubs && !session::passed(deadline))
        co_await seconds(session::kPollSeconds);
    if (std::shared_ptr<Clubs> clubs = session->listaClubes())
        addClubs(*clubs);
    else
        addClubs(Clubs{});
    if (session->records->terminoGetClubs) say("No se pudieron leer los clubes.");
}

void ClubsMenu::addClubs(const Clubs& clubs) {
    for (const Ref<GameObject>& entry : clubsObjects)
        if (entry) GameObject::destroy(entry.get());
    // Emptied before the rebuild because its size numbers the new entries: the first club gets 0,
    // the second 1.
    clubsObjects.clear();
    if (clubsMenu) clubsMenu->setActive(true);
    if (mainMenu) mainMenu->setActive(false);
    Log::info("clubs.documents.Count[" + std::to_string(clubs.documents.size()) + "]");
    if (!makeEntry || !list) return;
    Ref<ClubsMenu> self(this);
    for (const Club& club : clubs.documents) {
        GameObject& entry = makeEntry(*list, long(clubsObjects.size()));
        if (Transform* t = entry.transform().find("ClubName"))
            if (Text* name = t->gameObject().getComponent<Text>())
                name->setText(club.nombres + "(" + club.area_operacion + ")");
        if (auto* script = entry.getComponent<playFabClubScript>()) script->playfabID = club.clubId;
        if (Transform* t = entry.transform().find("InviteFriendButton")) {
            if (Button* b = t->gameObject().getComponent<Button>()) {
                b->onClick.removeAllListeners();
                // The listener keeps its own copy of the id, since it can run long after the list
                // being walked here is gone.
                const std::string id = club.clubId;
                b->onClick.addListener([self, id] {
                    if (self) self->unirAClub(id);
                });
            }
        }
        if (Transform* t = entry.transform().find("DeleteFriend"))
            if (Button* b = t->gameObject().getComponent<Button>()) b->onClick.removeAllListeners();
        if (club.clubId == gm().club)
            setStatus(entry, "unido", img1);
        else
            setStatus(entry, "Unirme", img2);
        clubsObjects.push_back(Ref<GameObject>(&entry));
        // A nameless club is hidden but stays in clubsObjects, so it still takes a number and is
        // destroyed with the rest.
        if (club.nombres.empty()) entry.setActive(false);
    }
    if (scroll) scroll->scrollToTop();
}

void ClubsMenu::unirAClub(const std::string& clubId) {
    if (joining_ || clubId.empty()) return;
    // Further presses are ignored until join lowers this flag, which it must do on every way out,
    // or no later join could start.
    joining_ = true;
    routine_ = startRoutine(join(clubId));
}

// Takes the id by value: the routine outlives the call, and the listener's string may be destroyed
// with its entry during a wait.
Routine ClubsMenu::join(std::string clubId) {
    auto& g = gm();
    PlayFabManager* session = g.playfabManager.get();
    RestClientFirebase* firebase = session ? session->firebase.get() : nullptr;
    if (!firebase) {
        joining_ = false;
        co_return;
    }
    say("Uniéndote al club...");
    Log::info("consulta club: " + clubId);
    RequestOutcomePtr read = firebase->getClubID(clubId);
    auto deadline = session::deadlineIn(session::kAnswerLimit);
    while (!read->done && !session::passed(deadline)) co_await seconds(session::kPollSeconds);
    std::shared_ptr<Club> club = session->club();
    // The id is compared as well, because the session may still hold a club from an earlier read.
    if (!read->ok || !club || club->clubId != clubId) {
        // No such club, or it could not be read: nothing is written.
        say(read->done && read->ok ? "Ese club ya no existe."
                                   : "No se pudo consultar el club. Inténtalo de nuevo.");
        joining_ = false;
        co_return;
    }
    RequestOutcomePtr write = firebase->setPlayerClub(session->PlayFabId, clubId);
    // The write gets a full time limit of its own, however long the read took.
    deadline = session::deadlineIn(session::kAnswerLimit);
    while (!write->done && !session::passed(deadline)) co_await seconds(session::kPollSeconds);
    if (!write->ok) {
        say("No se pudo unir al club. Inténtalo de nuevo.");
        joining_ = false;
        co_return;
    }
    // Stored: the next match's commission goes to this club.
    g.club = clubId;
    if (std::shared_ptr<Jugador> own = session->jugador()) own->club = clubId;
    updateStatus(clubId);
    // Moving from club A to B, updateStatus marks B as joined and this loop sets A back to
    // "Unirme". Matching by id still works if the list was rebuilt during the waits.
    for (const Ref<GameObject>& entry : clubsObjects) {
        auto* script = entry ? entry->getComponent<playFabClubScript>() : nullptr;
        if (script && script->playfabID != clubId) setStatus(*entry, "Unirme", img2);
    }
    session->registrarActividad(
        "Se ha unido al club con id: " + club->nombres + " (" + club->area_operacion + ")",
        session->PlayFabId);
    say("");
    joining_ = false;
}

void ClubsMenu::updateStatus(const std::string& clubId) {
    for (const Ref<GameObject>& entry : clubsObjects) {
        auto* script = entry ? entry->getComponent<playFabClubScript>() : nullptr;
        if (script && script->playfabID == clubId) setStatus(*entry, "Unido", img1);
    }
}

void ClubsMenu::hideClubs() {
    if (filterInputField) filterInputField->setText("");
    for (const Ref<GameObject>& entry : clubsObjects)
        if (entry) GameObject::destroy(entry.get());
    clubsObjects.clear();
    say("");
    if (clubsMenu) clubsMenu->setActive(false);
    if (mainMenu) mainMenu->setActive(true);
}

}  // namespace verdalis
