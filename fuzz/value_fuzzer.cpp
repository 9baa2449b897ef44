#include "fuzz/fuzz_decoder.h"
#include "protocol/value_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace verdalis::protocol;
    // The relay's in-place check must accept exactly what the decoder accepts.
    WireReader r(std::span<const std::uint8_t>(data, size));
    skipValue(r);
    if (r.atEnd() != decodeValue(std::span<const std::uint8_t>(data, size)).has_value()) std::abort();
    return fuzzDecoder(data, size, decodeValue, [](const Value& v) { return encodeValue(v); });
}
