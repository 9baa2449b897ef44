/*
 * Loads typed key-value pairs from a JSON file into a map, answers reads from that map and writes
 * the whole map back on request. open() sets the path that save() uses, so it comes first for a
 * store that should reach the disk. Setters and deletions touch only the map and a dirty flag,
 * which open() and a save that reached the file clear.
 */
#include "engine/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/log.h"

namespace verdalis {
namespace {

// True means that all the data was written and flushed and the file closed without error. With
// stopAfter set the result is false even if the limit covers all the data, so the caller does not
// go on to the rename.
bool writeAllAndSync(const std::filesystem::path& path, const std::string& data,
                     std::optional<std::size_t> stopAfter) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t limit = stopAfter ? std::min(*stopAfter, data.size()) : data.size();
    std::size_t written = 0;
    // write() may take fewer bytes than asked, so the loop resumes at the offset reached: 100
    // bytes with 60 taken leaves 40 for a second call. EINTR means a signal came before any byte
    // was written, and the call is repeated.
    while (written < limit) {
        ssize_t n = ::write(fd, data.data() + written, limit - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        written += std::size_t(n);
    }
    if (stopAfter) {
        ::close(fd);  // the "crash": the temporary file stays torn and is never renamed
        return false;
    }
    bool ok = ::fsync(fd) == 0;
    // close() stands first in the condition so the descriptor is released even when fsync()
    // failed.
    ok = ::close(fd) == 0 && ok;
    return ok;
}

void syncDirectory(const std::filesystem::path& dir) {
    // A bare file name has an empty parent path, which here means the current directory.
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

Settings& Settings::get() {
    static Settings s;
    return s;
}

std::filesystem::path Settings::defaultDataDir() {
    // A variable set to an empty string counts as unset and falls through to the next choice.
    if (const char* d = std::getenv("VERDALIS_DATA_DIR"); d && *d) return d;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::filesystem::path(x) / "verdalis";
    if (const char* h = std::getenv("HOME"); h && *h)
        return std::filesystem::path(h) / ".local/share/verdalis";
    return std::filesystem::current_path() / ".verdalis";
}

void Settings::open(std::filesystem::path file) {
    file_ = std::move(file);
    values_.clear();
    dirty_ = false;
    std::ifstream in(file_);
    if (!in) return;
    std::stringstream buffer;
    buffer << in.rdbuf();
    // With exceptions switched off, bad JSON comes back as a discarded value.
    nlohmann::json doc = nlohmann::json::parse(buffer.str(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        std::error_code ec;
        std::filesystem::path aside = file_;
        aside += ".corrupt";
        std::filesystem::rename(file_, aside, ec);
        Log::error("Settings file " + file_.string() + " could not be read; kept as " + aside.string());
        return;
    }
    for (auto& [key, entry] : doc.items()) {
        // An entry looks like {"t": "int", "v": 3}. One that does not fit is skipped, and since
        // save() writes only the map, the next save drops it from the file.
        if (!entry.is_object() || !entry.contains("t") || !entry.contains("v")) continue;
        const std::string type = entry["t"].is_string() ? entry["t"].get<std::string>() : "";
        const nlohmann::json& v = entry["v"];
        if (type == "int" && v.is_number_integer())
            values_[key] = v.get<int>();
        else if (type == "float" && v.is_number())
            values_[key] = v.get<float>();
        else if (type == "string" && v.is_string())
            values_[key] = v.get<std::string>();
    }
}

int Settings::getInt(const std::string& key, int fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    if (auto* v = std::get_if<int>(&it->second)) return *v;
    return fallback;
}

float Settings::getFloat(const std::string& key, float fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    if (auto* v = std::get_if<float>(&it->second)) return *v;
    return fallback;
}

std::string Settings::getString(const std::string& key, const std::string& fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    if (auto* v = std::get_if<std::string>(&it->second)) return *v;
    return fallback;
}

void Settings::setInt(const std::string& key, int value) {
    values_[key] = value;
    dirty_ = true;
}
void Settings::setFloat(const std::string& key, float value) {
    values_[key] = value;
    dirty_ = true;
}
void Settings::setString(const std::string& key, std::string value) {
    values_[key] = std::move(value);
    dirty_ = true;
}
bool Settings::hasKey(const std::string& key) const { return values_.count(key) != 0; }
// Removing an absent key leaves the flag as it was, so earlier unsaved changes stay marked.
void Settings::deleteKey(const std::string& key) { dirty_ = values_.erase(key) != 0 || dirty_; }
void Settings::deleteAll() {
    values_.clear();
    dirty_ = true;
}

bool Settings::save() {
    // Taken and cleared up front, so the hook affects one save, even one that returns early.
    std::optional<std::size_t> failAfter = failAfterBytes_;
    failAfterBytes_.reset();
    if (file_.empty()) return true;  // in-memory store
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [key, value] : values_) {
        if (auto* i = std::get_if<int>(&value))
            doc[key] = {{"t", "int"}, {"v", *i}};
        else if (auto* f = std::get_if<float>(&value))
            doc[key] = {{"t", "float"}, {"v", *f}};
        else
            doc[key] = {{"t", "string"}, {"v", std::get<std::string>(value)}};
    }
    std::string text = doc.dump(2);
    std::error_code ec;
    if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
    // The temporary file sits in the same directory because rename() cannot move a file across
    // filesystems.
    std::filesystem::path tmp = file_;
    tmp += ".tmp";
    if (!writeAllAndSync(tmp, text, failAfter)) {
        if (!failAfter)
            Log::error("Settings could not be written to " + tmp.string() + ": " + std::strerror(errno));
        return false;
    }
    std::filesystem::rename(tmp, file_, ec);
    if (ec) {
        Log::error("Settings could not be renamed into place: " + ec.message());
        return false;
    }
    // The rename changes the directory, which needs its own flush for the new entry to be durable.
    syncDirectory(file_.parent_path());
    dirty_ = false;
    return true;
}

}  // namespace verdalis
