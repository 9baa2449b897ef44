#pragma once
// The game's plain text log: one line per message, to standard error, to a log file, and to an in-memory
// capture that tests and the driver read by index. Safe to call from any thread.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace verdalis {

class Log {
public:
    // The single line-writing entry point; a message with embedded newlines is written as one line each.
    static void info(std::string_view message);
    static void warning(std::string_view message);
    static void error(std::string_view message);

    // Sinks. stderr is on by default; the file sink appends to `path` (its folder is created).
    static void setStderr(bool on);
    static bool openFile(const std::filesystem::path& path);
    static void closeFile();

    // Captured lines carry a running index from 0 for the whole process. Old lines beyond the capacity are
    // dropped from the front; `firstIndex()` tells the index of the oldest kept line.
    static std::size_t count();
    static std::size_t firstIndex();
    static std::vector<std::string> linesFrom(std::size_t index);
    static bool containsSince(std::size_t index, std::string_view needle);
    static void clearCapture();

    static constexpr std::size_t kCaptureCapacityLines = 200000;
};

}  // namespace verdalis
