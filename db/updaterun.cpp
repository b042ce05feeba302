#include "db/updaterun.h"

#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <optional>
#include <sqlite3.h>

#include "core/datetime.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/text.h"
#include "db/backup.h"
#include "db/companion.h"
#include "db/expresstable.h"
#include "db/runview.h"
#include "scan/videofacts.h"

namespace vorrelin {

namespace {

constexpr char kLoadPathsSql[] = "SELECT id, video_path FROM express";
constexpr char kInsertSql[] =
    "INSERT INTO express (express_no, video_path, file_size, video_length, create_time) "
    "VALUES (:eno, :vpath, :fsize, :vlen, :ctime)";
// Positions of the placeholders above, in the order SQLite numbers them.
enum TInsertParam { kEno, kVpath, kFsize, kVlen, kCtime };

// A database held by another writer fails with SQLite's "database is locked" after this long
// instead of hanging the run.
constexpr int kBusyTimeoutMs = 5000;
// Pending events are processed after records 1, 21, 41, ... of the insert loop.
constexpr int kEventsEvery = 20;

const QString& ColonText() {
  static const QString colon = QStringLiteral("：");  // full-width, U+FF1A
  return colon;
}

// The key under which a path is compared with the stored ones. Linux file names are
// case-sensitive, so two paths name the same file exactly when they are equal code unit for code
// unit: the key is the path itself. (Where file names are case-insensitive, as on Windows, the
// key would be the path with a-z mapped to A-Z; folding here would skip a real, distinct file.)
inline const QString& PathKey(const QString& APath) { return APath; }

// Qt binds a null QString as SQL NULL; a missing text is stored as '' instead.
QString NonNullText(const QString& AText) {
  return AText.isNull() ? QStringLiteral("") : AText;
}

// A "file:" URI with mode=rw, so that the open never creates a database file: the existence test
// comes earlier, but the file may vanish in between. Logs keep showing the user's path.
QString ReadWriteUri(const QString& APath) {
  QUrl url = QUrl::fromLocalFile(QFileInfo(APath).absoluteFilePath());
  url.setQuery(QStringLiteral("mode=rw"));
  return url.toString(QUrl::FullyEncoded);
}

QString NewConnectionName() {
  static std::atomic<quint64> counter{0};
  return QStringLiteral("vorrelin-update-%1").arg(++counter);
}

void OpenDatabase(QSqlDatabase& ADb, const QString& APath) {
  ADb.setDatabaseName(ReadWriteUri(APath));
  ADb.setConnectOptions(
      QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
  if (!ADb.open()) ThrowDatabaseError(ADb.lastError());
}

// Kind and message of the exception being handled; call only inside a catch block.
void DescribeCurrentError(QString& AKind, QString& AMessage) {
  try {
    throw;
  } catch (const std::exception& e) {
    DescribeError(e, AKind, AMessage);
  } catch (...) {
    AKind = QStringLiteral("Exception");
    AMessage = QStringLiteral("Unknown error");
  }
}

// One deferred transaction on ADb. Rolls back when it leaves scope uncommitted, so no way out
// of the insert phase leaves the transaction open. Same thread as the connection.
class TTransactionGuard {
 public:
  // Takes the write lock at once (BEGIN IMMEDIATE): a second run waits here for the first, or
  // fails with "database is locked" after the busy time-out, before it inserts anything.
  explicit TTransactionGuard(QSqlDatabase& ADb) : FDb(ADb) {
    QSqlQuery begin(FDb);
    ExecOrThrow(begin, QStringLiteral("BEGIN IMMEDIATE"));
    FOpen = true;
  }
  ~TTransactionGuard() {
    if (FOpen) FDb.rollback();
  }
  TTransactionGuard(const TTransactionGuard&) = delete;
  TTransactionGuard& operator=(const TTransactionGuard&) = delete;

  void Commit() {
    if (!FDb.commit()) ThrowDatabaseError(FDb.lastError());
    FOpen = false;
  }
  // Asked for unconditionally; throws EError(EDatabaseError) when SQLite refuses it while the
  // transaction is still open. After some errors (a full disk, RAISE(ROLLBACK)) SQLite has
  // already rolled the transaction back by itself: that refusal hides nothing and is no failure.
  void Rollback() {
    FOpen = false;
    if (!FDb.rollback() && !InAutocommit()) ThrowDatabaseError(FDb.lastError());
  }

 private:
  bool InAutocommit() const {
    const QVariant handle = FDb.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return false;
    sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData());
    return connection != nullptr && sqlite3_get_autocommit(connection) != 0;
  }

  QSqlDatabase& FDb;
  bool FOpen = false;
};

// Adds the key of every non-empty stored path to AKnown. Uses AStatement and closes it again.
void LoadKnownPaths(QSqlQuery& AStatement, QSet<QString>& AKnown) {
  ExecOrThrow(AStatement, QLatin1String(kLoadPathsSql));
  const int pathField = AStatement.record().indexOf(QStringLiteral("video_path"));
  while (AStatement.next()) {
    const QString path = AStatement.value(pathField).toString();
    if (!path.isEmpty()) AKnown.insert(PathKey(path));
  }
  if (AStatement.lastError().type() != QSqlError::NoError)
    ThrowDatabaseError(AStatement.lastError());
  AStatement.finish();
}

// SQLite's count of commits made by other connections; it changes when one commits.
qint64 DataVersion(QSqlQuery& AStatement) {
  ExecOrThrow(AStatement, QStringLiteral("PRAGMA data_version"));
  const qint64 version = AStatement.next() ? AStatement.value(0).toLongLong() : -1;
  AStatement.finish();
  return version;
}

// The insert loop: one row for every record whose key is not yet known; known keys, including
// those inserted earlier in this loop, are counted as skipped.
void InsertNewFiles(IRunView& AView, const QVector<TVideoFileInfo>& AFiles, QSqlQuery& AStatement,
                    QSet<QString>& AKnown, int& AAdded, int& ASkipped) {
  if (!AStatement.prepare(QLatin1String(kInsertSql))) ThrowDatabaseError(AStatement.lastError());
  const int count = int(AFiles.size());
  for (int i = 0; i < count; ++i) {
    const TVideoFileInfo& file = AFiles.at(i);
    const qsizetype knownBefore = AKnown.size();
    AKnown.insert(PathKey(file.FullPath));
    if (AKnown.size() == knownBefore) {
      ++ASkipped;
    } else {
      AStatement.bindValue(kEno, NonNullText(file.ExpressNo));
      AStatement.bindValue(kVpath, NonNullText(file.FullPath));
      AStatement.bindValue(kFsize, FormatFileSize(file.SizeBytes));
      AStatement.bindValue(kVlen, qint32(file.DurationSec));
      AStatement.bindValue(kCtime, FormatDateTime(kDbTimePattern, file.CreateTime));
      if (!AStatement.exec()) ThrowDatabaseError(AStatement.lastError());
      ++AAdded;
    }
    AView.SetProgressPosition(i + 1);
    if (i % kEventsEvery == 0) AView.ProcessEvents();
  }
}

// Steps from the backup to the result texts, with both failure handlers, then the release of
// the statement, the connection and the set. Never throws.
void RunGuarded(IRunView& AView, const QVector<TVideoFileInfo>& AFiles, const QString& ADbPath,
                const QString& AConnectionName) {
  QSet<QString> known;
  QSqlDatabase db;
  std::optional<QSqlQuery> statement;
  try {
    // Every inserted key joins the set, so it grows to at least the stored plus new paths.
    known.reserve(qsizetype(AFiles.size()) * 2);
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), AConnectionName);

