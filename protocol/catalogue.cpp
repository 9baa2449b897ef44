/*
 * Turns the compiled-in price arrays into numbered lists, in which an entry's number is its
 * position in the array. The list builders and the price lookups share one template each, and the
 * lookups index by number, so number and position must stay equal.
 */
#include "protocol/catalogue.h"

#include "protocol/catalogue_data.h"

namespace verdalis::catalogue {

namespace {

template <typename Entry, typename Values>
std::vector<Entry> numbered(const Values& values) {
    std::vector<Entry> list;
    for (std::size_t i = 0; i < values.size(); ++i) list.push_back({static_cast<int>(i), values[i]});
    return list;
}

// The sign is tested before the cast, which would turn -1 into a huge index. With three entries, 2
// gives the last and 3 gives nothing.
template <typename Entry>
std::optional<std::int64_t> valueOf(const std::vector<Entry>& list, int number, std::int64_t Entry::*member) {
    if (number < 0 || static_cast<std::size_t>(number) >= list.size()) return std::nullopt;
    return list[static_cast<std::size_t>(number)].*member;
}

}  // namespace

const std::vector<Table>& tables() {
    // Built on the first call and never destroyed, so the reference stays valid even during
    // program exit.
    static const auto* list = new std::vector<Table>(numbered<Table>(data::kTableStakes));
    return *list;
}

std::optional<std::int64_t> stakeOfTable(int number) { return valueOf(tables(), number, &Table::stake); }

const std::vector<Item>& cues() {
    static const auto* list = new std::vector<Item>(numbered<Item>(data::kCuePrices));
    return *list;
}

const std::vector<Item>& chatPacks() {
    static const auto* list = new std::vector<Item>(numbered<Item>(data::kChatPackPrices));
    return *list;
}

std::optional<std::int64_t> priceOfCue(int number) { return valueOf(cues(), number, &Item::price); }
std::optional<std::int64_t> priceOfChatPack(int number) { return valueOf(chatPacks(), number, &Item::price); }

std::string_view text() { return data::kText; }

}  // namespace verdalis::catalogue
