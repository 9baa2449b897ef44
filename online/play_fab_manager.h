#pragma once
// `PlayFabManager`: the session manager. One object, created with "LoginSplash" and kept across every scene
// change until the player signs out (switchUser). It holds the signed-in player's id (`PlayFabId`), owns the
// room-service and chat-service clients, runs the sign-in sequences and the load of the player's data, and
// moves the player between "LoginSplash", "Menu" and "GameScene".
//
// Every wait on a network answer is bounded on the steady clock (online/waits.h): a sign-in, a record read or
// write, the lobby. When a bound is reached the screen says so in Spanish and the player (or the routine
// itself, for the lobby and the record) tries again; nothing is stored half-done.

#include "engine/component.h"
#include "engine/object.h"
#include "match/match_events.h"
#include "match/match_session.h"
#include "records/play_fab_records.h"
#include "services/chat/chat_client.h"
#include "services/chat/chat_listener.h"
#include "services/identity/identity_client.h"
#include "services/room/room_client.h"
#include "services/room/room_listener.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace verdalis {

class AuthController;
class FacebookManager;
class FacebookFriendsMenu;
class GameObject;
class Image;
class RestClientFirebase;
struct CoinIntent;
struct RequestOutcome;
class Text;

class PlayFabManager : public Component, public services::RoomListener, public MatchSession {
public:
    std::string PlayFabId;
    std::string playFabIdOponente;
    std::string PhotonAppID;
    std::string PhotonChatID;
    bool roomOwner = false;
    bool opponentReady = false;
    bool imReady = false;
    // The room service reached its master server at least once since this object was made; never lowered.
    bool isInMaster = false;
    // The default lobby was joined at least once; never lowered.
    bool isInLobby = false;

    Ref<RestClientFirebase> firebase;
    Ref<AuthController> autentication;
    Ref<FacebookManager> fbManager;
    Ref<FacebookFriendsMenu> facebookFriendsMenu;
    std::unique_ptr<services::RoomClient> room;
    std::unique_ptr<services::ChatClient> chatClient;

    // Shown by showMenu; set by the scene that carries them.
    Ref<GameObject> menuCanvas, splashCanvas;
    Ref<Text> playerName;
    Ref<Image> playerAvatar;
    // Where the menu writes its messages ("Sin conexión…"); set by the menu's scene.
    Ref<Text> menuNotice;

    // The record slots the database client fills (shared with firebase).
    std::shared_ptr<PlayFabRecords> records = std::make_shared<PlayFabRecords>();
    std::map<std::string, int> mesasDisponibles;
    std::map<std::string, int> niveles;

    // Flags of the coin operations.
    std::atomic<bool> terminoConsultaDatos{false};
    std::atomic<bool> checkRemoveCoins{false};
    std::atomic<bool> payPlayerAdd{false};
    std::atomic<bool> managerUpdateCue{false};
    std::atomic<bool> managerUpdateChat{false};
    std::atomic<bool> finishGamePromise{false};

    // ---- plain properties ----
    std::shared_ptr<Jugador> jugador() const { return records->jugador; }
    void jugador(std::shared_ptr<Jugador> value) { records->jugador = std::move(value); }
    std::shared_ptr<Jugador> Oponente() const { return records->Oponente; }
    void Oponente(std::shared_ptr<Jugador> value) { records->Oponente = std::move(value); }
    std::shared_ptr<Club> club() const { return records->club; }
    void club(std::shared_ptr<Club> value) { records->club = std::move(value); }
    std::shared_ptr<Game> game() const { return records->game; }
    void game(std::shared_ptr<Game> value) { records->game = std::move(value); }
    std::shared_ptr<Clubs> listaClubes() const { return records->listaClubes; }
    void listaClubes(std::shared_ptr<Clubs> value) { records->listaClubes = std::move(value); }

    // ---- lifecycle ----
    void awake() override;
    void start() override;
    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;
    void update() override;
    void onApplicationPause(bool paused) override;

