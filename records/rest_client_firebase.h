#pragma once
// `RestClientFirebase`: the one component that talks to the realtime database and the document store. It
// lives on the object "RestFirebase" from the first scene on. Every operation follows the waiting pattern:
// it raises a busy flag in GameManager (or in the records' terminoGetClubs), and its completion stores the
// result and an outcome flag before it lowers the busy flag. Completions run on the main thread (the service
// clients post them there), so routines polling the flags see the data written.
//
// Failures are logged and leave the outcome flags false; nothing is thrown across components.

#include "engine/component.h"
#include "records/friends.h"
#include "records/play_fab_records.h"
#include "services/database/database_client.h"
#include "services/documents/document_client.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace verdalis {

// How one request ended, for the routine that waits on that request alone: the shared flags in GameManager
// carry the last request of a kind, whichever routine started it. Written on the main thread.
struct RequestOutcome {
    bool done = false;
    bool ok = false;      // a read found and decoded its node; a write was stored
    bool absent = false;  // a read found no node (ok is false, and nothing failed)
    int status = 0;       // HTTP status; 0 for a network failure
    std::string error;
    // A coin change that would have taken the balance below zero: nothing was written (ok is false).
    bool refused = false;
    // A coin change's stored balance afterwards (or the balance that refused it).
    std::int64_t value = 0;
};
using RequestOutcomePtr = std::shared_ptr<RequestOutcome>;

// What the tries of one coin change share (RestClientFirebase::changeCoins). Written under its mutex, on
// the I/O thread while a try computes and on the main thread when it ends.
struct CoinIntent {
    std::mutex mutex;
    int tries = 0;  // how many changes were asked with this intent
    // Each conditional write sent: the try that sent it and the balance it meant to store.
    std::vector<std::pair<int, std::int64_t>> sent;
};

class RestClientFirebase : public Component {
public:
    // The document store's documents root, ending in "/", shared by all instances; taken from the deployment
    // settings when the first component starts while it is empty.
    static std::string urlBase;

    // The realtime database's address (the tree root, "…/db"); taken from the deployment settings at start
    // unless set before.
    std::string databaseAddress;
    // The database root, made when the component starts.
    std::unique_ptr<services::DatabaseClient> database;
    // The node being listened to ("players"/id/"coins"), "" for none.
    std::string user_refence;
    // The amount the pending counting transaction adds; one counting transaction at a time.
    std::int32_t Valor = 0;
    // Where reads put their records; PlayFabManager shares its own.
    std::shared_ptr<PlayFabRecords> records = std::make_shared<PlayFabRecords>();
    // Called after the coin listener stored a new balance while a coin label is shown (GameManager's
    // coinsTextMenu or coinsTextShop); the labels' owner sets it.
    std::function<void()> refreshCoinLabels;

    // FinishGame reads the match record at most this many times, kFinishGameRetrySeconds apart, then gives
    // up.
    static constexpr int kMaxFinishGameReads = 20;
    static constexpr float kFinishGameRetrySeconds = 0.5f;
    static constexpr float kPollSeconds = 0.1f;
    // A movement document is written at most this many times, 0.5 s, 1 s, 2 s … apart (wall clock).
    static constexpr int kMovementAttempts = 4;
    // How long one step of the settlement waits for its answer (wall clock) before it counts as failed.
    static constexpr int kSettlementAnswerSeconds = 12;

    // The id token every request carries, from the signed-in identity. May be set at any time.
    void setTokenSource(services::TokenSource tokens);

    void start() override;
    void onDestroy() override;
    // Destroys the component's object at once if it still exists (switching users).
    void destroy();

