// Table express: its schema, and the check that creates it or adds the columns it lacks.
// Also the one place where a failure of the database layer becomes an EError.
// Everything here runs on the thread that owns the connection (the UI thread).
#pragma once

#include <QSqlDatabase>
#include <array>

class QSqlError;
class QSqlQuery;

namespace vorrelin {

class IRunView;

struct TExpressColumn {
  const char* Name;
  const char* Declaration;
};

// The columns that are added when missing, in the order they are added.
extern const std::array<TExpressColumn, 12> ExpressColumns;

// Creates table express on the open connection when it is missing, else adds its missing
// columns (and back-fills create_time when that column was added). Logs through AView.
// Throws EError(EDatabaseError) when a statement fails.
void EnsureExpressTable(QSqlDatabase& AConnection, IRunView& AView);

// SQLite's own message for AError (the driver's text when SQLite gave none).
QString DatabaseErrorText(const QSqlError& AError);

// Throws EError(EDatabaseError, DatabaseErrorText(AError)).
[[noreturn]] void ThrowDatabaseError(const QSqlError& AError);

// Runs ASql on AQuery (prepare and execute in one go); throws EError(EDatabaseError) on failure.
void ExecOrThrow(QSqlQuery& AQuery, const QString& ASql);

}  // namespace vorrelin