    // ---- going online and the scenes ----
    void OnPhotonAuthenticationSuccess();
    void DisconnecteFromPhoton();
    Routine loadSceneMenu();
    Routine irAlMenu();
    Routine IrALoginSplash();
    // Signs out and reloads "LoginSplash". `forgetLogin` (the player's own sign-out from the menu) also
    // forgets the stored login kind and the kept e-mail or social identity, so the sign-in canvas shows;
    // without it (returning to the first scene) the next automatic sign-in brings the same player back.
    Routine switchUser(bool forgetLogin);
    // The menu's sign-out button.
    void signOut();
    void showMenu();
    void updateGame(int num);
    // Written to the menu's notice line when the menu is shown.
    void showMenuNotice(const std::string& text);

    // ---- sign-in (the screen's operations) ----
    void LoginWithEmailAccount();
    void RegisterNewAccountWithID();
    void LoginWithFacebook();
    void LoginWithGoogle();
    void Login();  // the guest
    Routine InternalLoginEmail();
    Routine RegisterAccountID();
    Routine LoginAnonymous();
    Routine InternalLoginGoogle();
    Routine InternalLoginFacebook();
    // Reads the player's record and creates it when there is none, waiting for both; recordReady() says
    // whether it is there (with the notice shown when it could neither be read nor created in time).
    // Routines here take no arguments when awaited from another: g++ 12 mishandles the lifetime of
    // temporaries handed to a coroutine inside a co_await.
    Routine checkRecord();
    bool recordReady() const { return recordReady_; }
    // Set by the automatic sign-in just before it starts a sequence: the social ones then sign the kept
    // identity in again instead of opening the browser.
    bool automaticSignIn = false;
    // True while a sign-in sequence runs: a second one is refused until it ends.
    bool signingIn() const { return signingIn_; }

