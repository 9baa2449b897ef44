#pragma once
// The process's network, as the device reports it: up (the default) or down. A phone that loses its network
// closes every socket of the app and refuses new ones until it is back; the driver's `net` command and the
// tests put this process in the same state, so the clients meet a loss the way they would on a device.
//
// While the gate is down:
// - every socket registered with watch() is told to close (each closes on its own thread: the I/O thread or
//   its strand), and it reports the end as a silent network would;
// - connect attempts that check allowsConnect() fail at once.
// Going up again only lets connects through: nothing reconnects by itself here, the clients' owners decide.
//
// Thread-safe. Nothing here is a static with a destructor that runs after the I/O thread.

#include <cstdint>
#include <functional>
#include <memory>

namespace verdalis::net {

class NetworkGate {
public:
    // A registration; destroying it (on any thread) unregisters. Move-only.
    class Watch {
    public:
        Watch() = default;
        Watch(Watch&& other) noexcept : id_(other.id_) { other.id_ = 0; }
        Watch& operator=(Watch&& other) noexcept;
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
        ~Watch();

    private:
        friend class NetworkGate;
        explicit Watch(std::uint64_t id) : id_(id) {}
        std::uint64_t id_ = 0;
    };

    static bool up();
    // Puts the gate up or down; going down calls every registered onDown once, on the calling thread, with
    // the gate's lock held: onDown only posts work to its own thread and must not register or unregister.
    static void set(bool up);
    // True while connects may proceed.
    static bool allowsConnect() { return up(); }
    // The number of times the gate went down; a connection made under an earlier count has been closed.
    static std::uint64_t downCount();
    // Registers `onDown`, called each time the gate goes down while the watch lives. When the gate is already
    // down it is called at once, before watch() returns.
    [[nodiscard]] static Watch watch(std::function<void()> onDown);
};

// The text a connect refused by the gate reports.
inline constexpr const char* kNetworkDown = "the network is down";

}  // namespace verdalis::net

namespace verdalis::services {
// Whether the device reports the internet as reachable: the network gate.
inline bool networkReachable() { return net::NetworkGate::up(); }
}  // namespace verdalis::services
