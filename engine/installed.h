#pragma once
// A process-wide object that lower layers reach without owning it: its owner (the runtime main() builds)
// installs it once built and uninstalls it before destroying it. The slot itself is a constant-initialised
// atomic pointer with no destructor, so it cannot be torn down under a thread that still reads it.

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace verdalis {

template <class T>
class Installed {
public:
    explicit constexpr Installed(const char* what) : what_(what) {}

    // The installed object, or null.
    T* get() const { return current_.load(std::memory_order_acquire); }
    // The installed object. Using one that nobody installed is a programming error: it says so on standard
    // error and aborts, where carrying on would lose work without a trace.
    T& operator*() const {
        T* current = get();
        if (!current) {
            std::fprintf(
                stderr, "verdalis: %s was used with no runtime installed (main() builds one first)\n", what_);
            std::abort();
        }
        return *current;
    }
    // Null uninstalls.
    void set(T* object) { current_.store(object, std::memory_order_release); }

private:
    std::atomic<T*> current_{nullptr};
    const char* what_;
};

}  // namespace verdalis