    // ---- the player's data and coins ----
    Routine getPlayerDataRequest();
    void setInitNewAccountData();
    Routine ConsultarSaldo();
    void updateCoinsTextMenu();
    void updateCoinsTextShop();
    void refreshCoinLabels();
    bool registrarMovimiento(const std::string& tipo, const std::string& descripcion, std::int64_t monto,
                             const std::string& people_id, const std::string& origin_id) override;
    bool registrarActividad(const std::string& descripcion, const std::string& people_id) override;
    // Starts the write of a game record (internalRegisterGame, ledger.cpp); false when it could not start.
    bool registrarPartida(std::shared_ptr<Game> game);
    // The same, with the write's own outcome (ok once stored; done when it stopped trying).
    bool registrarPartida(std::shared_ptr<Game> game, std::shared_ptr<RequestOutcome> own);
    // Writes the record, trying again with a growing pause (wall clock) after a failure, at most
    // kGameWriteAttempts times; a write the server refuses (the rules say no) is not tried again.
    Routine internalRegisterGame(std::shared_ptr<Game> game, std::shared_ptr<RequestOutcome> own = nullptr);
    static constexpr int kGameWriteAttempts = 5;
    // Adds `count` coins to the player's record as a conditional write, trying again with a growing pause
    // (wall clock) after a failure, at most kCreditAttempts times, as one change (applied once however
    // many tries it takes). payPlayerAdd is raised while it runs; `own` says how it ended.
    Routine addCoinsRequest(std::int64_t count, std::shared_ptr<RequestOutcome> own = nullptr);
    static constexpr int kCreditAttempts = 6;
    // The other half of an unfinished match's refund: credits `playerId` (the other player) with half the
    // pot of `game` as one change (retried like addCoinsRequest), then closes the record (`PayCount` this
    // player, `Cerrado`) and forgets "roomId" when it still names that game. `own` says how the credit
    // ended.
    Routine addCoinsRequestOponnent(std::string playerId, std::shared_ptr<Game> game,
                                    std::shared_ptr<RequestOutcome> own = nullptr);
    // Writes a changed player record (the name change) with consultoJugador raised while it runs.
    Routine ActualizarPlayer(std::shared_ptr<Jugador> record, std::shared_ptr<RequestOutcome> own = nullptr);
    // ---- the refunds when the menu opens (menu_refunds.cpp) ----
    // A match cancelled by agreement (partidaCancelada): its stake (payoutCoins) comes back once.
    void refundCancelledStake();
    // The check of a match the previous session left unfinished (the setting "roomId"). One transaction on
    // the game record decides, so the two devices never both just mark it: the first to find it `Jugando`
    // with no winner and two players sets `PlayersCount` 0 and forgets it; the one that then finds 0 records
    // "DEVOLUCION" and refunds half the pot to each player. A record that is closed, has a winner or is
    // absent ends the check and forgets "roomId"; a read that fails is tried again 2 s later (wall clock),
    // at most kGameOffReads times in a session.
    Routine verifyGameOff(std::string room);
    // Starts verifyGameOff for `room`, ending a check an earlier menu started.
    void checkUnfinishedGame(const std::string& room);
    static constexpr int kGameOffReads = 10;
    // What the last check of an unfinished match decided, for the log and the tests.
    enum class GameOffOutcome { Running, Unreadable, Over, Marked, Refunded, RefundFailed };
    GameOffOutcome gameOffOutcome() const { return gameOffOutcome_; }
    // The winner's prize for the game RoomId names: credited once per game id in this session, whatever
    // asks again; the outcome is that credit's.
    std::shared_ptr<RequestOutcome> payPrize(std::int64_t prize);
    // ---- what the table asks of the session (MatchSession) ----
    void removeCoinsRequest(std::int64_t price) override;  // ledger.cpp
    bool removingCoins() const override { return checkRemoveCoins.load(); }
    bool stakeRefused() const override { return stakeRefused_; }
    void GameUpdateRegister() override;  // ledger.cpp
    void FinalizoPartida() override;     // connection.cpp
    bool roomConnected() const override;
    void returnToFirstScene() override;
    std::string playerId() const override { return PlayFabId; }
    std::string opponentId() const override { return playFabIdOponente; }
    void matchEventRefused(std::uint8_t code) override;
    void leaveMatchRoom() override;
    void leaveUnpaidMatch() override;
    // ---- match events ----
    // Every event the room service delivers: the set-up and cancel codes are this object's own; every event
    // then goes on to the registered receivers (deliverMatchEvent).
    void onEvent(std::uint8_t code, const services::Value& payload, std::int32_t sender) override;
    // 141, 142, 198, 199: the match-making screen's pause notices, the rack, the start handshake
    // (matchmaking.cpp).
    void onMatchSetupEvent(MatchEvent event, const protocol::Value& payload);
    // 85, 86, 87: the cancel exchange (cancel_exchange.cpp).
    void onCancelEvent(MatchEvent event, const protocol::Value& payload);
    // The opponent's friend request to this player is stored: the match scene's dialog says so.
    void onFriendRequestEvent(const protocol::Value& payload);

    // ---- room notifications ----
    void onConnectedToMaster() override;
    void onJoinedLobby() override;
    void onDisconnected(const std::string& cause) override;

    // ---- matchmaking (matchmaking.cpp) ----
    // The room `join` enters; nothing writes it.
    std::string roomname;
    // The random join alone: a room of GameManager::tableNumber that still waits for a player.
    void JoinRoomAndStartGame();
    void join();
    // Adopts the opponent's name and picture address and reports the outcome to the match-making screen.
    void getOpponentData(const std::string& nickname, const std::string& img);
    // Downloads the opponent's picture (http(s), bounded in size and time) into avatarOpponent.
    Routine loadImageOpponent(std::string url);
    // Starts the match scene once both devices announced themselves (and, joining, the rack came).
    Routine waitAndStartGame();
    void startGameScene();
    // Players of the current room still in it (0 outside a room).
    int playersInRoom() const;
    void onJoinRandomFailed(int code, const std::string& message) override;
    void onCreatedRoom() override;
    void onJoinedRoom() override;
    void onPlayerEnteredRoom(const services::Actor& actor) override;
    void onPlayerLeftRoom(const services::Actor& actor, bool inactive) override;
    void onLeftRoom() override;
    void onRoomListUpdate(const std::vector<services::RoomListEntry>& rooms) override;

