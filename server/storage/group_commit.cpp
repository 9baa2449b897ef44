#include "server/storage/group_commit.h"

namespace verdalis::server {

void GroupCommit::run(const std::function<void(TreeTransaction&)>& body,
                      const std::function<void()>& committed) {
    Member mine{body, committed, nullptr};
    std::unique_lock lock(mutex_);
    queue_.push_back(&mine);
    // The first caller to find no group committing commits everything queued, its own transaction among
    // them; the others wait for that group or lead the next one.
    while (!mine.done) {
        if (committing_) {
            groupDone_.wait(lock);
            continue;
        }
        committing_ = true;
        Group group;
        group.swap(queue_);
        lock.unlock();
        commit_(group);
        lock.lock();
        committing_ = false;
        for (Member* member : group) member->done = true;
        groupDone_.notify_all();
    }
    if (mine.error) std::rethrow_exception(mine.error);
}

void GroupCommit::failAll(const Group& group, const std::exception_ptr& error) {
    for (Member* member : group)
        if (!member->error) member->error = error;
}

void GroupCommit::notifyCommitted(const Group& group) {
    for (Member* member : group) {
        if (member->error || !member->committed) continue;
        try {
            member->committed();
        } catch (...) {
            // Already durable; the caller is answered as committed whatever a callback did.
        }
    }
}

}  // namespace verdalis::server
