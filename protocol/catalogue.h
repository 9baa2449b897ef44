#pragma once
// The game's price list, which the game and the server read alike: the tables a player can sit at and the
// stake each one costs, and the prices of the cues and of the chat-phrase packs. It is one data file,
// data/catalogue.json, compiled into both programs (protocol/catalogue.cmake), so the two never disagree and
// nothing read at run time can make them.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace verdalis::catalogue {

struct Table {
    int number = 0;          // the table number the room's "tbl" property carries
    std::int64_t stake = 0;  // coins each player stakes
};

struct Item {
    int number = 0;          // the number an owned-items list records
    std::int64_t price = 0;  // coins
};

// Every table, by number from 0 upwards.
const std::vector<Table>& tables();
// The stake of table `number`; nothing for a number the list does not hold.
std::optional<std::int64_t> stakeOfTable(int number);

// Every cue and every chat-phrase pack, by number from 0 upwards.
const std::vector<Item>& cues();
const std::vector<Item>& chatPacks();
// The price of cue or pack `number`; nothing for a number the list does not hold.
std::optional<std::int64_t> priceOfCue(int number);
std::optional<std::int64_t> priceOfChatPack(int number);

// The data file's text as it was compiled in.
std::string_view text();

}  // namespace verdalis::catalogue