    // Opens the connection-lost dialog (a timeout or failed connection in "GameScene", a refused raise of
    // an event the match cannot go on without). Logged when the dialog is not there.
    void openConnectionLostDialog(const std::string& cause);

    // ---- interruptions of a match (connection.cpp) ----
    // Whether the game kept under the setting "roomId" is closed: raises finishGamePromise while it reads,
    // leaves the answer in GameManager::FinishGame.
    Routine FinalizoPartidaGame();
    // The resume steps FinalizoPartida starts: back to the first scene if the game was closed meanwhile,
    // else event 153.
    Routine FinalizoPartidaRun();
    // Connects the room service again after a loss: nothing when it is connected or connecting, and at most
    // one attempt per back-off pause (1 s after the first failure, doubling to 30 s; reset when the master
    // server is reached), so a caller may ask every frame. True when connected, connecting or just asked.
    bool reconnectRoomService();
    // Connect attempts since the master server was last reached.
    int reconnectFailures() const { return reconnectAttempts_; }
    // The steps of leaving a match that ended while this device was away, or that this device left: the
    // table stops hearing events, the room is left as an inactive player, the match's flags are lowered and
    // reset. `timeoutLine` is the log line that says why.
    void leaveMatchRoom(const std::string& timeoutLine);
    // Shows `text` on the menu's notice line once the menu has started (bounded wait).
    Routine showMenuNoticeWhenShown(std::string text);

    // ---- the cancel exchange (cancel_exchange.cpp) ----
    // The exchange has reached its end on this device: a second 86 or 87 is ignored.
    bool aceptacionRecibida = false;
    // The in-match menu's "cancel": proposes it to the other device (85).
    void proposeCancel();
    // The cancel dialog's answer: accepted (86 true, partidaCancelada set) or refused (86 false).
    void answerCancel(bool accepted);
    // The refund record of a cancelled match, each device for itself; sets partidaCancelada.
    void recordCancelRefund();
    // The responder's end after its acceptance: waits (12 s on the steady clock) for the proposer's 87. When
    // it does not come, the match record decides: closed for the cancel (no stake left on it) → this end
    // runs as on 87; otherwise the match goes on and partidaCancelada is lowered again, so the cancel the
    // proposer never completed leaves neither a refund nor a half-cancelled match behind.
    Routine awaitCancelConfirmation();
    // Both ends of the exchange once this device's part is done: the refund, then leaving for "Menu".
    void finishCancel(const std::string& timeoutLine);
    // Raises `event` once more when refused; when still refused, the connection-lost path opens (a lost
    // event of the exchange would leave the devices disagreeing). False when it was not sent.
    bool raiseOrReportLoss(MatchEvent event, const protocol::Value& payload);

