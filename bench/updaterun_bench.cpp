// Measures the update run on 100,000 synthetic clips: into an empty table, and again when every
// path is already stored. For comparison it times the same rows inserted through plain Qt SQL
// and straight through the SQLite C API (prepare once, bind, step, one commit), the floors the
// run is measured against. Wall and CPU time are shown; CPU time is steadier on a busy machine.
//
// Usage: updaterun_bench [COUNT] [FOLDER]   (FOLDER: where the databases go; a temp dir by default)
// VORRELIN_BENCH_LOG=1 also prints the run's log lines with their times.
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>

#include "core/datetime.h"
#include "db/runview.h"
#include "db/updaterun.h"
#include "scan/videofacts.h"

using namespace vorrelin;

namespace {

constexpr char kCreateSql[] =
    "CREATE TABLE \"express\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,"
    "\"express_no\" TEXT,\"video_path\" TEXT,\"video_size\" text,\"video_length\" INTEGER,"
    "\"camera\" TEXT,\"file_size\" TEXT,\"category\" INTEGER DEFAULT 0,\"state\" INTEGER "
    "DEFAULT 0,\"memo\" TEXT,\"create_time\" TEXT DEFAULT CURRENT_TIMESTAMP, camera_slot TEXT "
    "DEFAULT 'main', record_group_id TEXT)";
constexpr char kInsertSql[] =
    "INSERT INTO express (express_no, video_path, file_size, video_length, create_time) "
    "VALUES (:eno, :vpath, :fsize, :vlen, :ctime)";

double CpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Wall and CPU time of ABody, in ms.
template <typename F>
void Measure(const char* ALabel, F ABody) {
  QElapsedTimer timer;
  const double cpu = CpuMs();
  timer.start();
  const QString note = ABody();
  const double wall = double(timer.nsecsElapsed()) / 1e6;
  std::printf("%-28s wall %8.1f ms  cpu %8.1f ms  %s\n", ALabel, wall, CpuMs() - cpu,
              qPrintable(note));
}

// Shows nothing but the log lines with their times when VORRELIN_BENCH_LOG is set; keeps the
// last status so the result can be printed.
class TQuietView : public IRunView {
 public:
  QString LastStatus;
  QElapsedTimer Clock;
  bool Verbose = qEnvironmentVariableIsSet("VORRELIN_BENCH_LOG");
  TQuietView() { Clock.start(); }
  void Log(const QString& AText) override {
    if (Verbose)
      std::printf("  %8.1f ms  %s\n", double(Clock.nsecsElapsed()) / 1e6, qPrintable(AText));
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

QString Run(const QVector<TVideoFileInfo>& AFiles, const QString& ADb) {
  TQuietView view;
  UpdateDatabase(view, AFiles, ADb);
  return view.LastStatus;
}

// The same rows through Qt SQL alone (prepared once, bound by index, one commit).
QString QtInserts(const QVector<TVideoFileInfo>& AFiles, const QString& ADb) {
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("qt"));
    db.setDatabaseName(ADb);
    if (!db.open()) return QStringLiteral("cannot open");
    QSqlQuery query(db);
    query.exec(QLatin1String(kCreateSql));
    db.transaction();
    query.prepare(QLatin1String(kInsertSql));
    for (const TVideoFileInfo& file : AFiles) {
      query.bindValue(0, file.ExpressNo);
      query.bindValue(1, file.FullPath);
      query.bindValue(2, FormatFileSize(file.SizeBytes));
      query.bindValue(3, file.DurationSec);
      query.bindValue(4, FormatDateTime(kDbTimePattern, file.CreateTime));
      query.exec();
    }
    db.commit();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("qt"));
  return QStringLiteral("%1 rows, one transaction").arg(AFiles.size());
}

// The same rows through the C API, the texts formatted as the run formats them.
QString RawInserts(const QVector<TVideoFileInfo>& AFiles, const QString& ADb) {
  sqlite3* db = nullptr;
  if (sqlite3_open(ADb.toUtf8().constData(), &db) != SQLITE_OK) return QStringLiteral("cannot open");
  sqlite3_exec(db, kCreateSql, nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, kInsertSql, -1, &stmt, nullptr);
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
  sqlite3_close(db);
  return QStringLiteral("%1 rows, one transaction").arg(AFiles.size());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  SetTimeSeparator(QLatin1Char(':'));
  const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
  QTemporaryDir temp;
  const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
  const QString db = folder + QStringLiteral("/bench.db");
  const QString qtDb = folder + QStringLiteral("/qt.db");
  const QString rawDb = folder + QStringLiteral("/raw.db");
  for (const QString& path : {db, qtDb, rawDb}) QFile::remove(path);
  QFile empty(db);
  if (!empty.open(QIODevice::WriteOnly)) {
    std::fprintf(stderr, "cannot create %s\n", qPrintable(db));
    return 1;
  }
  empty.close();

  const QVector<TVideoFileInfo> files = SyntheticClips(count);
  Measure("update run, empty table", [&] { return Run(files, db); });
  Measure("update run, all stored", [&] { return Run(files, db); });
  Measure("plain Qt SQL inserts", [&] { return QtInserts(files, qtDb); });
  Measure("SQLite C API inserts", [&] { return RawInserts(files, rawDb); });
  return 0;
}
