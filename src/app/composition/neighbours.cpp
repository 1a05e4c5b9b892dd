#include "app/composition/neighbours.h"

namespace orvane {

CompanySummary CompanySummary::fromJson(const Json& object) {
    CompanySummary summary;
    if (const Json* id = json::find(object, "id")) summary.id = json::textOf(*id);
    if (object.is_object()) summary.raw = object;
    return summary;
}

}  // namespace orvane
