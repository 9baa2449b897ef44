/*
 * Supplies the shared pieces of record storage: checked field reads, the document body writer, and
 * the texts for ids and local times. Record decoders chain the readField overloads and give up on
 * the first false. Document records set their fields through setTypedValue, then pass them to
 * documentJson.
 */
#include "records/record_json.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>

namespace verdalis {

bool readField(const nlohmann::json& object, const char* key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end()) return true;
    // Null is accepted for strings alone; the integer and boolean overloads refuse it as a wrong
    // type.
    if (it->is_null()) return true;  // a missing string reads as its default
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool readField(const nlohmann::json& object, const char* key, std::int32_t& out) {
    auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_number_integer()) return false;
    // Unsigned values are checked in their own type first. Read as int64, 18446744073709551615
    // would turn into -1 and pass the range test below.
    if (it->is_number_unsigned()) {
        auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return false;
        out = static_cast<std::int32_t>(v);
        return true;
    }
    auto v = it->get<std::int64_t>();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

bool readField(const nlohmann::json& object, const char* key, bool& out) {
    auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

std::string documentJson(const DocumentFields& fields) {
    nlohmann::ordered_json body;
    body["name"] = nullptr;
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    for (const auto& [name, typed] : fields) {
        // Starting as an object makes a field that was not filled print as {} instead of null.
        nlohmann::ordered_json value = nlohmann::ordered_json::object();
        for (const auto& [type, text] : typed) value[type] = text;
        map[name] = value;
    }
    body["fields"] = map;
    body["createTime"] = nullptr;
    body["updateTime"] = nullptr;
    // With the replace handler, invalid UTF-8 in a text becomes the replacement character; the
    // default handler would throw.
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void setTypedValue(DocumentFields& fields, std::string_view name, std::string type, std::string value) {
    for (auto& [fieldName, typed] : fields) {
        if (fieldName == name) {
            // Assigns the whole map, so filling a field twice leaves one member. An unknown name
            // changes nothing and is not reported.
            typed = {{std::move(type), std::move(value)}};
            return;
        }
    }
}

std::string tickText(std::int64_t unixMicros) {
    // 0001-01-01 to 1970-01-01 is 62,135,596,800 seconds; a tick is 100 ns.
    constexpr std::int64_t kEpochTicks = 62'135'596'800LL * 10'000'000LL;
    // One microsecond is ten ticks. For unixMicros 0 the sum is 621355968000000000, whose low 32
    // bits, 4155867136, read as signed give "-139100160".
    std::int64_t ticks = kEpochTicks + unixMicros * 10;
    auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ticks) & 0xffffffffULL);
    return std::to_string(static_cast<std::int32_t>(low));
}

std::string tickTextNow() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return tickText(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

std::string localTimeText(std::int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    // localtime_r fills the caller's own tm, so calls on different threads share no buffer.
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string localTimeTextNow() {
    return localTimeText(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

}  // namespace verdalis
