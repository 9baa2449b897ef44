#pragma once
// Who may read and write which node of the realtime database: the one table of rules, reviewed as a whole.
// Every request is checked here before it touches the tree; a refusal carries the reason the caller sees.
//
// A path is governed by the longest pattern that matches its first keys ("$name" matches any one key); a path
// that no pattern covers (the root, whole collections such as "players") is refused.

#include "server/storage/storage.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace verdalis::server {

struct AccessDecision {
    bool allowed = false;
    std::string reason;  // why it was refused; "" when allowed
};

// `uid` is the verified caller; "" for a request without a valid token.
AccessDecision checkRead(const std::string& uid, const TreePath& path);
// A stream also carries every later change of the node whole, so it may not cover members the caller may not
// read: another player's whole record is read, never streamed.
AccessDecision checkStream(const std::string& uid, const TreePath& path);

// What `uid` is shown of the node at `path` holding `value`: another player's record without its private
// members ("email", "cedula", "celular", "password"); everything else as stored.
std::optional<nlohmann::json> visibleTo(const std::string& uid, const TreePath& path,
                                        std::optional<nlohmann::json> value);

// Before another player's whole-record write is checked: the private members it leaves out or sends empty
// (what it was shown when it read the record) keep their stored values, so writing back a record read
// through `visibleTo` with a higher "coins" passes and erases nothing.
void keepPrivateMembers(const std::string& uid, const TreePath& path,
                        const std::optional<nlohmann::json>& current, nlohmann::json& next);

// `current` is the stored value of the node, `next` the normalised value about to replace it (null removes);
// `tx` is the open write transaction, for rules that look at a node above the one written (a game's record).
AccessDecision checkWrite(const std::string& uid, const TreePath& path,
                          const std::optional<nlohmann::json>& current, const nlohmann::json& next,
                          TreeTransaction& tx);

// What the server remembers beside the friend lists, under "verdalis", which no client reads or writes:
// "friendrequests"/X/Y while the entry about Y in X's list is a request Y sent (Y wrote it with state 1),
// and "networkfriends"/X/Y when Y is among X's friends on the social network X last signed in with. Either
// lets X write state 2 into Y's list, the second write of an acceptance.
TreePath friendRequestNote(const std::string& owner, const std::string& requester);
TreePath networkFriendNote(const std::string& uid, const std::string& other);

// Keeps the request notes up to date with a write of `next` at `path` by `uid` that passed every check; runs
// in the write's transaction before the write itself. A request written by its sender is noted; a removed
// entry drops its note; an acceptance uses up the request it answers.
void recordFriendRequests(const std::string& uid, const TreePath& path, const nlohmann::json& next,
                          TreeTransaction& tx);

}  // namespace verdalis::server
