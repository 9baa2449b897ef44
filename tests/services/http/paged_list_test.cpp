// A list read page by page from the provider stand-in's /me/friends: every page followed to the last, and
// the bounds: a next link to another origin is never followed (the other stand-in sees no request), nor more
// pages than allowed. Completions arrive through the main-thread queue, drained here as the game loop does.

#include "services/http/paged_list.h"

#include "engine/main_thread_queue.h"
#include "tests/support/provider_standins.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace verdalis::services {
namespace {

using test::ProviderStandins;
using test::StandinProfile;
using Endpoint = ProviderStandins::Endpoint;

std::vector<StandinProfile> friendsNamed(std::initializer_list<const char*> names) {
    std::vector<StandinProfile> out;
    int n = 0;
    for (const char* name : names) out.push_back({.id = "2000" + std::to_string(n++), .name = name});
    return out;
}

std::vector<std::string> namesOf(const PagedListResult& result) {
    std::vector<std::string> names;
    for (const auto& item : result.items) names.push_back(item.value("name", ""));
    return names;
}

PagedListResult read(ProviderStandins& standins, const PagedListLimits& limits = {}) {
    const std::string token = standins.issueFacebookToken({});
    std::optional<PagedListResult> result;
    fetchPagedList(HttpClient::shared(),
                   standins.facebookGraphUrl() + "/me/friends?fields=id,name&access_token=" + token, limits,
                   [&](PagedListResult r) { result = std::move(r); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!result && std::chrono::steady_clock::now() < deadline)
        if (MainThreadQueue::main().drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(result) << "no result";
    return result.value_or(PagedListResult{});
}

TEST(PagedListTest, EveryPageIsReadInOrderUpToTheLast) {
    ProviderStandins standins;
    standins.setFriends(friendsNamed({"Ana", "Bea", "Carla", "Dora", "Eva"}));
    standins.setFriendsPaging(2);
    PagedListResult result = read(standins);
    EXPECT_TRUE(result.ok && result.complete) << result.error;
    EXPECT_EQ(result.pages, 3);
    EXPECT_EQ(namesOf(result), (std::vector<std::string>{"Ana", "Bea", "Carla", "Dora", "Eva"}));
    EXPECT_EQ(standins.requests(Endpoint::friends), 3);
}

TEST(PagedListTest, TheBoundsStopTheReadingWithWhatWasRead) {
    ProviderStandins elsewhere;  // another origin, on a port of its own
    elsewhere.setFriends(friendsNamed({"Intrusa"}));
    struct Case {
        const char* why;
        std::string nextBase;
        int maxPages;
        std::vector<std::string> names;
        int requests;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"a next link to another origin", elsewhere.url(), 20, {"Ana", "Bea"}, 1, "another address"},
        {"more pages than allowed", "", 2, {"Ana", "Bea", "Carla", "Dora"}, 2, "more than 2 pages"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ProviderStandins standins;
        standins.setFriends(friendsNamed({"Ana", "Bea", "Carla", "Dora", "Eva"}));
        standins.setFriendsPaging(2, c.nextBase);
        PagedListResult result = read(standins, {.maxPages = c.maxPages});
        EXPECT_TRUE(result.ok);
        EXPECT_FALSE(result.complete);
        EXPECT_EQ(namesOf(result), c.names);
        EXPECT_EQ(standins.requests(Endpoint::friends), c.requests);
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
        EXPECT_EQ(result.error.find("access_token"), std::string::npos) << "no address in the reason";
    }
    EXPECT_EQ(elsewhere.requests(Endpoint::friends), 0) << "the foreign link was never fetched";
}

TEST(PagedListTest, AFailedFirstPageReadsNothing) {
    ProviderStandins standins;
    standins.setFriends(friendsNamed({"Ana"}));
    standins.failWith(Endpoint::friends, 500);
    PagedListResult result = read(standins);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.items.empty());
    EXPECT_EQ(result.error, "page 1: HTTP 500");
}

}  // namespace
}  // namespace verdalis::services
