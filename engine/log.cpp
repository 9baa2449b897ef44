#include "engine/log.h"

#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>

namespace verdalis {
namespace {

struct LogState {
    std::mutex mutex;
    bool toStderr = true;
    std::ofstream file;
    std::deque<std::string> captured;
    std::size_t firstIndex = 0;
};

LogState& state() {
    static LogState s;
    return s;
}

void writeLines(std::string_view prefix, std::string_view message) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    std::size_t start = 0;
    while (true) {
        std::size_t end = message.find('\n', start);
        std::string line(prefix);
        line.append(
            message.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (s.toStderr) {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
        if (s.file.is_open()) {
            s.file << line << '\n';
            s.file.flush();
        }
        s.captured.push_back(std::move(line));
        if (s.captured.size() > Log::kCaptureCapacityLines) {
            s.captured.pop_front();
            ++s.firstIndex;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

}  // namespace

void Log::info(std::string_view message) { writeLines("", message); }
void Log::warning(std::string_view message) { writeLines("WARNING ", message); }
void Log::error(std::string_view message) { writeLines("ERROR ", message); }

void Log::setStderr(bool on) {
    std::lock_guard lock(state().mutex);
    state().toStderr = on;
}

bool Log::openFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    std::lock_guard lock(state().mutex);
    state().file.close();
    state().file.open(path, std::ios::app);
    return state().file.is_open();
}

void Log::closeFile() {
    std::lock_guard lock(state().mutex);
    state().file.close();
}

std::size_t Log::count() {
    std::lock_guard lock(state().mutex);
    return state().firstIndex + state().captured.size();
}

std::size_t Log::firstIndex() {
    std::lock_guard lock(state().mutex);
    return state().firstIndex;
}

std::vector<std::string> Log::linesFrom(std::size_t index) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    std::vector<std::string> out;
    std::size_t from = index < s.firstIndex ? 0 : index - s.firstIndex;
    for (std::size_t i = from; i < s.captured.size(); ++i) out.push_back(s.captured[i]);
    return out;
}

bool Log::containsSince(std::size_t index, std::string_view needle) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    std::size_t from = index < s.firstIndex ? 0 : index - s.firstIndex;
    for (std::size_t i = from; i < s.captured.size(); ++i) {
        if (s.captured[i].find(needle) != std::string::npos) return true;
    }
    return false;
}

void Log::clearCapture() {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.firstIndex += s.captured.size();
    s.captured.clear();
}

}  // namespace verdalis
