#include "db/expresstable.h"

#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <vector>

#include "core/errors.h"
#include "core/text.h"
#include "db/runview.h"

namespace vorrelin {

const std::array<TExpressColumn, 12> ExpressColumns = {{
    {"express_no", "TEXT"},
    {"video_path", "TEXT"},
    {"video_size", "TEXT"},
    {"video_length", "INTEGER"},
    {"camera", "TEXT"},
    {"file_size", "TEXT"},
    {"category", "INTEGER DEFAULT 0"},
    {"state", "INTEGER DEFAULT 0"},
    {"memo", "TEXT"},
    {"create_time", "TEXT"},
    {"camera_slot", "TEXT DEFAULT 'main'"},
    {"record_group_id", "TEXT"},
}};

namespace {

constexpr char kExistsSql[] =
    "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='express'";
// The companion server reads this exact schema; the quoting of the first eleven names and the
// lower-case "text" of video_size are part of it.
constexpr char kCreateSql[] =
    "CREATE TABLE \"express\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,"
    "\"express_no\" TEXT,\"video_path\" TEXT,\"video_size\" text,\"video_length\" INTEGER,"
    "\"camera\" TEXT,\"file_size\" TEXT,\"category\" INTEGER DEFAULT 0,"
    "\"state\" INTEGER DEFAULT 0,\"memo\" TEXT,\"create_time\" TEXT DEFAULT CURRENT_TIMESTAMP,"
    " camera_slot TEXT DEFAULT 'main', record_group_id TEXT)";
constexpr char kColumnListSql[] = "PRAGMA table_info(express)";
constexpr char kAddColumnSql[] = "ALTER TABLE express ADD COLUMN \"%1\" %2";
constexpr char kBackFillSql[] =
    "UPDATE express SET create_time = CURRENT_TIMESTAMP WHERE create_time IS NULL OR "
    "create_time = ''";

// A failed step while reading rows ends next() with false and leaves the error behind.
void ThrowIfFailed(const QSqlQuery& AQuery) {
  if (AQuery.lastError().type() != QSqlError::NoError) ThrowDatabaseError(AQuery.lastError());
}

bool ExpressTableExists(QSqlQuery& AQuery) {
  ExecOrThrow(AQuery, QLatin1String(kExistsSql));
  if (!AQuery.next()) {
    ThrowIfFailed(AQuery);
    ThrowDatabaseError(QSqlError(QStringLiteral("No row from the table existence test")));
  }
  const bool exists = AQuery.value(0).toLongLong() > 0;
  AQuery.finish();
  return exists;
}

// Column names of express, lower-cased by the ASCII rule.
QSet<QString> ExistingColumns(QSqlQuery& AQuery) {
  ExecOrThrow(AQuery, QLatin1String(kColumnListSql));
  QSet<QString> names;
  const int nameField = AQuery.record().indexOf(QStringLiteral("name"));
  while (AQuery.next()) names.insert(AsciiLower(AQuery.value(nameField).toString()));
  ThrowIfFailed(AQuery);
  AQuery.finish();
  return names;
}

// One transaction around the column pass, rolled back when it is left uncommitted.
class TColumnPass {
 public:
  explicit TColumnPass(QSqlQuery& AQuery) : FQuery(AQuery) {
    ExecOrThrow(FQuery, QStringLiteral("BEGIN IMMEDIATE"));
  }
  ~TColumnPass() {
    if (FOpen) FQuery.exec(QStringLiteral("ROLLBACK"));
  }
  TColumnPass(const TColumnPass&) = delete;
  TColumnPass& operator=(const TColumnPass&) = delete;
  void Commit() {
    ExecOrThrow(FQuery, QStringLiteral("COMMIT"));
    FOpen = false;
  }

 private:
  QSqlQuery& FQuery;
  bool FOpen = true;
};

}  // namespace

QString DatabaseErrorText(const QSqlError& AError) {
  if (!AError.databaseText().isEmpty()) return AError.databaseText();
  if (!AError.driverText().isEmpty()) return AError.driverText();
  if (!AError.text().isEmpty()) return AError.text();
  return QStringLiteral("Unknown database error");
}

void ThrowDatabaseError(const QSqlError& AError) {
  throw EError(QLatin1String(kEDatabaseError), DatabaseErrorText(AError));
}

void ExecOrThrow(QSqlQuery& AQuery, const QString& ASql) {
  if (AQuery.exec(ASql)) return;
  // Qt sets no error for a statement on a connection that is not open.
  if (AQuery.driver() && !AQuery.driver()->isOpen())
    throw EError(QLatin1String(kEDatabaseError), QStringLiteral("Database not open"));
  ThrowDatabaseError(AQuery.lastError());
}

void EnsureExpressTable(QSqlDatabase& AConnection, IRunView& AView) {
  QSqlQuery query(AConnection);
  query.setForwardOnly(true);

  if (!ExpressTableExists(query)) {
    ExecOrThrow(query, QLatin1String(kCreateSql));
    AView.Log(QStringLiteral("express 表不存在，已按最新结构创建。"));
    return;
  }

  const QSet<QString> existing = ExistingColumns(query);
  std::vector<const TExpressColumn*> missing;
  for (const TExpressColumn& column : ExpressColumns)
    if (!existing.contains(AsciiLower(QLatin1String(column.Name)))) missing.push_back(&column);
  int added = 0;
  if (!missing.empty()) {
    // The added columns and the back-fill commit together: a crash or a failure part-way leaves
    // the table as it was, never with create_time added but its rows not yet filled in, which
    // no later check would repair.
    TColumnPass pass(query);
    bool backFill = false;
    for (const TExpressColumn* column : missing) {
      const QString name = QLatin1String(column->Name);
      ExecOrThrow(query, QLatin1String(kAddColumnSql).arg(name, QLatin1String(column->Declaration)));
      ++added;
      if (AsciiSameText(name, QStringLiteral("create_time"))) backFill = true;
      AView.Log(QStringLiteral("已补充缺失字段：express.") + name);
    }
    // Rows that existed before create_time was added hold NULL there; give them a time.
    if (backFill) ExecOrThrow(query, QLatin1String(kBackFillSql));
    pass.Commit();
  }

  if (added == 0)
    AView.Log(QStringLiteral("express 表结构检查完成，字段齐全。"));
  else
    AView.Log(QStringLiteral("express 表结构检查完成，共补充 %1 个字段。").arg(added));
}

}  // namespace vorrelin
