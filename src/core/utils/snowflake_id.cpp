#include "core/utils/snowflake_id.h"

int compareSnowflakeIds(const QString& a, const QString& b) {
    bool aNumeric = false;
    bool bNumeric = false;
    const qint64 x = a.toLongLong(&aNumeric);
    const qint64 y = b.toLongLong(&bNumeric);
    if (aNumeric && bNumeric) return x < y ? -1 : (x > y ? 1 : 0);
    if (a.size() == b.size()) {
        const int order = a.compare(b);
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    return a.size() < b.size() ? -1 : 1;
}
