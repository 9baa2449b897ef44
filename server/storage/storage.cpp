/*
 * Default tree calls for a back end that does not override them, both built on a blocking
 * runTreeTransaction.
 */
#include "server/storage/storage.h"

namespace verdalis::server {

std::optional<nlohmann::json> Storage::readTree(const TreePath& path) {
    std::optional<nlohmann::json> value;
    runTreeTransaction([&](TreeTransaction& tx) { value = tx.read(path); });
    return value;
}

void Storage::startTreeTransaction(std::function<void(TreeTransaction&)> body,
                                   std::function<void()> committed,
                                   std::function<void(std::exception_ptr error)> done) {
    std::exception_ptr error;
    try {
        runTreeTransaction(body, committed);
    } catch (...) {
        error = std::current_exception();
    }
    // Called outside the try, so it runs once on success or failure, and an exception of its own
    // cannot trigger a second call.
    done(error);
}

}  // namespace verdalis::server
