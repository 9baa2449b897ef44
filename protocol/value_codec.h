#pragma once
// Encoding of typed values and of the fields that messages are built from. A value is its one-byte type tag
// (ValueType) followed by its body:
//   empty: nothing; bool: 1 byte (0 or 1); int: 4 bytes; float: 4 bytes; string: u32 length + UTF-8 bytes;
//   vector: 3 floats; quaternion: 4 floats (x, y, z, w); vector array: u32 n + n vectors;
//   int array: u32 n + n ints; mixed array: u32 n + n tagged values (nested up to kMaxValueDepth);
//   three-state bool: 1 byte (0 false, 1 true, 2 empty).
// Properties are a u32 count of (string key, value) pairs, keys strictly ascending so each map has one form.
//
// Message structs expose their fields through `tie()`; putField/getField walk them in declaration order.

#include "protocol/value.h"
#include "protocol/wire_reader.h"
#include "protocol/wire_writer.h"

#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace verdalis::protocol {

void writeValue(WireWriter& w, const Value& value);
// Reads one tagged value; on malformed input marks the reader failed and returns empty.
Value readValue(WireReader& r, int depth = 0);

// Checks one tagged value without building it (the same rules as readValue); marks the reader failed when
// malformed. Lets a relay pass a payload on as bytes.
void skipValue(WireReader& r, int depth = 0);

void writeProperties(WireWriter& w, const Properties& properties);
Properties readProperties(WireReader& r);

// Whole-buffer forms: the decoder accepts exactly one value and nothing after it.
Bytes encodeValue(const Value& value);
std::optional<Value> decodeValue(std::span<const std::uint8_t> bytes);

template <class T>
concept Tied = requires(T& t) {
    t.tie();
};

inline void putField(WireWriter& w, bool v) { w.boolean(v); }
inline void putField(WireWriter& w, std::uint8_t v) { w.u8(v); }
inline void putField(WireWriter& w, std::int32_t v) { w.i32(v); }
inline void putField(WireWriter& w, const std::string& v) { w.str(v); }
inline void putField(WireWriter& w, const Value& v) { writeValue(w, v); }
inline void putField(WireWriter& w, const Properties& v) { writeProperties(w, v); }

inline void getField(WireReader& r, bool& v) { v = r.boolean(); }
inline void getField(WireReader& r, std::uint8_t& v) { v = r.u8(); }
inline void getField(WireReader& r, std::int32_t& v) { v = r.i32(); }
void getField(WireReader& r, std::string& v);
inline void getField(WireReader& r, Value& v) { v = readValue(r); }
inline void getField(WireReader& r, Properties& v) { v = readProperties(r); }

template <Tied T>
void putField(WireWriter& w, const T& v);
template <Tied T>
void getField(WireReader& r, T& v);

template <class T>
void putField(WireWriter& w, const std::vector<T>& list) {
    w.u32(static_cast<std::uint32_t>(list.size()));
    for (const T& item : list) putField(w, item);
}

template <class T>
void getField(WireReader& r, std::vector<T>& list) {
    // Every field takes at least one byte, so the count is bounded by what is left.
    std::size_t n = r.count(1);
    list.clear();
    list.reserve(n);
    for (std::size_t i = 0; i < n && r.ok(); ++i) getField(r, list.emplace_back());
}

template <Tied T>
void putField(WireWriter& w, const T& v) {
    std::apply([&](const auto&... field) { (putField(w, field), ...); }, const_cast<T&>(v).tie());
}

template <Tied T>
void getField(WireReader& r, T& v) {
    std::apply([&](auto&... field) { (getField(r, field), ...); }, v.tie());
}

}  // namespace verdalis::protocol
