/*
 * Compares, prints and filters typed values by visiting the variant inside Value. Equality takes
 * floats bit by bit, also inside vectors and nested arrays, and matchesFilter relies on it to test
 * properties. Both equality and describe() recurse through mixed arrays, and in both the final
 * else takes whatever alternatives the branches above do not name, so a type added to Storage
 * lands there unless it gets its own branch.
 */
#include "protocol/value.h"

#include <bit>
#include <cstdio>

namespace verdalis::protocol {
namespace {

// Comparing the raw 32 bits sidesteps float ==, under which a NaN is unequal even to itself and
// 0.0f equals -0.0f.
bool sameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }
bool sameBits(Vec3 a, Vec3 b) { return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z); }
bool sameBits(Quat a, Quat b) {
    return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z) && sameBits(a.w, b.w);
}

std::string num(float f) {
    char text[32];
    // %g keeps six significant digits, so floats that differ slightly can print alike: 1.0000001f
    // shows as 1. Equal text does not mean equal values.
    std::snprintf(text, sizeof text, "%g", static_cast<double>(f));
    return text;
}
std::string vec(Vec3 v) { return "(" + num(v.x) + ", " + num(v.y) + ", " + num(v.z) + ")"; }

}  // namespace

bool Value::operator==(const Value& other) const {
    // This check has to come first: the visitor dereferences get_if<T> on the other side, which is
    // null unless both hold the same alternative.
    if (storage_.index() != other.storage_.index()) return false;
    return std::visit(
        [&](const auto& mine) -> bool {
            using T = std::decay_t<decltype(mine)>;
            const T& theirs = *std::get_if<T>(&other.storage_);
            if constexpr (std::is_same_v<T, float> || std::is_same_v<T, Vec3> || std::is_same_v<T, Quat>) {
                return sameBits(mine, theirs);
            } else if constexpr (std::is_same_v<T, std::vector<Vec3>>) {
                if (mine.size() != theirs.size()) return false;
                for (std::size_t i = 0; i < mine.size(); ++i)
                    if (!sameBits(mine[i], theirs[i])) return false;
                return true;
            } else {
                // For a MixedArray this is vector ==, which compares elements with
                // Value::operator==, so floats nested at any depth are still compared by bits.
                return mine == theirs;
            }
        },
        storage_);
}

std::string describe(const Value& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return "empty";
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? "bool true" : "bool false";
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                return "int " + std::to_string(v);
            } else if constexpr (std::is_same_v<T, float>) {
                return "float " + num(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return "string \"" + v + "\"";
            } else if constexpr (std::is_same_v<T, Vec3>) {
                return "vec " + vec(v);
            } else if constexpr (std::is_same_v<T, Quat>) {
                return "quat (" + num(v.x) + ", " + num(v.y) + ", " + num(v.z) + ", " + num(v.w) + ")";
            } else if constexpr (std::is_same_v<T, std::vector<Vec3>>) {
                std::string out = "vecs[";
                for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + vec(v[i]);
                return out + "]";
            } else if constexpr (std::is_same_v<T, std::vector<std::int32_t>>) {
                std::string out = "ints[";
                for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + std::to_string(v[i]);
                return out + "]";
            } else if constexpr (std::is_same_v<T, MixedArray>) {
                std::string out = "[";
                for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + describe(v[i]);
                return out + "]";
            } else {
                return v.value ? (*v.value ? "tri true" : "tri false") : "tri empty";
            }
        },
        value.storage());
}

std::string describe(const Properties& properties) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : properties) {
        out += (first ? "" : ", ") + key + ": " + describe(value);
        first = false;
    }
    return out + "}";
}

// An empty filter matches everything. A filter key whose value is empty still needs that key
// present and holding an empty Value; a missing key is no match.
bool matchesFilter(const Properties& properties, const Properties& filter) {
    for (const auto& [key, wanted] : filter) {
        auto it = properties.find(key);
        if (it == properties.end() || !(it->second == wanted)) return false;
    }
    return true;
}

}  // namespace verdalis::protocol
