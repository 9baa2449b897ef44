#pragma once
// `Actividad`, one player activity in the document collection "actividades", id = tick text + people id.
// Fields in order: descripcion, people_id, created.

#include "records/record_json.h"

#include <string>

namespace verdalis {

class Actividad {
public:
    Actividad();
    void fill(const std::string& descripcion, const std::string& people_id, const std::string& created);
    std::string toDocumentJson() const { return documentJson(fields); }

    static constexpr const char* kCollection = "actividades";
    static std::string documentId(const std::string& tick, const std::string& people_id) {
        return tick + people_id;
    }

    DocumentFields fields;
};

}  // namespace verdalis
