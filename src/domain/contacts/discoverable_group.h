#pragma once

// A group found by the group search, as the join-group dialog lists it. Read by hand and
// never fails: texts from any value, counts by the whole-number rule (integers as they are,
// reals cut, decimal integer texts parsed, anything else 0). A member limit sent with it is
// not kept.

#include "core/serialization/json_readers.h"

#include <QString>

namespace orvane {

struct DiscoverableGroup {
    QString id;
    QString name;
    QString avatar;
    qint64 memberCount = 0;
    qint64 joinType = 0;  // 1 anyone at once, 2 with approval, 3 nobody

    static DiscoverableGroup fromJson(const Json& object);
    // The whole-number rule of the counts.
    static qint64 wholeNumber(const Json* value);
};

}  // namespace orvane
