/*
 * Builds a group entry from a JSON object, handing each count over as a pointer that is null for a
 * missing key, which wholeNumber turns into 0.
 */
#include "domain/contacts/discoverable_group.h"

#include <cmath>

namespace orvane {

qint64 DiscoverableGroup::wholeNumber(const Json* value) {
    if (!value) return 0;
    if (value->is_number_integer()) return json::toInt(*value);
    if (value->is_number_float()) {
        const double real = std::trunc(value->get<double>());
        // The bound stays below the qint64 limit of about 9.22e18, since casting a double beyond
        // it is undefined; -3.7 gives -3 and 1e19 gives 0.
        return std::isfinite(real) && std::abs(real) < 9.0e18 ? static_cast<qint64>(real) : 0;
    }
    if (value->is_string()) {
        bool ok = false;
        const qint64 parsed = json::textOf(*value).trimmed().toLongLong(&ok, 10);
        return ok ? parsed : 0;
    }
    return 0;
}

DiscoverableGroup DiscoverableGroup::fromJson(const Json& object) {
    return DiscoverableGroup{json::readString(object, "id"), json::readString(object, "name"),
                             json::readString(object, "avatar"), wholeNumber(json::find(object, "memberCount")),
                             wholeNumber(json::find(object, "joinType"))};
}

}  // namespace orvane
