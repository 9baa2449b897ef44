#include "server/storage/storage.h"

namespace verdalis::server {

std::optional<nlohmann::json> Storage::readTree(const TreePath& path) {
    std::optional<nlohmann::json> value;
    runTreeTransaction([&](TreeTransaction& tx) { value = tx.read(path); });
    return value;
}

}  // namespace verdalis::server
