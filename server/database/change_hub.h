#pragma once
// Fans committed changes out to the open event streams. Each subscriber has a bounded queue of ready-made
// server-sent-event texts and is woken on its connection's strand; changes are published in commit order.
//
// With several servers on one database, each change published here is also shared (`share`, inside the
// transaction that makes it) and the other servers' changes come in through the storage
// (`followOtherServers`), which hands them on in commit order with this server's own.

#include "server/storage/storage.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <nlohmann/json.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace verdalis::server {

class ChangeHub {
public:
    // Events (or their bytes) waiting for one slow stream beyond these end that stream; its client reconnects
    // and reads afresh. The byte bound keeps a few streams of a large node from holding the server's memory.
    static constexpr std::size_t kMaxQueuedEvents = 4096;
    static constexpr std::size_t kMaxQueuedBytes = 1024 * 1024;

    struct Subscriber {
        Subscriber(TreePath p, boost::asio::any_io_executor e) : path(std::move(p)), executor(e), wake(e) {}
        TreePath path;
        boost::asio::any_io_executor executor;
        boost::asio::steady_timer wake;  // cancelled to wake the stream's coroutine; used on its strand only
        std::mutex mutex;
        std::deque<std::string> events;
        std::size_t queuedBytes = 0;
        bool overflowed = false;
    };

    ChangeHub() = default;
    ~ChangeHub();
    ChangeHub(const ChangeHub&) = delete;
    ChangeHub& operator=(const ChangeHub&) = delete;

    std::shared_ptr<Subscriber> subscribe(const TreePath& path, boost::asio::any_io_executor executor);
    void unsubscribe(const std::shared_ptr<Subscriber>& subscriber);
    // `value` is the node's new value at `path` (null when removed). Call in commit order.
    void publish(const TreePath& path, const nlohmann::json& value);
    std::size_t subscriberCount() const;

    // Hands the change `publish` will be told after commit to the other servers sharing the database, in
    // `tx` (its writer's transaction). Does nothing when no other server can share it.
    static void share(TreeTransaction& tx, const TreePath& path, const nlohmann::json& value);
    // Publishes the other servers' shared changes as they commit; when some are lost, ends every stream
    // (their clients reconnect and read afresh, as after an overflow). Call once, before streams open; the
    // hub stops following when it goes.
    void followOtherServers(Storage& storage);
    // Ends every open stream as an overflow does.
    void endAllStreams();

    // The text of one "put" event: {"path": relative path, "data": value}.
    static std::string putEvent(const std::string& relativePath, const nlohmann::json& data);

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Subscriber>> subscribers_;
    Storage* followed_ = nullptr;
};

}  // namespace verdalis::server