    // ---- chat presence and challenges (chat_presence.cpp) ----
    // Creates the chat client when there is none and connects it as the signed-in player.
    void connectToChat();
    // Closes the chat connection for good (sign-out, a player whose data could not load): nothing connects
    // it again until connectToChat.
    void closeChat();
    // Sends friend `id` an invitation; `message` is the stake and the table number joined by ";". The
    // challenge is kept, so only that friend's answer to it is taken.
    void challengeFriend(const std::string& id, const std::string& message);
    // The friend request of the result scene and the in-match menu (stored in the recipient's list).
    // Null when there is nothing to send (no database, no ids, oneself).
    std::shared_ptr<RequestOutcome> sendRequestToUser(const std::string& myID, const std::string& oponentID);
    // The invitation this device sent and has no answer to yet (empty friend id: none).
    struct SentChallenge {
        std::string friendId;
        std::string base;  // friend id + own id
        std::int64_t stake = 0;
        int table = 0;
    };
    const SentChallenge& sentChallenge() const { return sentChallenge_; }
    // The friend room this device opened for an accepted invitation and the challenger it waits for.
    struct OpenedFriendRoom {
        std::string challengerId;
        std::string room;
    };
    const OpenedFriendRoom& openedFriendRoom() const { return openedFriendRoom_; }
    void openedFriendRoom(OpenedFriendRoom value) { openedFriendRoom_ = std::move(value); }
    // The invited device's acceptance: opens the friend room "PARTIDA" + `base` + "-" + time (not listed,
    // two players), tells the challenger with INVITE_ACCEPT, writes the match record and waits on the
    // match-making screen for `challengerId`.
    void openFriendRoom(const std::string& base, const std::string& challengerId);
    // The challenger's "go": joins the room the friend opened, on the match-making screen.
    void joinFriendRoom(const std::string& roomName);
    // Chat notifications, through chatRelay_ (the room client's notifications share some names).
    void onChatConnected();
    void onChatSubscribed(const std::vector<std::string>& channels);
    void onChatDisconnected(const std::string& cause);
    void onChatStatusUpdate(const std::string& user, int status);
    void onChatPrivateMessage(const std::string& sender, const std::string& text);

private:
    struct ChatRelay : services::ChatListener {
        explicit ChatRelay(PlayFabManager& owner) : owner(owner) {}
        PlayFabManager& owner;
        void onConnected() override { owner.onChatConnected(); }
        void onSubscribed(const std::vector<std::string>& channels) override {
            owner.onChatSubscribed(channels);
        }
        void onDisconnected(const std::string& cause) override { owner.onChatDisconnected(cause); }
        void onStatusUpdate(const std::string& user, int status, bool, const protocol::Value&) override {
            owner.onChatStatusUpdate(user, status);
        }
        void onPrivateMessage(const std::string& sender, const protocol::Value& message,
                              const std::string&) override {
            if (const std::string* text = message.get<std::string>())
                owner.onChatPrivateMessage(sender, *text);
        }
    };
    ChatRelay chatRelay_{*this};
    bool chatClosedByApp_ = false;
    int chatFailures_ = 0;
    RoutineHandle chatReconnect_;
    SentChallenge sentChallenge_;
    OpenedFriendRoom openedFriendRoom_;
    Routine reconnectChatAfter(std::chrono::milliseconds pause);

    // The common ending of a successful sign-in: store the kind (and `extraKeys`), save, show the loading
    // canvas and go online.
    void goOnline(int kind, bool storeId, bool storeEmail);
    void failSignIn(const std::string& logLine);
    void adoptSocialUser(const services::AuthUser& user, int kind);
    void makeRoomClient();
    std::string idToken() const;

    // The matched step: the opponent is identified (in "Menu") or came back (in "GameScene").
    void matchedStep();
    // An outcome that makes the match-making screen abandon the match once its reel stops.
    void rejectOpponent(const std::string& name, bool found);
    // Identifies the opponent from the room's player properties (joining and entering share it).
    void identifyOpponent(const services::Actor& opponent, bool entering);
    RoutineHandle startingGame_;

    bool signingIn_ = false;
    bool listening_ = false;
    bool lobbyRetrying_ = false;
    RoutineHandle loadingMenu_;
    int dataAttempts_ = 0;
    bool recordReady_ = false;
    // The ledger (ledger.cpp).
    Routine takeStake(std::int64_t price);
    Routine gameUpdateRegister();
    bool stakeRefused_ = false;
    // A stake whose write may have been stored although its answer was lost, kept so the next ask for
    // the same game continues that change instead of taking the stake again.
    std::shared_ptr<CoinIntent> pendingStake_;
    std::string pendingStakeGame_;
    std::map<std::string, std::shared_ptr<RequestOutcome>> prizes_;
    RoutineHandle gameUpdate_;
    int reconnectAttempts_ = 0;
    GameOffOutcome gameOffOutcome_ = GameOffOutcome::Running;
    RoutineHandle gameOffCheck_;
    // Credits `count` coins to `playerId` as one change, tried again with a growing pause (wall clock).
    Routine creditCoins(std::string playerId, std::int64_t count, std::shared_ptr<RequestOutcome> own);
    std::chrono::steady_clock::time_point nextReconnect_{};
};

}  // namespace verdalis
