#pragma once

// The store's schema: creating a new file, upgrading an older one and the checks every open
// runs. All on the worker thread.

#include "data/local/sqlite_connection.h"

namespace local_schema {

constexpr int kSchemaVersion = 13;

// Configures the connection, creates or upgrades the schema in one exclusive transaction and
// runs the open step. A file of a newer version is opened as it is when its tables hold
// every column this version uses, and refused untouched otherwise.
void prepare(SqliteConnection& connection);

}  // namespace local_schema
