#pragma once
// Shared body of the decoder fuzz targets: whatever the decoder accepts must encode back to the same bytes
// (the format has one encoding per message) and decode again to an equal message.

#include <cstdint>
#include <cstdlib>
#include <span>

template <class Decode, class Encode>
int fuzzDecoder(const std::uint8_t* data, std::size_t size, Decode decode, Encode encode) {
    std::span<const std::uint8_t> input(data, size);
    auto decoded = decode(input);
    if (!decoded) return 0;
    auto bytes = encode(*decoded);
    if (bytes.size() != size || !std::equal(bytes.begin(), bytes.end(), data)) std::abort();
    auto again = decode(std::span<const std::uint8_t>(bytes));
    if (!again || !(*again == *decoded)) std::abort();
    return 0;
}
