// The price list as the game and the server each read it: the same data file, compiled into both.

#include "protocol/catalogue.h"
#include "match/static_strings.h"
#include "tests/server/support/server_process.h"

#include <gtest/gtest.h>

#include <fstream>

namespace verdalis::test {
namespace {

using nlohmann::json;

json dataFile() {
    std::ifstream in(VERDALIS_CATALOGUE_FILE);
    return json::parse(in, nullptr, false);
}

TEST(Catalogue, TheGameAndTheServerReadTheDataFilesPrices) {
    const json file = dataFile();
    ASSERT_TRUE(file.is_object()) << VERDALIS_CATALOGUE_FILE;

    CommandResult server = runServerCommand({"catalogue"});
    ASSERT_EQ(server.status, 0) << server.err;
    EXPECT_EQ(json::parse(server.out, nullptr, false), file) << "the server's list is not the data file";

    // The game's view: the catalogue's lists and the chat prices the shop reads from its texts.
    ASSERT_EQ(catalogue::tables().size(), file["tables"].size());
    for (const auto& table : catalogue::tables()) {
        EXPECT_EQ(table.stake, file["tables"][static_cast<std::size_t>(table.number)]["stake"]);
        EXPECT_EQ(catalogue::stakeOfTable(table.number), table.stake);
    }
    ASSERT_EQ(catalogue::cues().size(), file["cues"].size());
    for (const auto& cue : catalogue::cues())
        EXPECT_EQ(catalogue::priceOfCue(cue.number),
                  file["cues"][static_cast<std::size_t>(cue.number)]["price"]);
    ASSERT_EQ(StaticStrings::chatPrices.size(), file["chatPacks"].size());
    for (std::size_t pack = 0; pack < StaticStrings::chatPrices.size(); ++pack) {
        EXPECT_EQ(StaticStrings::chatPrices[pack], file["chatPacks"][pack]["price"]) << pack;
        EXPECT_EQ(catalogue::priceOfChatPack(static_cast<int>(pack)), StaticStrings::chatPrices[pack]);
    }
    EXPECT_EQ(json::parse(catalogue::text()), file);
}

TEST(Catalogue, NumbersOutsideTheListHaveNoPrice) {
    const int tables = static_cast<int>(catalogue::tables().size());
    const int cues = static_cast<int>(catalogue::cues().size());
    const int packs = static_cast<int>(catalogue::chatPacks().size());
    for (int number : {-1, tables, 1 << 30}) EXPECT_FALSE(catalogue::stakeOfTable(number)) << number;
    for (int number : {-1, cues}) EXPECT_FALSE(catalogue::priceOfCue(number)) << number;
    for (int number : {-1, packs}) EXPECT_FALSE(catalogue::priceOfChatPack(number)) << number;
}

}  // namespace
}  // namespace verdalis::test
