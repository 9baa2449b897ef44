#include "fuzz/fuzz_decoder.h"
#include "protocol/value_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace verdalis::protocol;
    return fuzzDecoder(data, size, decodeValue, [](const Value& v) { return encodeValue(v); });
}
