// Measures the update run on 100,000 synthetic clips: into an empty table, and again when every
// path is already stored. For comparison it times the same rows inserted straight through the
// SQLite C API (prepare once, bind, step, one commit), the floor the run is measured against.
//
// Usage: updaterun_bench [COUNT] [FOLDER]   (FOLDER: where the database goes; a temp dir by default)
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

#include "core/datetime.h"
#include "db/runview.h"
#include "db/updaterun.h"
#include "scan/videofacts.h"

using namespace vorrelin;

namespace {

// Shows nothing but the log lines with their times when VORRELIN_BENCH_LOG is set; keeps the
// last status so the result can be printed.
class TQuietView : public IRunView {
 public:
  QString LastStatus;
  QElapsedTimer Clock;
  bool Verbose = qEnvironmentVariableIsSet("VORRELIN_BENCH_LOG");
  TQuietView() { Clock.start(); }
  void Log(const QString& AText) override {
    if (Verbose) std::printf("  %8.1f ms  %s\n", double(Clock.nsecsElapsed()) / 1e6, qPrintable(AText));
  }
  void SetStatus(const QString& AText) override { LastStatus = AText; }
  void SetProgressRange(int, int) override {}
  void SetProgressPosition(int) override {}
  void SetButtonsEnabled(bool) override {}
  void ShowError(const QString& AText) override {
    std::fprintf(stderr, "error: %s\n", qPrintable(AText));
  }
  void ProcessEvents() override { QCoreApplication::processEvents(); }
  bool IsDestroying() const override { return false; }
};

QVector<TVideoFileInfo> SyntheticClips(int ACount) {
  QVector<TVideoFileInfo> files;
  files.reserve(ACount);
  for (int i = 0; i < ACount; ++i) {
    TVideoFileInfo info;
    info.FileNameNoExt = QStringLiteral("SF%1").arg(1000000000 + i);
    info.ExpressNo = info.FileNameNoExt;
    info.FullPath = QStringLiteral("/srv/clips/%1/%2/%3.mp4")
                        .arg(i / 10000)
                        .arg(i / 100 % 100, 2, 10, QLatin1Char('0'))
                        .arg(info.FileNameNoExt);
    info.SizeBytes = 1024 * 1024 + qint64(i) * 4097;
    info.DurationSec = 30 + i % 600;
    info.CreateTime = 45356.0 + double(i) / 86400.0;
    files << info;
  }
  return files;
}

bool CreateEmptyFile(const QString& APath) {
  QFile file(APath);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

double TimeRun(const QVector<TVideoFileInfo>& AFiles, const QString& ADb, QString& AStatus) {
  TQuietView view;
  QElapsedTimer timer;
  timer.start();
  UpdateDatabase(view, AFiles, ADb);
  AStatus = view.LastStatus;
  return double(timer.nsecsElapsed()) / 1e6;
}

// The same table and rows through the C API, the texts formatted as the run formats them.
double TimeRawInserts(const QVector<TVideoFileInfo>& AFiles, const QString& ADb) {
  sqlite3* db = nullptr;
  if (sqlite3_open(ADb.toUtf8().constData(), &db) != SQLITE_OK) return -1;
  sqlite3_exec(db,
               "CREATE TABLE \"express\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,"
               "\"express_no\" TEXT,\"video_path\" TEXT,\"video_size\" text,\"video_length\" "
               "INTEGER,\"camera\" TEXT,\"file_size\" TEXT,\"category\" INTEGER DEFAULT 0,"
               "\"state\" INTEGER DEFAULT 0,\"memo\" TEXT,\"create_time\" TEXT DEFAULT "
               "CURRENT_TIMESTAMP, camera_slot TEXT DEFAULT 'main', record_group_id TEXT)",
               nullptr, nullptr, nullptr);
  QElapsedTimer timer;
  timer.start();
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO express (express_no, video_path, file_size, video_length, "
                     "create_time) VALUES (:eno, :vpath, :fsize, :vlen, :ctime)",
                     -1, &stmt, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (const TVideoFileInfo& file : AFiles) {
    const QByteArray eno = file.ExpressNo.toUtf8();
    const QByteArray path = file.FullPath.toUtf8();
    const QByteArray size = FormatFileSize(file.SizeBytes).toUtf8();
    const QByteArray time = FormatDateTime(kDbTimePattern, file.CreateTime).toUtf8();
    sqlite3_bind_text(stmt, 1, eno.constData(), int(eno.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, path.constData(), int(path.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 3, size.constData(), int(size.size()), SQLITE_STATIC);
    sqlite3_bind_int(stmt, 4, file.DurationSec);
    sqlite3_bind_text(stmt, 5, time.constData(), int(time.size()), SQLITE_STATIC);
    sqlite3_step(stmt);
    sqlite3_reset(stmt);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(stmt);
  const double ms = double(timer.nsecsElapsed()) / 1e6;
  sqlite3_close(db);
  return ms;
}

// The same rows through Qt SQL alone (prepared once, bound by index, one commit): what the
// driver layer costs on top of SQLite.
double TimeQtInserts(const QVector<TVideoFileInfo>& AFiles, const QString& ADb) {
  double ms = -1;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("qt"));
    db.setDatabaseName(ADb);
    if (db.open()) {
      QSqlQuery query(db);
      query.exec(QStringLiteral("CREATE TABLE express (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                "express_no TEXT, video_path TEXT, file_size TEXT, "
                                "video_length INTEGER, create_time TEXT)"));
      QElapsedTimer timer;
      timer.start();
      db.transaction();
      query.prepare(QStringLiteral("INSERT INTO express (express_no, video_path, file_size, "
                                   "video_length, create_time) VALUES (:eno, :vpath, :fsize, "
                                   ":vlen, :ctime)"));
      for (const TVideoFileInfo& file : AFiles) {
        query.bindValue(0, file.ExpressNo);
        query.bindValue(1, file.FullPath);
        query.bindValue(2, FormatFileSize(file.SizeBytes));
        query.bindValue(3, file.DurationSec);
        query.bindValue(4, FormatDateTime(kDbTimePattern, file.CreateTime));
        query.exec();
      }
      db.commit();
      ms = double(timer.nsecsElapsed()) / 1e6;
    }
  }
  QSqlDatabase::removeDatabase(QStringLiteral("qt"));
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  SetTimeSeparator(QLatin1Char(':'));
  const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
  QTemporaryDir temp;
  const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
  const QString db = folder + QStringLiteral("/bench.db");
  const QString rawDb = folder + QStringLiteral("/raw.db");
  QFile::remove(db);
  QFile::remove(rawDb);
  QFile::remove(folder + QStringLiteral("/qt.db"));
  if (!CreateEmptyFile(db)) {
    std::fprintf(stderr, "cannot create %s\n", qPrintable(db));
    return 1;
  }

  const QVector<TVideoFileInfo> files = SyntheticClips(count);
  QString status;
  const double empty = TimeRun(files, db, status);
  std::printf("update run, empty table:    %9.1f ms  (%s)\n", empty, qPrintable(status));
  const double stored = TimeRun(files, db, status);
  std::printf("update run, all stored:     %9.1f ms  (%s)\n", stored, qPrintable(status));
  const double qt = TimeQtInserts(files, folder + QStringLiteral("/qt.db"));
  std::printf("plain Qt SQL inserts:       %9.1f ms  (%d rows, one transaction)\n", qt, count);
  const double raw = TimeRawInserts(files, rawDb);
  std::printf("raw SQLite C API inserts:   %9.1f ms  (%d rows, one transaction)\n", raw, count);
  return 0;
}
