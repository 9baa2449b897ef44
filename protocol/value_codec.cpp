/*
 * Turns values and property maps into tagged bytes and back. writeValue and readValue mirror each
 * other branch for branch, skipValue repeats the reader's checks while only moving the position,
 * and the property functions call the value functions for each map entry. Failures are recorded in
 * the WireReader rather than returned, so ok() has to be consulted before a result is used.
 */
#include "protocol/value_codec.h"

#include "protocol/limits.h"

namespace verdalis::protocol {

void writeValue(WireWriter& w, const Value& value) {
    // type() is the variant index, so the order of the alternatives in Value::Storage fixes the
    // byte written here and must stay in step with ValueType.
    w.u8(static_cast<std::uint8_t>(value.type()));
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
            } else if constexpr (std::is_same_v<T, bool>) {
                w.boolean(v);
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                w.i32(v);
            } else if constexpr (std::is_same_v<T, float>) {
                w.f32(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                w.str(v);
            } else if constexpr (std::is_same_v<T, Vec3>) {
                w.vec3(v);
            } else if constexpr (std::is_same_v<T, Quat>) {
                w.quat(v);
            } else if constexpr (std::is_same_v<T, std::vector<Vec3>>) {
                w.u32(static_cast<std::uint32_t>(v.size()));
                for (Vec3 item : v) w.vec3(item);
            } else if constexpr (std::is_same_v<T, std::vector<std::int32_t>>) {
                w.u32(static_cast<std::uint32_t>(v.size()));
                for (std::int32_t item : v) w.i32(item);
            } else if constexpr (std::is_same_v<T, MixedArray>) {
                w.u32(static_cast<std::uint32_t>(v.size()));
                for (const Value& item : v) writeValue(w, item);
            } else {
                w.u8(v.value ? (*v.value ? 1 : 0) : 2);
            }
        },
        value.storage());
}

// A failure inside a body can still return a value of the tagged type, such as int 0 for a cut-off
// int, so callers judge by ok() and not by what came back.
Value readValue(WireReader& r, int depth) {
    std::uint8_t tag = r.u8();
    if (!r.ok()) return {};
    switch (static_cast<ValueType>(tag)) {
        case ValueType::Empty: return {};
        case ValueType::Bool: return Value(r.boolean());
        case ValueType::Int: return Value(r.i32());
        case ValueType::Float: return Value(r.f32());
        case ValueType::String: return Value(r.str(kMaxStringBytes));
        case ValueType::Vector: return Value(r.vec3());
        case ValueType::Quaternion: return Value(r.quat());
        case ValueType::VectorArray: {
            // count() checks n against the bytes left before the vector is sized: with 30 bytes
            // left, 30 / 12 = 2, so a count of 3 fails and gives an empty list.
            std::size_t n = r.count(12);
            std::vector<Vec3> list(n);
            for (Vec3& v : list) v = r.vec3();
            return Value(std::move(list));
        }
        case ValueType::IntArray: {
            std::size_t n = r.count(4);
            std::vector<std::int32_t> list(n);
            for (std::int32_t& v : list) v = r.i32();
            return Value(std::move(list));
        }
        case ValueType::MixedArray: {
            // Bounds the recursion, counting from 0 at the outermost value: with a limit of 2, an
            // array within an array is read and a third level fails.
            if (depth >= kMaxValueDepth) {
                r.fail();
                return {};
            }
            std::size_t n = r.count(1);
            MixedArray list;
            list.reserve(n);
            for (std::size_t i = 0; i < n && r.ok(); ++i) list.push_back(readValue(r, depth + 1));
            return Value(std::move(list));
        }
        case ValueType::TriBool: {
            std::uint8_t b = r.u8();
            if (b > 2) r.fail();
            return Value(TriBool{b == 2 ? std::nullopt : std::optional<bool>(b == 1)});
        }
    }
    // Reached only by a tag that names no ValueType, since each case above returns.
    r.fail();
    return {};
}

// Has to accept and reject the same bytes as readValue, so a change to a case, a limit or the
// depth check belongs in both.
void skipValue(WireReader& r, int depth) {
    std::uint8_t tag = r.u8();
    if (!r.ok()) return;
    switch (static_cast<ValueType>(tag)) {
        case ValueType::Empty: return;
        case ValueType::Bool: r.boolean(); return;
        case ValueType::Int:
        case ValueType::Float: r.skip(4); return;
        case ValueType::String: {
            std::uint32_t n = r.u32();
            if (n > kMaxStringBytes) r.fail();
            r.skip(n);
            return;
        }
        case ValueType::Vector: r.skip(12); return;
        case ValueType::Quaternion: r.skip(16); return;
        // count() has already checked that n × 12 bytes are left, and gives 0 on failure, so the
        // product stays within the input.
        case ValueType::VectorArray: r.skip(r.count(12) * 12); return;
        case ValueType::IntArray: r.skip(r.count(4) * 4); return;
        case ValueType::MixedArray: {
            if (depth >= kMaxValueDepth) {
                r.fail();
                return;
            }
            std::size_t n = r.count(1);
            for (std::size_t i = 0; i < n && r.ok(); ++i) skipValue(r, depth + 1);
            return;
        }
        case ValueType::TriBool:
            if (r.u8() > 2) r.fail();
            return;
    }
    r.fail();
}

void writeProperties(WireWriter& w, const Properties& properties) {
    w.u32(static_cast<std::uint32_t>(properties.size()));
    // std::map iterates in ascending key order, which is the order readProperties insists on.
    for (const auto& [key, value] : properties) {
        w.str(key);
        writeValue(w, value);
    }
}

Properties readProperties(WireReader& r) {
    // A key takes at least 4 bytes and a value at least 1.
    std::size_t n = r.count(5);
    if (n > kMaxProperties) r.fail();
    Properties out;
    // Points at the last key stored in `out`, not at the local `key`, which is moved from; map
    // nodes stay put when others are inserted.
    const std::string* previous = nullptr;
    for (std::size_t i = 0; i < n && r.ok(); ++i) {
        std::string key = r.str(kMaxNameBytes);
        Value value = readValue(r);
        if (!r.ok()) break;
        // Strict less-than turns away duplicates as well as keys out of order: "a" then "a" fails,
        // "a" then "b" passes.
        if (previous && !(*previous < key)) {
            r.fail();
            break;
        }
        auto it = out.emplace_hint(out.end(), std::move(key), std::move(value));
        previous = &it->first;
    }
    return r.ok() ? out : Properties{};
}

void getField(WireReader& r, std::string& v) { v = r.str(kMaxStringBytes); }

Bytes encodeValue(const Value& value) {
    WireWriter w;
    writeValue(w, value);
    return w.take();
}

std::optional<Value> decodeValue(std::span<const std::uint8_t> bytes) {
    WireReader r(bytes);
    Value v = readValue(r);
    // atEnd() is false both after a failed read and when bytes are left over, so one test covers
    // both.
    if (!r.atEnd()) return std::nullopt;
    return v;
}

}  // namespace verdalis::protocol
