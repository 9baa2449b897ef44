#pragma once
// Group commit shared by the back ends: while one group's commit waits for its sync, the tree transactions
// that arrive queue, and the first of them to find no group committing commits all that are queued (its own
// among them) in one database transaction. Each caller returns once its group is durable, with its own
// outcome.

#include "server/storage/storage.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace verdalis::server {

class GroupCommit {
public:
    struct Member {
        const std::function<void(TreeTransaction&)>& body;
        const std::function<void()>& committed;
        std::exception_ptr error;  // set when the member's writes were not kept
        bool done = false;
    };
    using Group = std::vector<Member*>;
    // `commit` runs one group's bodies in one database transaction and sets the error of every member whose
    // writes it did not keep. Groups never overlap.
    explicit GroupCommit(std::function<void(const Group&)> commit) : commit_(std::move(commit)) {}

    // Queues the transaction, commits groups until its own is done, then passes its error on.
    void run(const std::function<void(TreeTransaction&)>& body, const std::function<void()>& committed);

    // Gives `error` to every member that has none yet: none of the group was kept.
    static void failAll(const Group& group, const std::exception_ptr& error);
    // Runs the `committed` callbacks of the members that were kept, in commit order. Called by `commit`
    // after the durable commit, while no later group can commit.
    static void notifyCommitted(const Group& group);

private:
    std::function<void(const Group&)> commit_;
    std::mutex mutex_;
    std::condition_variable groupDone_;
    Group queue_;
    bool committing_ = false;
};

}  // namespace verdalis::server
