#pragma once
// The history's schema, one for SQLite and PostgreSQL, and the steps that bring a database of
// an older version to this program's.

#include <QSqlDatabase>

#include <string>

#include "cmdline/expected.h"

constexpr int kHistorySchemaVersion = 1;

// Creates the schema in an empty database or takes an older one up to kHistorySchemaVersion,
// one version a transaction. Gives the version found; refuses a newer one.
Expected<int> MigrateHistorySchema(QSqlDatabase& db, bool postgres);
