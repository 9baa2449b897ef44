#pragma once
// Group commit shared by the back ends: while one group's commit waits for its sync, the tree transactions
// that arrive queue, and the next group commits all that are queued in one database transaction. Each caller
// learns its own outcome once its group is durable.
//
// A caller of run() waits: the first to find no group committing commits everything queued (its own among
// them). A caller of start() does not: its transaction is committed by whoever commits next, a waiting
// caller or the committer's own thread (started by the first start()), and its `done` runs on that thread
// right after the group's commit callbacks. So a thread that must never block (an event loop) hands its
// transaction over and is answered by a post from the committer, and one that may block commits itself.

#include "server/storage/storage.h"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace verdalis::server {

class GroupCommit {
public:
    struct Member {
        std::function<void(TreeTransaction&)> body;
        std::function<void()> committed;
        std::function<void(std::exception_ptr)> done;  // set for a start()ed transaction: nobody waits for it
        std::exception_ptr error;                      // set when the member's writes were not kept
        bool finished = false;
    };
    using Group = std::vector<Member*>;
    // `commit` runs one group's bodies in one database transaction and sets the error of every member whose
    // writes it did not keep. Groups never overlap.
    explicit GroupCommit(std::function<void(const Group&)> commit) : commit_(std::move(commit)) {}
    // Stops the committer's thread; see stop().
    ~GroupCommit();
    GroupCommit(const GroupCommit&) = delete;
    GroupCommit& operator=(const GroupCommit&) = delete;

    // Queues the transaction, commits groups until its own is done, then passes its error on.
    void run(const std::function<void(TreeTransaction&)>& body, const std::function<void()>& committed);
    // Queues the transaction and returns; `done` gets its error (null when it was kept) once its group is
    // durable, on the thread that committed the group, after `committed`, in commit order.
    void start(std::function<void(TreeTransaction&)> body, std::function<void()> committed,
               std::function<void(std::exception_ptr)> done);
    // Commits what start() queued, then joins the committer's thread; a later start() commits on its
    // caller's thread, as run() does. A back end calls it first thing in its destructor, while everything
    // `commit` uses is still there. Safe to call more than once.
    void stop();

    // Gives `error` to every member that has none yet: none of the group was kept.
    static void failAll(const Group& group, const std::exception_ptr& error);
    // Runs the `committed` callbacks of the members that were kept, in commit order. Called by `commit`
    // after the durable commit, while no later group can commit.
    static void notifyCommitted(const Group& group);

private:
    // Commits everything queued as one group and finishes its members. Called under `lock` with no group
    // committing; unlocks while the group commits.
    void commitQueued(std::unique_lock<std::mutex>& lock);
    void committerLoop();

    std::function<void(const Group&)> commit_;
    std::mutex mutex_;
    std::condition_variable groupDone_;    // callers of run() waiting for a group
    std::condition_variable startedWork_;  // the committer's thread waiting for start()ed transactions
    Group queue_;
    std::size_t startedQueued_ = 0;  // members of queue_ that nobody waits for
    bool committing_ = false;
    bool stopping_ = false;
    std::thread committer_;
};

}  // namespace verdalis::server
