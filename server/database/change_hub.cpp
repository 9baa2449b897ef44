/*
 * Turns each committed change into server-sent-event text and queues it for the streams whose path
 * lies above, at or below the changed node. Subscribers sit in one list under the hub's mutex, and
 * each has its own mutex for its queue, always taken second here. Changes from other servers
 * arrive through the storage callback and go through the same `publish`. A stream that falls
 * behind is marked overflowed and its queue emptied, then its coroutine is woken to notice.
 */
#include "server/database/change_hub.h"

#include "server/database/tree_path.h"

#include <boost/asio/post.hpp>

#include <algorithm>

namespace verdalis::server {

namespace {
// The stream's coroutine sleeps on its timer; the timer is touched on the stream's strand only.
void wakeOnItsStrand(const std::shared_ptr<ChangeHub::Subscriber>& subscriber) {
    // Held weakly, so a wake still waiting on the executor neither keeps an ended stream's
    // subscriber alive nor touches a destroyed timer.
    std::weak_ptr<ChangeHub::Subscriber> weak = subscriber;
    boost::asio::post(subscriber->executor, [weak] {
        if (auto s = weak.lock()) s->wake.cancel();
    });
}
}  // namespace

std::string ChangeHub::putEvent(const std::string& relativePath, const nlohmann::json& data) {
    nlohmann::json payload = {{"path", relativePath}, {"data", data}};
    // Without indentation the JSON stays on one line, as a single "data:" field needs; invalid
    // UTF-8 is replaced because the default handler would throw.
    return "event: put\ndata: " + payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
           "\n\n";
}

std::shared_ptr<ChangeHub::Subscriber> ChangeHub::subscribe(const TreePath& path,
                                                            boost::asio::any_io_executor executor) {
    auto subscriber = std::make_shared<Subscriber>(path, executor);
    std::lock_guard lock(mutex_);
    subscribers_.push_back(subscriber);
    return subscriber;
}

void ChangeHub::unsubscribe(const std::shared_ptr<Subscriber>& subscriber) {
    std::lock_guard lock(mutex_);
    subscribers_.erase(std::remove(subscribers_.begin(), subscribers_.end(), subscriber), subscribers_.end());
}

void ChangeHub::share(TreeTransaction& tx, const TreePath& path, const nlohmann::json& value) {
    tx.share(
        nlohmann::json::array({path, value}).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

ChangeHub::~ChangeHub() {
    // The callbacks capture this hub, so they are replaced with empty ones before it goes; the
    // storage must therefore outlive the hub.
    if (followed_) followed_->followSharedChanges({}, {});
}

void ChangeHub::followOtherServers(Storage& storage) {
    followed_ = &storage;
    storage.followSharedChanges(
        [this](const std::string& change) {
            // Written by a server of ours through `share`; anything else is dropped, never half published.
            nlohmann::json shared = nlohmann::json::parse(change, nullptr, false);
            // With exceptions off, malformed text parses to a discarded value, which fails the
            // array test.
            if (!shared.is_array() || shared.size() != 2 || !shared[0].is_array()) return;
            TreePath path;
            for (const auto& key : shared[0]) {
                if (!key.is_string()) return;
                path.push_back(key.get<std::string>());
            }
            // Only published, not shared again, or the change would bounce between servers.
            publish(path, shared[1]);
        },
        [this] { endAllStreams(); });
}

void ChangeHub::endAllStreams() {
    std::lock_guard lock(mutex_);
    for (const auto& subscriber : subscribers_) {
        {
            std::lock_guard subscriberLock(subscriber->mutex);
            subscriber->overflowed = true;
            subscriber->events.clear();
            subscriber->queuedBytes = 0;
        }
        wakeOnItsStrand(subscriber);
    }
}

std::size_t ChangeHub::subscriberCount() const {
    std::lock_guard lock(mutex_);
    return subscribers_.size();
}

void ChangeHub::publish(const TreePath& path, const nlohmann::json& value) {
    std::lock_guard lock(mutex_);
    for (const auto& subscriber : subscribers_) {
        const TreePath& listened = subscriber->path;
        const std::size_t common = std::min(listened.size(), path.size());
        // A stream on players/u1 matches writes to players/u1/coins (sent as the part below it)
        // and to players (its child u1 is picked out), but not to players/u2.
        if (!std::equal(listened.begin(), listened.begin() + static_cast<std::ptrdiff_t>(common),
                        path.begin()))
            continue;
        std::string event;
        if (path.size() >= listened.size()) {
            // At or below the listened node: the changed part, addressed relative to it.
            TreePath relative(path.begin() + static_cast<std::ptrdiff_t>(listened.size()), path.end());
            event = putEvent(joinTreePath(relative), value);
        } else {
            // Above it: the listened node's new value as a whole.
            event = putEvent("/", childAt(value, listened, path.size()));
        }
        bool wake = false;
        {
            std::lock_guard subscriberLock(subscriber->mutex);
            if (subscriber->overflowed) continue;
            // One event on its own always fits, however large, so a big node can still be followed.
            if (subscriber->events.size() >= kMaxQueuedEvents ||
                (!subscriber->events.empty() && subscriber->queuedBytes + event.size() > kMaxQueuedBytes)) {
                // Dropping one event would leave the client with a silent gap, so the whole queue
                // goes and the flag stays set, making later publishes skip this stream.
                subscriber->overflowed = true;
                subscriber->events.clear();
                subscriber->queuedBytes = 0;
            } else {
                subscriber->queuedBytes += event.size();
                subscriber->events.push_back(std::move(event));
            }
            wake = true;
        }
        if (wake) {
            wakeOnItsStrand(subscriber);
        }
    }
}

}  // namespace verdalis::server
