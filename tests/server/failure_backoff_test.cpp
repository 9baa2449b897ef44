// The sign-in back-off on its own clock: free failures, doubling waits up to the cap, parallel attempts, a
// success, and forgetting. The real server's use of it is in abuse_test.cpp.

#include "server/identity/rate_limiter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace verdalis::server {
namespace {

// One call in a script that shares a single clock. An expected wait of 0 means the attempt goes
// ahead, and the field stays 0 and unread for the other two operations.
struct Step {
    const char* what;
    enum { attempt, fail, succeed } op;
    std::int64_t atMs;
    std::int64_t expectedWaitMs;  // for attempts
};

// The rows run in order against one object, so each depends on the state left by those before it.
// The second failure, at 10, blocks until 1010, so the attempt at 500 has 510 ms left. The attempt
// let through at 1010 itself books the next 1000 ms, which is why a parallel one at 1020 is told
// 990.
TEST(FailureBackoffTest, WaitsDoubleAfterTheFreeFailuresUpToTheCapAndASuccessClears) {
    FailureBackoff backoff(2, 4000);  // two free failures, waits of at most 4 s
    const std::vector<Step> steps{
        {"a first attempt goes ahead", Step::attempt, 0, 0},
        {"", Step::fail, 0, 0},
        {"one failure is free", Step::attempt, 10, 0},
        {"", Step::fail, 10, 0},
        {"the second failure starts a 1 s wait", Step::attempt, 500, 510},
        {"the wait is over", Step::attempt, 1010, 0},
        {"a parallel attempt waits for the one in flight", Step::attempt, 1020, 990},
        {"", Step::fail, 1100, 0},
        {"the third failure waits 2 s", Step::attempt, 1100, 2000},
        {"", Step::attempt, 3100, 0},
        {"", Step::fail, 3100, 0},
        {"the fourth 4 s", Step::attempt, 3100, 4000},
        {"", Step::attempt, 7100, 0},
        {"", Step::fail, 7100, 0},
        {"the fifth stays at the cap", Step::attempt, 7100, 4000},
        {"", Step::attempt, 11100, 0},
        {"", Step::succeed, 11100, 0},
        {"a success clears the count", Step::attempt, 11100, 0},
        {"", Step::fail, 11200, 0},
        {"", Step::fail, 11300, 0},
        {"counting starts again", Step::attempt, 11400, 900},
        {"an hour without failures forgets", Step::attempt, 11300 + FailureBackoff::kForgetMs, 0},
        {"", Step::fail, 11300 + FailureBackoff::kForgetMs, 0},
        {"and the next failure is free again", Step::attempt, 11400 + FailureBackoff::kForgetMs, 0},
    };
    for (const Step& step : steps) {
        switch (step.op) {
            case Step::attempt:
                EXPECT_EQ(backoff.attempt("ana@example.com", step.atMs), step.expectedWaitMs) << step.what;
                break;
            case Step::fail: backoff.failed("ana@example.com", step.atMs); break;
            case Step::succeed: backoff.succeeded("ana@example.com"); break;
        }
        // This key never fails, so repeated attempts at the same instant all go ahead: only
        // recorded failures make an attempt hold back the next.
        EXPECT_EQ(backoff.attempt("other@example.com", step.atMs), 0) << "keys are counted apart";
    }
}

// Zero free failures means no limit at all, not a wait from the first failure: 50 failures at 0 to
// 49 ms leave the attempt at 50 ms free to go.
TEST(FailureBackoffTest, NoFreeFailuresSwitchesItOff) {
    FailureBackoff off(0, 4000);
    for (int i = 0; i < 50; ++i) off.failed("k", i);
    EXPECT_EQ(off.attempt("k", 50), 0);
}

}  // namespace
}  // namespace verdalis::server
