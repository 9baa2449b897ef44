/*
 * Sets up a record of three named fields that start out with `{}` values and are later set
 * together.
 */
#include "records/actividad.h"

namespace verdalis {

Actividad::Actividad() : fields{{"descripcion", {}}, {"people_id", {}}, {"created", {}}} {}

// All three, `created` included, are passed on as "stringValue".
void Actividad::fill(const std::string& descripcion, const std::string& people_id,
                     const std::string& created) {
    setTypedValue(fields, "descripcion", "stringValue", descripcion);
    setTypedValue(fields, "people_id", "stringValue", people_id);
    setTypedValue(fields, "created", "stringValue", created);
}

}  // namespace verdalis
