#pragma once
// The listeners of a room or chat client. They are not owned: a listener is removed before it is destroyed.
// Listeners may add or remove listeners (themselves included) from inside a notification: each notification
// goes to the listeners registered when it started that are still registered when their turn comes.

#include <algorithm>
#include <vector>

namespace verdalis::services {

template <class Listener>
class ListenerList {
public:
    // Adding a listener twice keeps one entry, so it is notified once.
    void add(Listener* listener) {
        if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
            listeners_.push_back(listener);
    }
    void remove(Listener* listener) {
        listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
    }
    void clear() { listeners_.clear(); }

    // Calls f(listener&) for each listener, in the order they were added.
    template <class F>
    void notify(F&& f) {
        std::vector<Listener*> copy = listeners_;
        for (Listener* l : copy)
            if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end()) f(*l);
    }

private:
    std::vector<Listener*> listeners_;
};

}  // namespace verdalis::services
