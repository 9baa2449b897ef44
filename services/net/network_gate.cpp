#include "services/net/network_gate.h"

#include <atomic>
#include <map>
#include <mutex>

namespace verdalis::net {
namespace {

struct GateState {
    std::mutex mutex;
    std::atomic<bool> up{true};
    std::atomic<std::uint64_t> downs{0};
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::function<void()>> watches;
};

// Never destroyed: sockets may unregister from the I/O thread while the process exits.
GateState& state() {
    static GateState* gate = new GateState();
    return *gate;
}

void unregister(std::uint64_t id) {
    if (id == 0) return;
    GateState& gate = state();
    std::lock_guard lock(gate.mutex);
    gate.watches.erase(id);
}

}  // namespace

NetworkGate::Watch& NetworkGate::Watch::operator=(Watch&& other) noexcept {
    if (this != &other) {
        unregister(id_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

NetworkGate::Watch::~Watch() { unregister(id_); }

bool NetworkGate::up() { return state().up.load(); }

std::uint64_t NetworkGate::downCount() { return state().downs.load(); }

void NetworkGate::set(bool up) {
    GateState& gate = state();
    std::lock_guard lock(gate.mutex);
    bool was = gate.up.exchange(up);
    if (was == up || up) return;
    ++gate.downs;
    for (auto& [id, onDown] : gate.watches) onDown();
}

NetworkGate::Watch NetworkGate::watch(std::function<void()> onDown) {
    GateState& gate = state();
    std::lock_guard lock(gate.mutex);
    std::uint64_t id = gate.nextId++;
    if (!gate.up) onDown();
    gate.watches.emplace(id, std::move(onDown));
    return Watch(id);
}

}  // namespace verdalis::net
