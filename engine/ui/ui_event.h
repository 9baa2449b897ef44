#pragma once
// A list of functions called when something happens in a widget (a button's click, a toggle's change).
// Listeners added or removed while the event runs take effect from the next time.

#include <functional>
#include <vector>

namespace verdalis {

template <class... Args>
class UiEvent {
public:
    using Listener = std::function<void(Args...)>;
    void addListener(Listener l) { listeners_.push_back(std::move(l)); }
    void removeAllListeners() { listeners_.clear(); }
    std::size_t listenerCount() const { return listeners_.size(); }
    void invoke(Args... args) const {
        std::vector<Listener> copy = listeners_;
        for (auto& l : copy) l(args...);
    }

private:
    std::vector<Listener> listeners_;
};

}  // namespace verdalis
