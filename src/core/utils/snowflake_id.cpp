/*
 * Ranks two ids by value when both read as numbers and otherwise by length before content, so "9"
 * sorts before "10".
 */
#include "core/utils/snowflake_id.h"

ParsedSnowflakeId parseSnowflakeId(const QString& text) {
    ParsedSnowflakeId id;
    id.text = &text;
    id.value = text.toLongLong(&id.numeric);
    return id;
}

int compareParsedSnowflakeIds(const ParsedSnowflakeId& a, const ParsedSnowflakeId& b) {
    // Different texts can tie here: "7" and "07" both read as 7 and give 0.
    if (a.numeric && b.numeric) return a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
    if (a.text->size() == b.text->size()) {
        const int order = a.text->compare(*b.text);
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    return a.text->size() < b.text->size() ? -1 : 1;
}

int compareSnowflakeIds(const QString& a, const QString& b) {
    return compareParsedSnowflakeIds(parseSnowflakeId(a), parseSnowflakeId(b));
}
