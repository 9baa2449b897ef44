// The main() of test programs that use the service clients: one runtime for the whole program, built before
// the first test and shut down after the last, before main returns (see services/runtime/runtime.h).

#include "services/runtime/runtime.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    verdalis::services::Runtime runtime;
    int code = RUN_ALL_TESTS();
    runtime.shutdown();
    return code;
}
