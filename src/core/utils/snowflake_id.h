#pragma once

#include <QString>

// Orders server message ids: numerically when both are 64-bit integers, else the shorter
// first, else by code units.
int compareSnowflakeIds(const QString& a, const QString& b);

// An id read once for many comparisons (a sort): compareParsedSnowflakeIds gives exactly
// what compareSnowflakeIds gives for the two texts. Refers to `text`, which must outlive it.
struct ParsedSnowflakeId {
    const QString* text = nullptr;
    qint64 value = 0;
    bool numeric = false;
};
ParsedSnowflakeId parseSnowflakeId(const QString& text);
int compareParsedSnowflakeIds(const ParsedSnowflakeId& a, const ParsedSnowflakeId& b);
