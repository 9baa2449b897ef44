#pragma once
// One WebSocket binary message = one message: its one-byte operation code (the struct's kOp) followed by the
// struct's fields in declaration order (value_codec.h). Decoding rejects unknown codes and trailing bytes.

#include "protocol/value_codec.h"

#include <optional>
#include <span>
#include <utility>
#include <variant>

namespace verdalis::protocol {

template <class Variant>
Bytes encodeMessage(const Variant& message) {
    WireWriter w;
    std::visit(
        [&](const auto& m) {
            w.u8(std::decay_t<decltype(m)>::kOp);
            putField(w, m);
        },
        message);
    return w.take();
}

namespace detail {
template <class Variant, std::size_t... I>
void decodeAlternative(std::uint8_t op, WireReader& r, std::optional<Variant>& out,
                       std::index_sequence<I...>) {
    auto tryOne = [&](auto tag) {
        using T = std::variant_alternative_t<decltype(tag)::value, Variant>;
        if (out || T::kOp != op) return;
        T m;
        getField(r, m);
        out.emplace(std::move(m));
    };
    (tryOne(std::integral_constant<std::size_t, I>{}), ...);
}
}  // namespace detail

template <class Variant>
std::optional<Variant> decodeMessage(std::span<const std::uint8_t> bytes) {
    WireReader r(bytes);
    std::uint8_t op = r.u8();
    if (!r.ok()) return std::nullopt;
    std::optional<Variant> out;
    detail::decodeAlternative<Variant>(op, r, out, std::make_index_sequence<std::variant_size_v<Variant>>{});
    if (!out || !r.atEnd()) return std::nullopt;
    return out;
}

// The operation code of a message without decoding the rest (0 for an empty buffer).
inline std::uint8_t operationOf(std::span<const std::uint8_t> bytes) { return bytes.empty() ? 0 : bytes[0]; }

}  // namespace verdalis::protocol