    // ---- realtime database ----
    RequestOutcomePtr getPlayer(const std::string& playerId);
    RequestOutcomePtr createPlayer(const Jugador& record);
    RequestOutcomePtr putPlayer(const Jugador& record);
    // Writes the player's "club" member alone (joining a club).
    RequestOutcomePtr setPlayerClub(const std::string& playerId, const std::string& clubId);
    void getOponnent(const std::string& playerId);
    void putOponent(const Jugador& record);
    RequestOutcomePtr getGame(const std::string& gameId);
    RequestOutcomePtr createGame(const Game& record);
    void updateGameId(const std::string& gameId, std::int32_t count);
    void GetAllFreinds(const std::string& playerId);
    RequestOutcomePtr GetFriendId(const std::string& ownerId, const std::string& friendId);
    // Done once the request waits in the recipient's list (ok) or the write failed.
    RequestOutcomePtr sendRequestFriend(const std::string& senderId, const std::string& recipientId);
    void acceptFriendRequest(const Friends& a, const Friends& b);
    void removeFriend(const std::string& idX, const std::string& idY);
    void GetClubs();
    RequestOutcomePtr getClubID(const std::string& clubId);
    void SetClub(const std::string& clubId, std::int32_t earnings, std::int32_t balance);
    RequestOutcomePtr updateSales(std::int32_t amount);
    RequestOutcomePtr updateComision(std::int32_t amount);
    // Adds `delta` to a player's "coins" as a conditional write (re-run when the stored balance changed
    // under it), refusing a change that would leave it below zero. `intent` ties the tries of one change
    // together: a try that finds the balance its predecessor meant to write takes that write as made (its
    // answer was lost), so a retried change is applied once.
    RequestOutcomePtr changeCoins(const std::string& playerId, std::int64_t delta,
                                  std::shared_ptr<CoinIntent> intent = nullptr);
    void listenPlayer(const std::string& playerId);

    // ---- routines (start them with startRoutine) ----
    Routine FinishGame(std::string gameId);
    Routine registrarMovimiento(std::string tipo, std::string descripcion, std::int64_t monto,
                                std::string people_id, std::string origin_id);
    Routine registrarActividad(std::string descripcion, std::string people_id);
    // The same movement write with its own outcome, for a caller that must know it was stored.
    Routine registrarMovimientoOutcome(std::string tipo, std::string descripcion, std::int64_t monto,
                                       std::string people_id, std::string origin_id, RequestOutcomePtr own);

    // ---- the commission settlement ----
    // Settles the commission `base` of the match GameManager::RoomId names, for the winner's club `clubId`
    // ("" for none): the club's share (its "comision" percent, held to 0..100, truncated) is added to its
    // "ganancias" and "saldo", the rest to the admin node's "Profit", and the "COMISION" movement records
    // the house's share. Each step is done once per game id: a settlement asked again after a failure
    // resumes at the step that failed, and one asked again after it succeeded writes nothing. The outcome
    // is this settlement's own; `ok` once every step is stored.
    RequestOutcomePtr liquidacionGanancias(const std::string& clubId, std::int32_t base);

private:
    struct Settlement;
    Routine settle(std::string gameId);
    RequestOutcomePtr raiseClubMember(const std::string& clubId, const std::string& member,
                                      std::int64_t amount);
    RequestOutcomePtr counting(const char* member, std::int32_t amount);
    // PATCHes `body` to the document at `url` and waits for the answer: a network failure logs `failedLine`
    // + its text, any answer (an HTTP error status too) `answeredLine` + the body. Awaited by the routines
    // above; the request is released when the routine ends, also when it is stopped early.
    // `own`, when given, says whether the document was stored (an answer of 200).
    Routine writeDocument(std::string url, std::string body, std::string failedLine, std::string answeredLine,
                          RequestOutcomePtr own = nullptr);
    services::DatabaseClient& db();

    struct TokenHolder {
        std::mutex mutex;
        services::TokenSource tokens;
    };
    std::shared_ptr<TokenHolder> tokens_ = std::make_shared<TokenHolder>();
    std::shared_ptr<services::DatabaseListener> listener_;
    std::map<std::string, std::shared_ptr<Settlement>> settlements_;
};

}  // namespace verdalis
