#include "records/rest_client_firebase.h"

#include "engine/game_object.h"
#include "engine/log.h"
#include "match/deployment_config.h"
#include "match/game_manager.h"
#include "protocol/settlement.h"
#include "records/actividad.h"
#include "records/movements_balance.h"
#include "records/record_json.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>

namespace verdalis {

using json = nlohmann::json;
using services::DbResult;

std::string RestClientFirebase::urlBase;

namespace {

void logFault(const std::string& error) {
    Log::info("DataManager: read database is faulted with error: " + error);
}

// The completion of a request nobody waits for: only a failure leaves a trace.
void logIfFailed(const DbResult& r) {
    if (!r.ok) logFault(r.error);
}

// A record write whose completion logs `successLine` (or the fault), stores the outcome and only then
// lowers the busy flag, so a routine that sees the flag down also sees the outcome.
RequestOutcomePtr writeRecord(services::DatabaseClient& db, const std::string& path, json body,
                              std::atomic<bool> GameManager::*busy, std::atomic<bool> GameManager::*outcome,
                              std::string successLine) {
    gm().*busy = true;
    auto own = std::make_shared<RequestOutcome>();
    db.put(path, std::move(body),
           [busy, outcome, own, successLine = std::move(successLine)](const DbResult& r) {
               auto& g = gm();
               if (r.ok) {
                   Log::info(successLine);
               } else {
                   logFault(r.error);
               }
               *own = {.done = true, .ok = r.ok, .status = r.status, .error = r.error};
               g.*outcome = r.ok;
               g.*busy = false;
           });
    return own;
}

// The message part of a failure's text ("HTTP 403: reason" gives "reason").
std::string messageOf(const std::string& error) {
    auto colon = error.find(": ");
    return colon == std::string::npos ? error : error.substr(colon + 2);
}

// How a read of one node ended. An absent node is a success with nothing in it, never a failure.
enum class ReadEnd { failed, absent, read };

// What one read's completion does with the answer; each operation fills in only what differs from the rest.
struct NodeRead {
    // Failures log the message part of their text instead of the full text.
    bool logMessageOnly = false;
    // Runs when the node does not exist, before `finish`.
    std::function<void()> absent;
    // Decodes, keeps and logs a present node's value. False when the value is of no use (it logs why, if at
    // all): the read then ends as failed.
    std::function<bool(const json&)> take;
    // Stores the outcome and only then lowers the busy flag, so a routine that sees the flag down also sees
    // the outcome.
    std::function<void(ReadEnd)> finish;
    // The request's own outcome, written before `finish`, when a caller waits on this read alone.
    RequestOutcomePtr own;
};

void readNode(services::DatabaseClient& db, const std::string& path, NodeRead read) {
    db.get(path, [read = std::move(read)](const DbResult& r) {
        ReadEnd end = ReadEnd::failed;
        auto recordOwn = [&] {
            if (read.own)
                *read.own = {.done = true,
                             .ok = end == ReadEnd::read,
                             .absent = end == ReadEnd::absent,
                             .status = r.status,
                             .error = r.ok && end == ReadEnd::failed ? "the node does not decode" : r.error};
        };
        if (!r.ok) {
            logFault(read.logMessageOnly ? messageOf(r.error) : r.error);
        } else if (!r.present) {
            if (read.absent) read.absent();
            end = ReadEnd::absent;
        } else if (read.take(r.value)) {
            end = ReadEnd::read;
        }
        recordOwn();
        read.finish(end);
    });
}

// The usual end of a read on GameManager's flags: `outcome` says whether the node was read, then `busy`
// drops.
std::function<void(ReadEnd)> outcomeThenIdle(std::atomic<bool> GameManager::*outcome,
                                             std::atomic<bool> GameManager::*busy) {
    return [outcome, busy](ReadEnd end) {
        auto& g = gm();
        g.*outcome = end == ReadEnd::read;
        g.*busy = false;
    };
}

// A `take` for one record: a value that does not decode is logged as `what` not decoding and is of no use;
// a decoded record goes to `keep`, which stores and logs it.
template <class Record, class Keep>
std::function<bool(const json&)> takeRecord(std::optional<Record> (*decode)(const json&), std::string what,
                                            Keep keep) {
    return [decode, what = std::move(what), keep = std::move(keep)](const json& value) {
        auto record = decode(value);
        if (!record) {
            logFault(what + " does not decode: " + value.dump());
            return false;
        }
        keep(*record);
        return true;
    };
}

std::optional<std::int32_t> int32Of(const json& value) {
    std::int64_t v = 0;
    if (value.is_number_integer()) {
        v = value.get<std::int64_t>();
    } else if (value.is_string()) {
        try {
            std::size_t used = 0;
            v = std::stoll(value.get<std::string>(), &used);
            if (used != value.get<std::string>().size()) return std::nullopt;
        } catch (...) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}

std::string friendText(const json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end() || it->is_null()) return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

void RestClientFirebase::setTokenSource(services::TokenSource tokens) {
    std::lock_guard lock(tokens_->mutex);
    tokens_->tokens = std::move(tokens);
}

void RestClientFirebase::start() {
    gm().restClientFirebase.reset(this);
    if (urlBase.empty()) urlBase = deploymentConfig().urlBase();
    if (databaseAddress.empty()) databaseAddress = deploymentConfig().databaseAddress;
    std::weak_ptr<TokenHolder> holder = tokens_;
    database = std::make_unique<services::DatabaseClient>(databaseAddress, [holder]() -> std::string {
        auto h = holder.lock();
        if (!h) return "";
        std::lock_guard lock(h->mutex);
        return h->tokens ? h->tokens() : std::string();
    });
}

void RestClientFirebase::onDestroy() {
    if (listener_) listener_->stop();
    listener_.reset();
    user_refence.clear();
}

void RestClientFirebase::destroy() {
    if (alive()) GameObject::destroy(&gameObject());
}

services::DatabaseClient& RestClientFirebase::db() {
    // Operations are issued only after start(); a call before it still gets a client on the settings'
    // address.
    if (!database) start();
    return *database;
}

RequestOutcomePtr RestClientFirebase::getPlayer(const std::string& playerId) {
    gm().consultoJugador = true;
    auto own = std::make_shared<RequestOutcome>();
    auto keep = [records = records](const Jugador& record) {
        records->jugador = std::make_shared<Jugador>(record);
        gm().nameMy = record.playerName;
        Log::info("Player read: " + toJson(record).dump());
    };
    readNode(db(), "players/" + playerId,
             {.take = takeRecord(jugadorFromJson, "the player record", keep),
              .finish = outcomeThenIdle(&GameManager::ResponseRequest, &GameManager::consultoJugador),
              .own = own});
    return own;
}

RequestOutcomePtr RestClientFirebase::createPlayer(const Jugador& record) {
    Log::info("DataManager: create player " + toJson(record).dump());
    return writeRecord(db(), "players/" + record.playFabId, toJson(record), &GameManager::sleepRequestCreate,
                       &GameManager::ResponseRequest, "DataManager: Read succes create Player");
}

RequestOutcomePtr RestClientFirebase::setPlayerClub(const std::string& playerId, const std::string& clubId) {
    // Only the member changes, so a balance changed meanwhile by another write is never written back.
    return writeRecord(db(), "players/" + playerId + "/club", clubId, &GameManager::sleepRequestUpdate,
                       &GameManager::ResponseRequest, "DataManager: Write succes player club");
}

RequestOutcomePtr RestClientFirebase::putPlayer(const Jugador& record) {
    return writeRecord(db(), "players/" + record.playFabId, toJson(record), &GameManager::sleepRequestUpdate,
                       &GameManager::ResponseRequest, "DataManager: Write succes update player");
}

void RestClientFirebase::getOponnent(const std::string& playerId) {
    gm().sleepRequestOponnent = true;
    // An absent or undecodable opponent reads as a failure, without a fault.
    auto take = [records = records](const json& value) {
        auto record = jugadorFromJson(value);
        if (!record) return false;
        records->Oponente = std::make_shared<Jugador>(*record);
        Log::info("Oponent read: " + toJson(*record).dump());
        return true;
    };
    readNode(db(), "players/" + playerId,
             {.take = take,
              .finish = outcomeThenIdle(&GameManager::ResponseRequestOponnent,
                                        &GameManager::sleepRequestOponnent)});
}

void RestClientFirebase::putOponent(const Jugador& record) {
    (void)writeRecord(db(), "players/" + record.playFabId, toJson(record), &GameManager::sleepRequestUpdate,
                      &GameManager::ResponseRequestGame, "DataManager: Write succes update Oponent");
}

RequestOutcomePtr RestClientFirebase::getGame(const std::string& gameId) {
    gm().sleepRequestGetGame = true;
    auto own = std::make_shared<RequestOutcome>();
    auto absent = [] { Log::info("No existe la Partida: " + gm().RoomId); };
    auto keep = [records = records](const Game& record) {
        records->game = std::make_shared<Game>(record);
        gm().RoomId = record.Id_Juego;
        Log::info("Game get Manager: " + toJson(record).dump());
    };
    readNode(db(), "Games/" + gameId,
             {.absent = absent,
              .take = takeRecord(gameFromJson, "the game record", keep),
              .finish = outcomeThenIdle(&GameManager::ResponseRequestGame, &GameManager::sleepRequestGetGame),
              .own = own});
    return own;
}

RequestOutcomePtr RestClientFirebase::createGame(const Game& record) {
    records->game = std::make_shared<Game>(record);
    return writeRecord(db(), "Games/" + record.Id_Juego, toJson(record), &GameManager::sleepRequestCreate,
                       &GameManager::ResponseRequest, "Game create Manager: " + record.Id_Juego);
}

void RestClientFirebase::updateGameId(const std::string& gameId, std::int32_t count) {
    db().put("Games/" + gameId + "/PlayersCount", count, logIfFailed);
}

void RestClientFirebase::GetAllFreinds(const std::string& playerId) {
    gm().sleepRequestUpdate = true;
    auto take = [](const json& value) {
        // No friends is a failure too, without a fault.
        if (!value.is_object() || value.empty()) return false;
        // Every entry must carry its four keys; a malformed list is reported as a failure, appending nothing.
        std::vector<std::vector<std::string>> read;
        for (const auto& [key, entry] : value.items()) {
            bool keyed = entry.is_object() && entry.contains("friendId") && entry.contains("state");
            auto state = keyed ? int32Of(entry["state"]) : std::nullopt;
            if (!state) {
                logFault("malformed friend list of " + value.dump());
                return false;
            }
            read.push_back({friendText(entry, "friendId"), friendText(entry, "friendName"),
                            friendText(entry, "imageUrl"), std::to_string(*state)});
            Log::info("DataManager: friend " + read.back()[0] + " " + read.back()[1]);
        }
        for (auto& entry : read) gm().Friends.push_back(std::move(entry));
        return true;
    };
    readNode(db(), "gamefriends/" + playerId,
             {.logMessageOnly = true,
              .take = take,
              .finish = outcomeThenIdle(&GameManager::ResponseRequest, &GameManager::sleepRequestUpdate)});
}

RequestOutcomePtr RestClientFirebase::GetFriendId(const std::string& ownerId, const std::string& friendId) {
    gm().sleepRequestOponnent = true;
    auto own = std::make_shared<RequestOutcome>();
    auto take = [](const json&) {
        Log::info("Get friend id existe");
        return true;
    };
    readNode(db(), "gamefriends/" + ownerId + "/" + friendId,
             {.logMessageOnly = true,
              .take = take,
              .finish = outcomeThenIdle(&GameManager::userExisting, &GameManager::sleepRequestOponnent),
              .own = own});
    return own;
}

RequestOutcomePtr RestClientFirebase::sendRequestFriend(const std::string& senderId,
                                                        const std::string& recipientId) {
    Friends request;
    request.friendId = senderId;
    request.friendName = gm().nameMy;
    request.imageUrl = gm().avatarMyUrl;
    request.state = stateReq::invited;
    auto own = std::make_shared<RequestOutcome>();
    db().put("gamefriends/" + recipientId + "/" + senderId, toJson(request), [own](const DbResult& r) {
        logIfFailed(r);
        *own = {.done = true, .ok = r.ok, .status = r.status, .error = r.error};
    });
    return own;
}

void RestClientFirebase::acceptFriendRequest(const Friends& a, const Friends& b) {
    gm().sleepRequestCreate = true;
    auto logWrite = [](const DbResult& r) {
        if (r.ok) {
            Log::info("Set friend id register");
        } else {
            logFault(messageOf(r.error));
        }
    };
    services::DatabaseClient* client = &db();
    std::string second = "gamefriends/" + b.friendId + "/" + a.friendId;
    json secondValue = toJson(a);
    // The client object outlives the first completion: it belongs to this component, and a destroyed
    // component lowers the flag through the weak check below instead of issuing the second write.
    Ref<RestClientFirebase> self(this);
    db().put("gamefriends/" + a.friendId + "/" + b.friendId, toJson(b),
             [self, client, second, secondValue, logWrite](const DbResult& first) {
                 logWrite(first);
                 if (!self) {
                     gm().sleepRequestCreate = false;
                     return;
                 }
                 client->put(second, secondValue, [logWrite](const DbResult& r) {
                     logWrite(r);
                     gm().sleepRequestCreate = false;
                 });
             });
}

void RestClientFirebase::removeFriend(const std::string& idX, const std::string& idY) {
    // Raised until both entries are gone (or failed), so the friends screen reads the list after them.
    gm().sleepRequestCreate = true;
    Ref<RestClientFirebase> self(this);
    std::string second = "gamefriends/" + idX + "/" + idY;
    db().remove("gamefriends/" + idY + "/" + idX, [self, second](const DbResult& first) {
        logIfFailed(first);
        if (!self) {
            gm().sleepRequestCreate = false;
            return;
        }
        self->db().remove(second, [](const DbResult& r) {
            logIfFailed(r);
            gm().sleepRequestCreate = false;
        });
    });
}

void RestClientFirebase::GetClubs() {
    records->terminoGetClubs = true;
    // The list replaces listaClubes only once every club decoded; anything but a map of clubs is no clubs.
    auto take = [records = records](const json& value) {
        auto list = std::make_shared<Clubs>();
        if (value.is_object()) {
            for (const auto& [key, child] : value.items()) {
                auto club = clubFromJson(child);
                if (!club) {
                    logFault("club " + key + " does not decode: " + child.dump());
                    return false;
                }
                Log::info("DataManager: club " + key);
                list->documents.push_back(*club);
            }
        }
        records->listaClubes = list;
        Log::info("SUCCESS ::> RestClientFirebase.GetClubs = " + toJson(*list).dump());
        return true;
    };
    // An absent "clubs" ends the wait with an empty list.
    auto absent = [take] { take(nullptr); };
    auto finish = [records = records](ReadEnd) { records->terminoGetClubs = false; };
    readNode(db(), "clubs", {.absent = absent, .take = take, .finish = finish});
}

RequestOutcomePtr RestClientFirebase::getClubID(const std::string& clubId) {
    records->terminoGetClubs = true;
    auto own = std::make_shared<RequestOutcome>();
    // No such club ends the wait with no club.
    auto absent = [records = records, clubId] {
        records->club.reset();
        Log::info("INFO ::> RestClientFirebase.GetClub: no club " + clubId);
    };
    auto keep = [records = records](const Club& club) {
        records->club = std::make_shared<Club>(club);
        Log::info("SUCCESS ::> RestClientFirebase.GetClub = " + toJson(club).dump());
    };
    // Only a failure has an outcome here.
    auto finish = [records = records](ReadEnd end) {
        if (end == ReadEnd::failed) gm().ResponseRequest = false;
        records->terminoGetClubs = false;
    };
    readNode(db(), "clubs/" + clubId,
             {.absent = absent,
              .take = takeRecord(clubFromJson, "club " + clubId, keep),
              .finish = finish,
              .own = own});
    return own;
}

void RestClientFirebase::SetClub(const std::string& clubId, std::int32_t earnings, std::int32_t balance) {
    Ref<RestClientFirebase> self(this);
    std::string second = "clubs/" + clubId + "/saldo";
    db().put("clubs/" + clubId + "/ganancias", earnings, [self, second, balance](const DbResult& first) {
        logIfFailed(first);
        if (self) self->db().put(second, balance, logIfFailed);
    });
}

RequestOutcomePtr RestClientFirebase::updateSales(std::int32_t amount) { return counting("Sales", amount); }

RequestOutcomePtr RestClientFirebase::updateComision(std::int32_t amount) {
    return counting("Profit", amount);
}

RequestOutcomePtr RestClientFirebase::counting(const char* member, std::int32_t amount) {
    gm().sleepRequestUpdate = true;
    auto own = std::make_shared<RequestOutcome>();
    Valor = amount;
    Log::info(std::string("DataManager: ") + member + " += " + std::to_string(amount));
    std::string key = member;
    // Runs on the I/O thread, again on each 412 with the value the server answered.
    auto handler = [key, amount](const std::optional<json>& current) -> services::TransactionStep {
        services::TransactionStep step;
        // No totals yet: the first count starts them. Anything but a map is not ours to overwrite.
        if (!current) {
            step.value = json{{key, amount}};
            return step;
        }
        if (!current->is_object())
            return {true, nullptr, "the admin totals are not a map: " + current->dump()};
        auto it = current->find(key);
        if (it == current->end()) return {true, nullptr, "the member \"" + key + "\" is missing"};
        auto value = int32Of(*it);
        if (!value) return {true, nullptr, "the member \"" + key + "\" is not a number: " + it->dump()};
        std::int64_t sum = static_cast<std::int64_t>(*value) + amount;
        if (sum > std::numeric_limits<std::int32_t>::max() ||
            sum < std::numeric_limits<std::int32_t>::min()) {
            return {true, nullptr, "the member \"" + key + "\" would overflow"};
        }
        json next = *current;
        next[key] = static_cast<std::int32_t>(sum);
        step.value = next;
        return step;
    };
    db().runTransaction("verdalis/admin", handler, [own](const services::TransactionResult& r) {
        auto& g = gm();
        if (r.committed) {
            Log::info("starting game immediately");
        } else {
            Log::info("Transactionlock to game failed " + r.error);
        }
        *own = {.done = true, .ok = r.committed, .error = r.error};
        g.ResponseRequestSelf = r.committed;
        g.sleepRequestUpdate = false;
    });
    return own;
}

void RestClientFirebase::listenPlayer(const std::string& playerId) {
    if (listener_) listener_->stop();
    user_refence = "players/" + playerId + "/coins";
    Ref<RestClientFirebase> self(this);
    listener_ = db().listen(user_refence, [self](const json& value, const std::string& error) {
        if (!error.empty()) {
            Log::info(messageOf(error));
            return;
        }
        auto coins = int32Of(value);
        if (!coins) {
            Log::info("DataManager: coins are not a number: " + value.dump());
            return;
        }
        auto& g = gm();
        g.coinsCount = *coins;
        if (self && (g.coinsTextMenu || g.coinsTextShop) && self->refreshCoinLabels)
            self->refreshCoinLabels();
    });
}

Routine RestClientFirebase::FinishGame(std::string gameId) {
    auto& g = gm();
    for (int read = 1;; ++read) {
        g.sleepRequestGet = true;
        getGame(gameId);
        while (g.sleepRequestGetGame) co_await seconds(kPollSeconds);
        if (g.ResponseRequestGame) {
            g.FinishGame = records->game && records->game->Estado == GameState::Cerrado;
            g.sleepRequestGet = false;
            g.ResponseRequestGame = false;
            co_return;
        }
        if (read >= kMaxFinishGameReads) {
            Log::info("ERROR ::> FinishGame: the game " + gameId + " could not be read after " +
                      std::to_string(read) + " tries");
            g.sleepRequestGet = false;
            co_return;
        }
        co_await seconds(kFinishGameRetrySeconds);
    }
}

namespace {

struct PendingRequest {
    bool done = false;
    services::HttpResult result;
};

}  // namespace

Routine RestClientFirebase::writeDocument(std::string url, std::string body, std::string failedLine,
                                          std::string answeredLine, RequestOutcomePtr own) {
    auto pending = std::make_shared<PendingRequest>();
    auto holder = tokens_;
    services::DocumentClient documents([holder] {
        std::lock_guard lock(holder->mutex);
        return holder->tokens ? holder->tokens() : std::string();
    });
    // The completion writes only into `pending`, which it shares: a routine stopped early leaves nothing
    // behind.
    documents.patch(url, body, [pending](const services::HttpResult& r) {
        pending->result = r;
        pending->done = true;
    });
    while (!pending->done) co_await nextFrame();
    if (!pending->result.ok) {
        Log::info(failedLine + pending->result.error);
    } else {
        Log::info(answeredLine + pending->result.body);
    }
    if (own) {
        const bool stored = pending->result.ok && pending->result.status == 200;
        *own = {.done = true,
                .ok = stored,
                .status = pending->result.status,
                .error = stored ? "" : pending->result.error + pending->result.body};
    }
}

Routine RestClientFirebase::registrarMovimiento(std::string tipo, std::string descripcion, std::int64_t monto,
                                                std::string people_id, std::string origin_id) {
    return registrarMovimientoOutcome(std::move(tipo), std::move(descripcion), monto, std::move(people_id),
                                      std::move(origin_id), nullptr);
}

Routine RestClientFirebase::registrarMovimientoOutcome(std::string tipo, std::string descripcion,
                                                       std::int64_t monto, std::string people_id,
                                                       std::string origin_id, RequestOutcomePtr own) {
    auto& g = gm();
    g.terminoRegistroMovimiento = true;
    const std::string id = MovementsBalance::documentId(tickTextNow(), people_id, origin_id);
    const std::string url = urlBase + MovementsBalance::kCollection + "/" + services::encodePathSegment(id);
    MovementsBalance movement;
    movement.fill(tipo, descripcion, monto, people_id, origin_id, localTimeTextNow());
    std::string body = movement.toDocumentJson();
    Log::info("DataManager: movement " + url + " " + body);
    // A movement whose write fails is written again under the same document id, so a try whose answer was
    // lost leaves one document, not two.
    auto written = std::make_shared<RequestOutcome>();
    for (int attempt = 1;; ++attempt) {
        *written = {};
        co_await writeDocument(url, body, "ERROR ::> RESPUESTA DEL TRANSACCION PATCH = ",
                               "SUCCESS ::> MOVIMIENTO REALIZADO = ", written);
        // A refusal (the caller is no party of the movement) is final; a lost answer or a busy server is not.
        const bool refused = written->status >= 400 && written->status < 500 && written->status != 408 &&
                             written->status != 429;
        if (written->ok || refused || attempt >= kMovementAttempts) break;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500 << (attempt - 1));
        while (std::chrono::steady_clock::now() < until) co_await seconds(kPollSeconds);
    }
    if (own) *own = *written;
    // Lowered after a network failure too, so the routines waiting on it go on.
    g.terminoRegistroMovimiento = false;
}

Routine RestClientFirebase::registrarActividad(std::string descripcion, std::string people_id) {
    const std::string id = Actividad::documentId(tickTextNow(), people_id);
    const std::string url = urlBase + Actividad::kCollection + "/" + services::encodePathSegment(id);
    Actividad activity;
    activity.fill(descripcion, people_id, localTimeTextNow());
    co_await writeDocument(url, activity.toDocumentJson(),
                           "ERROR ::> Registro de actividad = ", "SUCCESS ::> Actividad registrada = ");
}

}  // namespace verdalis

namespace verdalis {

namespace {

// Adds `delta` to the integer at `path` with a conditional write. `floorZero` refuses a result below zero;
// `intent` carries what an earlier try of the same change meant to write (see CoinIntent).
RequestOutcomePtr addToNumber(services::DatabaseClient& db, const std::string& path, std::int64_t delta,
                              bool floorZero, std::shared_ptr<CoinIntent> intent) {
    if (!intent) intent = std::make_shared<CoinIntent>();
    int thisTry = 0;
    {
        std::lock_guard lock(intent->mutex);
        thisTry = ++intent->tries;
    }
    struct Seen {
        std::mutex mutex;
        bool refused = false, madeEarlier = false;
        std::int64_t current = 0;
    };
    auto seen = std::make_shared<Seen>();
    auto handler = [intent, seen, thisTry, delta,
                    floorZero](const std::optional<json>& current) -> services::TransactionStep {
        if (!current || !current->is_number_integer())
            return {true, nullptr, "there is no stored number at the node"};
        const std::int64_t now = current->get<std::int64_t>();
        std::lock_guard lock(intent->mutex);
        std::lock_guard seenLock(seen->mutex);
        seen->current = now;
        // A balance another try of this change meant to store: that try's write went through (its answer
        // was lost, or it landed while this one was reading).
        for (const auto& [sentBy, to] : intent->sent) {
            if (sentBy != thisTry && now == to) {
                seen->madeEarlier = true;
                return {true, nullptr, "an earlier try stored this change"};
            }
        }
        const std::int64_t next = now + delta;
        if (floorZero && next < 0) {
            seen->refused = true;
            return {true, nullptr,
                    "the balance " + std::to_string(now) + " does not cover " + std::to_string(-delta)};
        }
        if (next > std::numeric_limits<std::int32_t>::max() ||
            next < std::numeric_limits<std::int32_t>::min())
            return {true, nullptr, "the number would overflow"};
        intent->sent.emplace_back(thisTry, next);
        return {false, next, ""};
    };
    auto own = std::make_shared<RequestOutcome>();
    db.runTransaction(path, handler, [own, seen, intent, path](const services::TransactionResult& r) {
        std::lock_guard lock(seen->mutex);
        RequestOutcome out{.done = true, .ok = r.committed || seen->madeEarlier, .error = r.error};
        out.refused = seen->refused;
        if (r.committed && r.value.is_number_integer()) {
            out.value = r.value.get<std::int64_t>();
        } else {
            out.value = seen->current;
        }
        if (!out.ok) logFault(path + ": " + r.error);
        *own = out;
    });
    return own;
}

}  // namespace

RequestOutcomePtr RestClientFirebase::changeCoins(const std::string& playerId, std::int64_t delta,
                                                  std::shared_ptr<CoinIntent> intent) {
    Log::info("DataManager: coins of " + playerId + (delta < 0 ? " " : " +") + std::to_string(delta));
    return addToNumber(db(), "players/" + playerId + "/coins", delta, true, std::move(intent));
}

RequestOutcomePtr RestClientFirebase::raiseClubMember(const std::string& clubId, const std::string& member,
                                                      std::int64_t amount) {
    return addToNumber(db(), "clubs/" + clubId + "/" + member, amount, true, nullptr);
}

// Where one game's settlement has got to. Kept for the life of the component (the whole session), so a
// settlement asked again resumes instead of paying a step twice.
struct RestClientFirebase::Settlement {
    std::string clubId;
    std::int32_t base = 0;
    std::string winnerId, winnerName, opponentName;
    bool clubKnown = false;  // the club was read (or there is none)
    bool hasClub = false;
    std::string movementPeople = "admin";
    settlement::Shares shares;
    bool gananciasDone = false, saldoDone = false, profitDone = false, movementDone = false;
    bool running = false;
    RequestOutcomePtr outcome;
    // Each step's pending club write, kept across a resumption so its next try knows what was sent.
    std::shared_ptr<CoinIntent> gananciasIntent = std::make_shared<CoinIntent>();
    std::shared_ptr<CoinIntent> saldoIntent = std::make_shared<CoinIntent>();
};

RequestOutcomePtr RestClientFirebase::liquidacionGanancias(const std::string& clubId, std::int32_t base) {
    auto& g = gm();
    const std::string gameId = g.RoomId;
    auto& slot = settlements_[gameId];
    if (slot && slot->outcome && slot->outcome->done && slot->outcome->ok) {
        Log::info("INFO ::> La partida " + gameId + " ya fue liquidada");
        return slot->outcome;
    }
    if (slot && slot->running) return slot->outcome;
    if (!slot) {
        slot = std::make_shared<Settlement>();
        slot->clubId = clubId;
        slot->base = std::max<std::int32_t>(base, 0);
        slot->winnerId = records->jugador ? records->jugador->playFabId : "";
        slot->winnerName = g.nameMy;
        slot->opponentName = g.nameOpponent;
    }
    slot->running = true;
    slot->outcome = std::make_shared<RequestOutcome>();
    startRoutine(settle(gameId));
    return slot->outcome;
}

Routine RestClientFirebase::settle(std::string gameId) {
    std::shared_ptr<Settlement> s = settlements_[gameId];
    RequestOutcomePtr outcome = s->outcome;
    auto fail = [s, outcome](const std::string& why) {
        Log::info("ERROR ::> LIQUIDACIÓN: " + why);
        *outcome = {.done = true, .ok = false, .error = why};
        s->running = false;
    };
    // Waits for one step's answer; false when none came in time.
    auto answered = [](const RequestOutcomePtr& step) { return step->done; };
    auto limit = std::chrono::seconds(kSettlementAnswerSeconds);
    if (!s->clubKnown) {
        if (s->clubId.empty()) {
            s->clubKnown = true;
        } else {
            RequestOutcomePtr read = getClubID(s->clubId);
            auto deadline = std::chrono::steady_clock::now() + limit;
            while (!answered(read) && std::chrono::steady_clock::now() < deadline)
                co_await seconds(kPollSeconds);
            if (read->ok && records->club) {
                s->hasClub = true;
                s->shares = settlement::split(s->base, records->club->comision);
                s->movementPeople = records->club->clubId.empty() ? s->clubId : records->club->clubId;
                s->clubKnown = true;
            } else if (read->absent) {
                // A club that no longer exists takes no share: the house settles the whole commission.
                Log::info("INFO ::> LIQUIDACIÓN: no existe el club " + s->clubId);
                s->clubKnown = true;
            } else {
                fail("the club " + s->clubId + " could not be read");
                co_return;
            }
        }
        if (!s->hasClub) s->shares = {0, s->base};
    }
    struct ClubStep {
        const char* member;
        bool* done;
        std::shared_ptr<CoinIntent> intent;
    };
    for (ClubStep step : {ClubStep{"ganancias", &s->gananciasDone, s->gananciasIntent},
                          ClubStep{"saldo", &s->saldoDone, s->saldoIntent}}) {
        if (!s->hasClub || s->shares.club == 0 || *step.done) continue;
        RequestOutcomePtr write =
            addToNumber(db(), "clubs/" + s->clubId + "/" + step.member, s->shares.club, true, step.intent);
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!answered(write) && std::chrono::steady_clock::now() < deadline)
            co_await seconds(kPollSeconds);
        if (!write->ok) {
            fail(std::string("the club's ") + step.member + " could not be raised");
            co_return;
        }
        *step.done = true;
    }
    if (!s->profitDone && s->shares.house > 0) {
        RequestOutcomePtr write = updateComision(static_cast<std::int32_t>(s->shares.house));
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!answered(write) && std::chrono::steady_clock::now() < deadline)
            co_await seconds(kPollSeconds);
        if (!write->ok) {
            fail("the house's share could not be added to Profit");
            co_return;
        }
    }
    s->profitDone = true;
    if (!s->movementDone) {
        auto written = std::make_shared<RequestOutcome>();
        startRoutine(registrarMovimientoOutcome(
            "COMISION",
            "Comisión de la partida " + gameId + " entre " + s->winnerName + " y " + s->opponentName,
            s->shares.house, s->movementPeople, s->winnerId, written));
        while (!written->done) co_await seconds(kPollSeconds);
        if (!written->ok) {
            fail("the commission's movement could not be written");
            co_return;
        }
        s->movementDone = true;
    }
    Log::info("FINISH LIQUIDACIÓN");
    *outcome = {.done = true, .ok = true};
    s->running = false;
}

}  // namespace verdalis
