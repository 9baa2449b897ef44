#pragma once
// `MovementsBalance`, one coin movement in the document collection "movements_balanceAPP", id = tick text +
// people id + origin id. Fields in order: descripcion, monto (integerValue), people_id, tipo, origin_id,
// created; every field present and empty from construction until fill() sets its single member.

#include "records/record_json.h"

#include <cstdint>
#include <string>

namespace verdalis {

class MovementsBalance {
public:
    MovementsBalance();
    // Fills every field; "monto" as decimal text, missing texts as "".
    void fill(const std::string& tipo, const std::string& descripcion, std::int64_t monto,
              const std::string& people_id, const std::string& origin_id, const std::string& created);
    std::string toDocumentJson() const { return documentJson(fields); }

    static constexpr const char* kCollection = "movements_balanceAPP";
    static std::string documentId(const std::string& tick, const std::string& people_id,
                                  const std::string& origin_id) {
        return tick + people_id + origin_id;
    }

    DocumentFields fields;
};

}  // namespace verdalis
