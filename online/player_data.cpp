// The session manager's part of the coin ledger: loading the player's data after sign-in, the record of a
// new account, the balance query, the coin labels and the movement and activity logs.
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/ui/text.h"
#include "match/game_manager.h"
#include "match/static_strings.h"
#include "online/facebook_manager.h"
#include "online/play_fab_manager.h"
#include "online/session_rules.h"
#include "online/waits.h"
#include "records/rest_client_firebase.h"

namespace verdalis {
namespace {

void setCoinLabel(const Ref<GameObject>& label) {
    if (!label) return;
    if (auto* text = label->getComponent<Text>()) text->setText(session::coinLabel(gm().coinsCount));
}

// Reads of the player's data that fail are tried this many times, a few seconds apart, before the player
// is sent back to the sign-in canvas with a notice.
constexpr int kDataAttempts = 5;
constexpr float kDataRetrySeconds = 2.0f;

}  // namespace

Routine PlayFabManager::getPlayerDataRequest() {
    auto& g = gm();
    for (;;) {
        if (!firebase) co_return;
        RequestOutcomePtr read = firebase->getPlayer(PlayFabId);
        auto deadline = session::deadlineIn(session::kAnswerLimit);
        while (!read->done && !session::passed(deadline)) co_await seconds(session::kPollSeconds);
        if (read->ok) break;
        Log::info("Data updated error ");
        if (read->absent) {
            // The record is missing (its creation was lost): made now, so the player is never left waiting.
            setInitNewAccountData();
            RequestOutcomePtr created = firebase->createPlayer(*jugador());
            deadline = session::deadlineIn(session::kAnswerLimit);
            while (!created->done && !session::passed(deadline)) co_await seconds(session::kPollSeconds);
            if (created->ok) continue;
        }
        if (++dataAttempts_ >= kDataAttempts) {
            dataAttempts_ = 0;
            if (fbManager) {
                FacebookManager::showNotice(fbManager->loginNotice,
                                            "No se pudieron cargar tus datos. Inténtalo de nuevo.");
            }
            failSignIn("ERROR ::> The player's data could not be loaded");
            DisconnecteFromPhoton();
            closeChat();
            co_return;
        }
        if (fbManager)
            fbManager->setLoading(fbManager->loadingSize(),
                                  "No se pudieron cargar tus datos. Reintentando...");
        co_await seconds(kDataRetrySeconds);
    }
    std::shared_ptr<Jugador> record = jugador();
    if (record->playerName.empty()) {
        // A record without a name would leave the menu without one: it takes the signed-in name.
        record->playerName = g.nameMy.empty() ? "Jugador" : g.nameMy;
        firebase->putPlayer(*record);
    }
    g.coinsCount = record->coins;
    CueInUse cue = parseUsedCue(record->usedCue);
    g.cueIndex = cue.cueIndex;
    g.cuePower = cue.cuePower;
    g.cueAim = cue.cueAim;
    g.cueTime = cue.cueTime;
    Log::info("INFO ::> Using cue: " + std::to_string(g.cueIndex));
    g.ownedChats = record->chats;
    g.ownedCues = record->cues;
    Log::info("INFO ::> Owned Cues: " + g.ownedCues);
    g.club = record->club;
    Log::info("INFO ::> club: " + g.club);
    g.nameMy = record->playerName;
    loadingMenu_.stop();
    loadingMenu_ = startRoutine(loadSceneMenu());
    g.ResponseRequest = false;
}

void PlayFabManager::setInitNewAccountData() {
    auto& g = gm();
    Log::info("set init account");
    bool held = (g.LoggedType == StaticStrings::EM || g.LoggedType == StaticStrings::FB) && jugador();
    auto record = held ? jugador() : std::make_shared<Jugador>();
    record->playFabId = PlayFabId;
    record->email = g.email;
    record->playerName = g.nameMy;
    record->coins = StaticStrings::initCoinsCount;
    record->loggedType = g.LoggedType;
    record->imageUrl = g.avatarMyUrl;
    record->password = "";
    jugador(record);
    g.ownedCues = "'0'";
    g.ownedChats = "'0'";
}

Routine PlayFabManager::ConsultarSaldo() {
    auto& g = gm();
    auto deadline = session::deadlineIn(session::kAnswerLimit);
    while (g.terminoRegistroMovimiento && !session::passed(deadline)) co_await seconds(session::kPollSeconds);
    terminoConsultaDatos = true;
    if (firebase) {
        RequestOutcomePtr read = firebase->getPlayer(PlayFabId);
        deadline = session::deadlineIn(session::kAnswerLimit);
        while (!read->done && !session::passed(deadline)) co_await seconds(session::kPollSeconds);
    }
    // A failed read keeps the balance held before.
    if (jugador()) g.coinsCount = jugador()->coins;
    Log::info("Saldo: " + std::to_string(g.coinsCount));
    refreshCoinLabels();
    terminoConsultaDatos = false;
}

void PlayFabManager::updateCoinsTextMenu() { setCoinLabel(gm().coinsTextMenu); }

void PlayFabManager::updateCoinsTextShop() { setCoinLabel(gm().coinsTextShop); }

void PlayFabManager::refreshCoinLabels() {
    if (gm().coinsTextMenu) updateCoinsTextMenu();
    if (gm().coinsTextShop) updateCoinsTextShop();
}

bool PlayFabManager::registrarMovimiento(const std::string& tipo, const std::string& descripcion,
                                         std::int64_t monto, const std::string& people_id,
                                         const std::string& origin_id) {
    try {
        if (!firebase) throw std::runtime_error("no database client");
        firebase->startRoutine(firebase->registrarMovimiento(tipo, descripcion, monto, people_id, origin_id));
        return true;
    } catch (const std::exception& e) {
        Log::info(std::string("ERROR ::> REGISTRAR MOVIMIENTO EN PLAYFABMANAGER: ") + e.what());
        return false;
    }
}

bool PlayFabManager::registrarActividad(const std::string& descripcion, const std::string& people_id) {
    try {
        if (!firebase) throw std::runtime_error("no database client");
        firebase->startRoutine(firebase->registrarActividad(descripcion, people_id));
        return true;
    } catch (const std::exception& e) {
        Log::info(std::string("ERROR ::> Registro de Actividad EN PLAYFABMANAGER: ") + e.what());
        return false;
    }
}

}  // namespace verdalis
