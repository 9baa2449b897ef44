#include "fuzz/fuzz_decoder.h"
#include "protocol/room_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace verdalis::protocol::room;
    return fuzzDecoder(data, size, decodeNotice, [](const Notice& m) { return encode(m); });
}
