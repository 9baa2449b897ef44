#pragma once
// The stored key-value settings of the device (int, float, string), kept in one JSON file in the user's data
// folder. Writes change memory; save() makes them durable by writing a temporary file, flushing it to disk
// and renaming it over the old file, so a crash at any moment leaves either the old or the new content.
// A key holds one type at a time; reading it as another type answers the default.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace verdalis {

class Settings {
public:
    // The store of the running game (opened by the app; an unopened store works in memory only).
    static Settings& get();

    // Loads `file` (missing = empty store). A file that cannot be parsed is moved aside as
    // "<name>.corrupt" and logged, and the store starts empty.
    void open(std::filesystem::path file);
    const std::filesystem::path& path() const { return file_; }

    int getInt(const std::string& key, int fallback = 0) const;
    float getFloat(const std::string& key, float fallback = 0.0f) const;
    std::string getString(const std::string& key, const std::string& fallback = "") const;
    void setInt(const std::string& key, int value);
    void setFloat(const std::string& key, float value);
    void setString(const std::string& key, std::string value);
    bool hasKey(const std::string& key) const;
    void deleteKey(const std::string& key);
    void deleteAll();

    // Writes the store durably. Returns false (and logs) when the file cannot be written; memory keeps the
    // values and the old file stays as it was.
    bool save();
    bool dirty() const { return dirty_; }

    // Test hook: the next save stops after writing this many bytes of the temporary file, as if the process
    // died there (no rename). Returns false from that save.
    void failNextSaveAfterBytes(std::size_t bytes) { failAfterBytes_ = bytes; }

    // The user's data folder: $VERDALIS_DATA_DIR, else $XDG_DATA_HOME/verdalis, else ~/.local/share/verdalis.
    static std::filesystem::path defaultDataDir();

private:
    using Value = std::variant<int, float, std::string>;
    std::map<std::string, Value> values_;
    std::filesystem::path file_;
    bool dirty_ = false;
    std::optional<std::size_t> failAfterBytes_;
};

}  // namespace verdalis
