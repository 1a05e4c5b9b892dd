#pragma once

#include <QString>

// Orders server message ids: numerically when both are 64-bit integers, else the shorter
// first, else by code units.
int compareSnowflakeIds(const QString& a, const QString& b);
