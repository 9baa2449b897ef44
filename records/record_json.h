#pragma once
// The two JSON encodings of stored records.
//
// Record JSON (realtime database): one object with every field in declaration order under its own name;
// strings as strings, int32 as numbers, bool as true/false, enumerations as their integer. Reading matches
// keys by name, ignores keys the record does not have and leaves absent keys at their defaults; a present key
// of the wrong type (or an integer outside int32) makes the whole read fail.
//
// Document JSON (document store): {"name":null,"fields":{...},"createTime":null,"updateTime":null} with no
// indentation; each field a typed-value map with one member, "stringValue" or "integerValue" (decimal text).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace verdalis {

// Helpers for record readers: each leaves `out` untouched when the key is absent and answers false when the
// key holds another type.
bool readField(const nlohmann::json& object, const char* key, std::string& out);
bool readField(const nlohmann::json& object, const char* key, std::int32_t& out);
bool readField(const nlohmann::json& object, const char* key, bool& out);

// One field of a document: its typed-value map, empty until the writer fills its single member.
using TypedValue = std::vector<std::pair<std::string, std::string>>;
using DocumentFields = std::vector<std::pair<std::string, TypedValue>>;

// The document body of `fields`: the four members in order, "name", "createTime" and "updateTime" null.
std::string documentJson(const DocumentFields& fields);
// Sets the single member of field `name` (the field must exist).
void setTypedValue(DocumentFields& fields, std::string_view name, std::string type, std::string value);

// Document ids: the current UTC time as 100-nanosecond ticks since 0001-01-01, its low 32 bits read as a
// signed 32-bit integer, in decimal (so it may begin with "-"). It repeats every 2^32 ticks, a little over 7
// minutes.
std::string tickText(std::int64_t unixMicros);
std::string tickTextNow();
// Device local time as "yyyy-MM-dd HH:mm:ss" (24-hour clock).
std::string localTimeText(std::int64_t unixSeconds);
std::string localTimeTextNow();

}  // namespace verdalis
