/*
 * Checks the fixed texts, chat catalogue, login codes and deployment entries that StaticStrings
 * exposes. One helper gathers the texts into a single list and another decodes each byte by byte,
 * so one loop covers them all. The catalogue is held in parallel arrays, where one index gives a
 * pack's name, price and phrases. The last test swaps the process-wide deployment settings and
 * puts them back before it ends.
 */
#include "match/static_strings.h"

#include "match/deployment_config.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace verdalis {
namespace {

using S = StaticStrings;

// Strict UTF-8 check (no overlong forms, no surrogates): the texts carry accents and inverted marks, and a
// file saved in another encoding would show them garbled to every player.
bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        unsigned int codePoint = 0;
        // ASCII bytes skip the range check below, so entry 0 of kMinimum is never consulted.
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            codePoint = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            codePoint = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            codePoint = c & 0x07;
        } else {
            // A continuation byte with no lead (0x80 to 0xBF) or a byte from 0xF8 up ends here.
            return false;
        }
        if (i + extra >= text.size()) return false;  // truncated sequence
        for (std::size_t k = 1; k <= extra; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 B3 gives 3, then 3 * 64 + 0x33 = 0xF3,
            // which is "ó".
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        static constexpr unsigned int kMinimum[] = {0, 0x80, 0x800, 0x10000};
        // The minimum for the sequence length rejects overlong forms: C0 AF decodes to 0x2F, below
        // the 0x80 that two bytes must reach.
        if (codePoint < kMinimum[extra] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

std::vector<std::string_view> everyText() {
    // This list is kept by hand, so a new named text goes unchecked until it is added here; the
    // chat arrays below are picked up whole.
    std::vector<std::string_view> texts = {
        S::faultCueBallDidntStrike,
        S::failedToHitStriped,
        S::failedToHitSolid,
        S::failedToHit8Ball,
        S::potedCueBall,
        S::invalidStrike,
        S::invalidShotNoBandContact,
        S::runOutOfTime,
        S::youAreBreaking,
        S::opponentIsBreaking,
        S::callPocket,
        S::opponentCalledPocket,
        S::waitingForOpponent,
        S::offlineModePlayer1Name,
        S::offlineModePlayer2Name,
        S::IWantPlayAgain,
        S::cantPlayRightNow,
        S::facebookShareLinkTitle,
        S::LOGGED,
    };
    for (const char* phrase : S::chatMessages) texts.push_back(phrase);
    for (const char* name : S::chatNames) texts.push_back(name);
    for (const auto& pack : S::chatMessagesExtended) {
        for (const char* phrase : pack) texts.push_back(phrase);
    }
    return texts;
}

TEST(StaticStrings, EveryTextIsNonEmptyValidUtf8) {
    for (std::string_view text : everyText()) {
        // Needed beside the UTF-8 check, which accepts an empty text because its loop never runs.
        EXPECT_FALSE(text.empty());
        EXPECT_TRUE(isValidUtf8(text)) << text;
    }
}

TEST(StaticStrings, ChatCatalogueHasFifteenFreePhrasesAndTwelvePacksOfTenAtOneThousand) {
    EXPECT_EQ(S::chatMessages.size(), 15u);
    // The string_view makes this compare characters; two plain char pointers would be compared by
    // address.
    EXPECT_EQ(std::string_view(S::chatMessages.front()), "Buena suerte");
    EXPECT_EQ(std::string_view(S::chatMessages.back()), "Hola!");

    // These sizes are asserted, not expected, because the loop below uses one index for all three
    // arrays and would read past a shorter one.
    ASSERT_EQ(S::chatNames.size(), 12u);
    ASSERT_EQ(S::chatPrices.size(), 12u);
    ASSERT_EQ(S::chatMessagesExtended.size(), 12u);
    std::set<std::string_view> names(S::chatNames.begin(), S::chatNames.end());
    EXPECT_EQ(names.size(), 12u) << "pack names must be distinct";
    for (std::size_t pack = 0; pack < S::chatNames.size(); ++pack) {
        EXPECT_EQ(S::chatPrices[pack], 1000) << S::chatNames[pack];
        EXPECT_EQ(S::chatMessagesExtended[pack].size(), 10u) << S::chatNames[pack];
        std::set<std::string_view> phrases(S::chatMessagesExtended[pack].begin(),
                                           S::chatMessagesExtended[pack].end());
        EXPECT_EQ(phrases.size(), 10u) << S::chatNames[pack] << " repeats a phrase";
    }

    // The numbered pack is built from a pattern that is easy to get off by one.
    for (int level = 1; level <= 8; ++level) {
        // Levels count from 1 and slots from 0, so level 8 sits in slot 7, leaving slots 8 and 9
        // for the two answers.
        EXPECT_EQ(S::chatMessagesExtended[9][level - 1], "Juguemos nivel " + std::to_string(level));
    }
    EXPECT_EQ(std::string_view(S::chatMessagesExtended[9][8]), "No");
    EXPECT_EQ(std::string_view(S::chatMessagesExtended[9][9]), "Si");
}

TEST(StaticStrings, LoginKindsAreDistinctCodesZeroToSix) {
    const std::vector<int> codes = {S::NONE, S::EM, S::GG, S::FB, S::TW, S::AM, S::PH};
    // The position in the list is the expected code, so the order above matters.
    for (int i = 0; i < static_cast<int>(codes.size()); ++i) EXPECT_EQ(codes[i], i);
}

TEST(StaticStrings, DeploymentEntriesFollowTheSettingsInForce) {
    const DeploymentConfig saved = deploymentConfig();
    DeploymentConfig config;
    config.PhotonAppID = "11111111-2222-3333-4444-555555555555";
    config.PhotonChatID = "66666666-7777-8888-9999-000000000000";
    config.facebookShareLinkAndroid = "http://127.0.0.1:9/store";
    config.addCoinsHackString = "reserved";
    setDeploymentConfig(config);

    EXPECT_EQ(S::PhotonAppID(), config.PhotonAppID);
    EXPECT_EQ(S::PhotonChatID(), config.PhotonChatID);
    EXPECT_EQ(S::facebookShareLinkAndroid(), config.facebookShareLinkAndroid);
    EXPECT_EQ(S::addCoinsHackString(), "reserved");

    // A failed EXPECT does not leave the test, so the restore still runs; an ASSERT above it could
    // skip it and leak these settings into later tests.
    setDeploymentConfig(saved);
    // A second change must show too, which an accessor that kept the first value it read would
    // fail.
    EXPECT_EQ(S::PhotonAppID(), saved.PhotonAppID);
}

}  // namespace
}  // namespace verdalis
