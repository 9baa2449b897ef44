#include "server/storage/group_commit.h"

namespace verdalis::server {

GroupCommit::~GroupCommit() { stop(); }

void GroupCommit::run(const std::function<void(TreeTransaction&)>& body,
                      const std::function<void()>& committed) {
    Member mine{body, committed, {}, nullptr};
    std::unique_lock lock(mutex_);
    queue_.push_back(&mine);
    // The first caller to find no group committing commits everything queued, its own transaction among
    // them; the others wait for that group or lead the next one.
    while (!mine.finished) {
        if (committing_) {
            groupDone_.wait(lock);
            continue;
        }
        commitQueued(lock);
    }
    if (mine.error) std::rethrow_exception(mine.error);
}

void GroupCommit::start(std::function<void(TreeTransaction&)> body, std::function<void()> committed,
                        std::function<void(std::exception_ptr)> done) {
    std::unique_lock lock(mutex_);
    if (stopping_) {
        lock.unlock();
        std::exception_ptr error;
        try {
            run(body, committed);
        } catch (...) {
            error = std::current_exception();
        }
        done(error);
        return;
    }
    queue_.push_back(new Member{std::move(body), std::move(committed), std::move(done), nullptr});
    ++startedQueued_;
    if (!committer_.joinable()) committer_ = std::thread([this] { committerLoop(); });
    // While a group commits, its committer looks at the queue when it is done; otherwise wake the thread,
    // once the lock is free for it to take (woken under the lock, it would only wait for it again).
    const bool wake = !committing_;
    lock.unlock();
    if (wake) startedWork_.notify_one();
}

void GroupCommit::stop() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    startedWork_.notify_one();
    lock.unlock();
    if (committer_.joinable()) committer_.join();
}

void GroupCommit::committerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        startedWork_.wait(lock, [this] { return !committing_ && (startedQueued_ > 0 || stopping_); });
        if (startedQueued_ > 0) {
            commitQueued(lock);
            continue;
        }
        return;  // stopping, and everything started is committed
    }
}

void GroupCommit::commitQueued(std::unique_lock<std::mutex>& lock) {
    committing_ = true;
    Group group;
    group.swap(queue_);
    startedQueued_ = 0;
    lock.unlock();
    commit_(group);
    // The started transactions' outcomes, in commit order and before any later group commits, so their
    // answers leave in the order the writes were kept.
    for (Member*& member : group) {
        if (!member->done) continue;
        try {
            member->done(member->error);
        } catch (...) {
            // Committed or not, the outcome is final; a failing hand-over cannot change it.
        }
        delete member;
        member = nullptr;
    }
    lock.lock();
    committing_ = false;
    for (Member* member : group)
        if (member) member->finished = true;
    groupDone_.notify_all();
    if (startedQueued_ > 0 || stopping_) startedWork_.notify_one();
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