    AView.Log(QStringLiteral("正在备份数据库..."));
    const QString backup = BackupDatabase(ADbPath);
    AView.Log(QStringLiteral("已备份到：") + backup);

    OpenDatabase(db, ADbPath);
    AView.Log(QStringLiteral("数据库已打开：") + ADbPath);

    EnsureExpressTable(db, AView);

    statement.emplace(db);
    statement->setForwardOnly(true);
    LoadKnownPaths(*statement, known);
    const qint64 version = DataVersion(*statement);
    AView.Log(QStringLiteral("数据库现有 express 记录：%1 条（含不同路径）").arg(known.size()));

    TTransactionGuard transaction(db);
    // Another run (the window beside a scheduled import) may have committed since the paths
    // were read; read them again under the write lock so that no clip is stored twice.
    if (DataVersion(*statement) != version) {
      known.clear();
      LoadKnownPaths(*statement, known);
    }
    try {
      int added = 0;
      int skipped = 0;
      AView.SetProgressRange(0, int(AFiles.size()));
      AView.SetProgressPosition(0);
      InsertNewFiles(AView, AFiles, *statement, known, added, skipped);
      transaction.Commit();
      AView.Log(QStringLiteral("更新完成：新增 %1 条，跳过 %2 条（路径已存在）。")
                    .arg(added)
                    .arg(skipped));
      AView.SetStatus(QStringLiteral("更新完成：新增 %1 / 跳过 %2").arg(added).arg(skipped));
    } catch (...) {
      QString kind;
      QString message;
      DescribeCurrentError(kind, message);
      // A failure of the rollback itself goes on to the outer handler.
      transaction.Rollback();
      AView.Log(QStringLiteral("发生错误，已回滚：") + message);
      AView.ShowError(QStringLiteral("更新失败，事务已回滚：") + QLatin1String(kCrLf) + message);
      AView.SetStatus(QStringLiteral("更新失败（已回滚）"));
    }
  } catch (...) {
    QString kind;
    QString message;
    DescribeCurrentError(kind, message);
    const QString text = kind + ColonText() + message;
    AView.Log(QStringLiteral("更新失败：") + text);
    AView.ShowError(QStringLiteral("更新失败：") + QLatin1String(kCrLf) + text);
    AView.SetStatus(QStringLiteral("更新失败"));
  }
  statement.reset();
  db.close();
  db = QSqlDatabase();
  known = QSet<QString>();
}

}  // namespace

void UpdateDatabase(IRunView& AView, const QVector<TVideoFileInfo>& AFiles,
                    const QString& ADbPathText) {
  if (AFiles.isEmpty() || AView.IsDestroying()) return;

  const QString dbPath = TrimText(ADbPathText);
  if (dbPath.isEmpty() || !FileExists(dbPath)) {
    AView.Log(QStringLiteral("更新失败：数据库文件不存在（") + dbPath + QStringLiteral("）"));
    AView.SetStatus(QStringLiteral("更新失败：数据库不存在"));
    AView.SetButtonsEnabled(true);
    return;
  }

  const int count = int(AFiles.size());
  AView.SetButtonsEnabled(false);
  AView.SetStatus(QStringLiteral("正在更新数据库..."));
  AView.SetProgressRange(0, std::max(count, 1));
  AView.SetProgressPosition(0);

  StopCompanionServer(AView);
  AView.Log(QStringLiteral("开始更新，共 ") + QString::number(count) + QStringLiteral(" 个文件..."));

  const QString connectionName = NewConnectionName();
  RunGuarded(AView, AFiles, dbPath, connectionName);
  // Every QSqlDatabase and QSqlQuery of the run is gone by now, so the connection goes quietly.
  QSqlDatabase::removeDatabase(connectionName);
  AView.SetButtonsEnabled(true);
}

}  // namespace vorrelin
