// Prints the final state hash of the standard break, for the cross-process determinism test.
#include <cinttypes>
#include <cstdio>

#include "tests/engine/physics/table_shots.h"

int main() {
    std::printf("%016" PRIx64 "\n", verdalis::physics::testing::breakHash());
    return 0;
}
