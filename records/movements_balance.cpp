/*
 * Builds the typed fields of one coin movement. The constructor fixes the names and their order in
 * the JSON, and fill() then sets values by name, so a name must match in both places.
 */
#include "records/movements_balance.h"

namespace verdalis {

MovementsBalance::MovementsBalance()
    : fields{{"descripcion", {}}, {"monto", {}},     {"people_id", {}},
             {"tipo", {}},        {"origin_id", {}}, {"created", {}}} {}

void MovementsBalance::fill(const std::string& tipo, const std::string& descripcion, std::int64_t monto,
                            const std::string& people_id, const std::string& origin_id,
                            const std::string& created) {
    setTypedValue(fields, "descripcion", "stringValue", descripcion);
    // Document JSON carries integers as decimal text, so -250 is stored as "-250".
    setTypedValue(fields, "monto", "integerValue", std::to_string(monto));
    setTypedValue(fields, "people_id", "stringValue", people_id);
    setTypedValue(fields, "tipo", "stringValue", tipo);
    setTypedValue(fields, "origin_id", "stringValue", origin_id);
    setTypedValue(fields, "created", "stringValue", created);
}

}  // namespace verdalis
