// Table express: its schema, and the check that creates it or adds the columns it lacks.
#pragma once

#include <QSqlDatabase>
#include <array>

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

}  // namespace vorrelin
