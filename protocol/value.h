#pragma once
// The typed payload of a match event, a room or player property, or a chat message. A value keeps its type
// through the wire: a handler that expects a vector can tell it received an int instead.

#include "base/math.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace verdalis::protocol {

// Wire tags; the numbers are part of the format and never change.
enum class ValueType : std::uint8_t {
    Empty = 0,
    Bool = 1,
    Int = 2,
    Float = 3,
    String = 4,
    Vector = 5,
    Quaternion = 6,
    VectorArray = 7,
    IntArray = 8,
    MixedArray = 9,
    TriBool = 10,
};

// A bool that may also be empty (neither true nor false), e.g. "this player owns solids" while groups are
// open.
struct TriBool {
    std::optional<bool> value;
    bool operator==(const TriBool&) const = default;
};

class Value;
using MixedArray = std::vector<Value>;

class Value {
public:
    using Storage = std::variant<std::monostate, bool, std::int32_t, float, std::string, Vec3, Quat,
                                 std::vector<Vec3>, std::vector<std::int32_t>, MixedArray, TriBool>;

    Value() = default;
    Value(bool v) : storage_(v) {}
    Value(std::int32_t v) : storage_(v) {}
    Value(float v) : storage_(v) {}
    Value(std::string v) : storage_(std::move(v)) {}
    Value(const char* v) : storage_(std::string(v)) {}
    Value(Vec3 v) : storage_(v) {}
    Value(Quat v) : storage_(v) {}
    Value(std::vector<Vec3> v) : storage_(std::move(v)) {}
    Value(std::vector<std::int32_t> v) : storage_(std::move(v)) {}
    Value(MixedArray v) : storage_(std::move(v)) {}
    Value(TriBool v) : storage_(v) {}

    ValueType type() const { return static_cast<ValueType>(storage_.index()); }
    bool isEmpty() const { return storage_.index() == 0; }

    // The held value when it has type T, null otherwise. Valid while this Value lives and is not reassigned.
    template <class T>
    const T* get() const {
        return std::get_if<T>(&storage_);
    }
    const Storage& storage() const { return storage_; }

    // Identity through the wire: same type and the same bits (a NaN equals the same NaN, 0.0f differs from
    // -0.0f).
    bool operator==(const Value& other) const;

private:
    Storage storage_;
};

// Room and player custom properties, keyed by name. Setting a key to an empty Value removes it.
using Properties = std::map<std::string, Value>;

// Readable form for logs and test failures, e.g. `[int 1, vec (0, 1, 2), tri empty]`.
std::string describe(const Value& value);
std::string describe(const Properties& properties);

// True when every key of `filter` is present in `properties` with an equal value.
bool matchesFilter(const Properties& properties, const Properties& filter);

}  // namespace verdalis::protocol
