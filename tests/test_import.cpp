// vorrelin-import end to end: the real program on a folder of real clips and a real database,
// read back with a connection of the test's own.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <unistd.h>

#include "core/datetime.h"
#include "core/paths.h"
#include "dbtestkit.h"
#include "scan/mediaduration.h"
#include "scan/videofacts.h"

using namespace vorrelin;
using namespace vorrelin::testkit;

namespace {

// Runs the built importer as a child process on copies of the committed clips and a database file
// in a temporary folder, then opens that database with a TTestDb of its own to check what was
// stored. PrepareImporter fixes the child's locale and program. RunImporter waits for the run and
// turns its stdout into lines without time stamps through Unstamped. NewFolder gives each case its
// own caseN folder. initTestCase runs first and skips everything when there are no clips or when
// the importer's --help does not mention --db.
const QString kImporter = QStringLiteral(VORRELIN_BIN_DIR "/cli/vorrelin-import");
const QString kMedia = QStringLiteral(VORRELIN_TEST_DATA "/media");

// ExitCode stays -1 after a timeout or a crash, so a check for 0 or 1 then fails instead of
// passing on an old value.
struct TRunResult {
  int ExitCode = -1;
  QStringList Out;  // stdout lines without their "hh:nn:ss  " stamps
  QString Err;
};

// The importer in the C locale, so that its time separator is ':' on every machine.
void PrepareImporter(QProcess& AProcess) {
  // Starting from the test's own environment keeps every other variable the importer may need;
  // both LC_ALL and LANG are set, so each locale lookup gives C.UTF-8.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
  AProcess.setProcessEnvironment(env);
  AProcess.setProgram(kImporter);
}

QStringList Unstamped(const QByteArray& AOut) {
  // Matches exactly eight characters of hh:nn:ss and then two spaces, which makes ten characters
  // in all.
  static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  "));
  QStringList lines;
  // SkipEmptyParts drops blank lines, including the empty piece after the final newline.
  for (const QString& line : QString::fromUtf8(AOut).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    if (!stamp.match(line).hasMatch()) qWarning("unstamped line: %s", qPrintable(line));
    // A line such as "12:03:45  text" keeps only "text". A line with no stamp is reported with a
    // warning but is still cut by ten characters, so the mismatch shows up in later comparisons.
    lines << line.mid(10);
  }
  return lines;
}

TRunResult RunImporter(const QStringList& AArgs) {
  QProcess process;
  PrepareImporter(process);
  process.setArguments(AArgs);
  process.start();
  TRunResult result;
  // The limit is 240000 ms, which is four minutes. On a timeout the child is killed and reaped so
  // it does not outlive the test, and the default result is returned: exit -1 and no output.
  if (!process.waitForFinished(240000)) {
    process.kill();
    process.waitForFinished();
    return result;
  }
  // A child killed by a signal counts as -1, not as its raw exit code.
  result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.Out = Unstamped(process.readAllStandardOutput());
  result.Err = QString::fromUtf8(process.readAllStandardError());
  return result;
}

// Copies every committed clip into AFolder; returns the copied paths.
QStringList CopyClips(const QString& AFolder) {
  QDir().mkpath(AFolder);
  QStringList paths;
  QDirIterator it(kMedia, QDir::Files);
  while (it.hasNext()) {
    const QString source = it.next();
    const QString target = JoinPath(AFolder, QFileInfo(source).fileName());
    // A failed copy, for example onto a name that already exists, leaves that clip out of the
    // returned list.
    if (QFile::copy(source, target)) paths << target;
  }
  // Sorted so the list can be compared directly with the sorted paths read back from the database.
  paths.sort();
  return paths;
}

// Opening WriteOnly creates the file or truncates it to zero bytes, and the destructor closes it.
bool CreateEmptyFile(const QString& APath) {
  QFile file(APath);
  return file.open(QIODevice::WriteOnly);
}

}  // namespace

class TestImport : public QObject {
  Q_OBJECT

  QTemporaryDir FDir;
  int FCaseNo = 0;

  // Each call gives the next number, case1, case2 and so on, so no two cases share files.
  QString NewFolder() {
    const QString folder = FDir.filePath(QStringLiteral("case%1").arg(++FCaseNo));
    QDir().mkpath(folder);
    return folder;
  }

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(FDir.isValid());
    // Uses the same separator the importer gets in the C locale, so times formatted here match the
    // child's.
    SetTimeSeparator(QLatin1Char(':'));
    QVERIFY2(QFileInfo(kImporter).isExecutable(), qPrintable(kImporter));
    if (QDir(kMedia).entryList(QDir::Files).isEmpty()) QSKIP("no clips under tests/data/media");
    QProcess probe;
    probe.start(kImporter, {QStringLiteral("--help")});
    probe.waitForFinished();
    // The help text is the only way to tell whether this build accepts --db; without it, every
    // case would fail for the same reason.
    if (!probe.readAllStandardOutput().contains("--db"))
      QSKIP("this vorrelin-import does not take --db yet");
  }

  void importsEveryClipThenSkipsThemAll() {
    const QString base = NewFolder();
    const QStringList clips = CopyClips(base + QStringLiteral("/clips"));
    QVERIFY(!clips.isEmpty());
    const QString db = base + QStringLiteral("/data/main.db");
    QVERIFY(QDir().mkpath(base + QStringLiteral("/data")));
    // The empty database makes the backup exactly zero bytes, which is checked below.
    QVERIFY(CreateEmptyFile(db));
    const QString n = QString::number(clips.size());

    const TRunResult first = RunImporter({QStringLiteral("--db"), db, base + QStringLiteral("/clips")});
    QVERIFY2(first.ExitCode == 0, qPrintable(first.Err));
    qsizetype start = -1;
    QString backup;
    // start and backup are out-parameters; start must end up after the scan summary line that is
    // compared next.
    CheckFirstRunLog(first.Out, int(clips.size()), db, start, backup);
    // A failed QVERIFY inside a helper returns only from that helper, so the test has to stop here
    // by itself.
    if (QTest::currentTestFailed()) return;
    QVERIFY(start > 0);
    QCOMPARE(first.Out.at(start - 1), QStringLiteral("扫描完成，共找到 ") + n + QStringLiteral(" 个视频文件。"));

    // The backup of the empty database, under Backup beside it.
    QCOMPARE(QFileInfo(backup).absolutePath(), base + QStringLiteral("/data/Backup"));
    QVERIFY(QRegularExpression(QStringLiteral("^main_\\d{8}_\\d{6}\\.bak$"))
                .match(QFileInfo(backup).fileName())
                .hasMatch());
    QCOMPARE(QFileInfo(backup).size(), 0);

    {
      TTestDb check(db);
      const auto rows = check.Rows(QStringLiteral(
          "SELECT video_path, express_no, file_size, video_length, create_time FROM express"));
      QCOMPARE(rows.size(), clips.size());
      QStringList stored;
      for (const QVariantList& row : rows) {
        const QString path = row.at(0).toString();
        stored << path;
        // Every column is recomputed from the stored path with the same scan and core functions,
        // so any drift in formatting or probing shows up as a mismatch.
        QCOMPARE(row.at(1).toString(), ExtractExpressNo(NameWithoutExt(path)));
        QCOMPARE(row.at(2).toString(), FormatFileSize(QFileInfo(path).size()));
        QCOMPARE(row.at(3).toInt(), GetVideoDuration(path));
        QVERIFY2(row.at(3).toInt() > 0, qPrintable(path));
        QCOMPARE(row.at(4).toString(), FormatDateTime(kDbTimePattern, GetFileCreateTime(path)));
        // Checks the shape of create_time: a four-digit year, and seconds with a three-digit
        // millisecond part.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"))
                    .match(row.at(4).toString())
                    .hasMatch());
      }
      stored.sort();
      QCOMPARE(stored, clips);
    }

    // A second run over the same folder must add nothing and report all n clips as skipped. It
    // still leaves a backup in place.
    const TRunResult second = RunImporter({QStringLiteral("--db"), db, base + QStringLiteral("/clips")});
    QVERIFY2(second.ExitCode == 0, qPrintable(second.Err));
    QVERIFY(second.Out.contains(QStringLiteral("express 表结构检查完成，字段齐全。")));
    QVERIFY(second.Out.contains(QStringLiteral("数据库现有 express 记录：") + n + QStringLiteral(" 条（含不同路径）")));
    QCOMPARE(second.Out.last(),
             QStringLiteral("更新完成：新增 0 条，跳过 ") + n + QStringLiteral(" 条（路径已存在）。"));
    QCOMPARE(TTestDb(db).Value(QStringLiteral("SELECT COUNT(*) FROM express")).toInt(), clips.size());
    QVERIFY(!QDir(base + QStringLiteral("/data/Backup")).entryList(QDir::Files).isEmpty());
  }

  void failingRunExitsWithOne() {
    const QString base = NewFolder();
    CopyClips(base + QStringLiteral("/clips"));
    const QString db = base + QStringLiteral("/main.db");
    {
      TTestDb setup(db);
      // SQLite table names ignore case, so "Express" already occupies the name express and the
      // importer's own table creation fails with "already exists".
      QVERIFY(setup.Exec({"CREATE TABLE \"Express\" (id INTEGER PRIMARY KEY)"}));
    }
    const TRunResult clash = RunImporter({QStringLiteral("--db"), db, base + QStringLiteral("/clips")});
    QCOMPARE(clash.ExitCode, 1);
    // The error box's text: its line break may reach stderr as CR LF or as LF.
    QVERIFY2(clash.Err.contains(QRegularExpression(QStringLiteral("更新失败：\r?\nEDatabaseError：table"))),
             qPrintable(clash.Err));
    QVERIFY2(clash.Err.contains(QStringLiteral("already exists")), qPrintable(clash.Err));
    QVERIFY(clash.Out.last().startsWith(QStringLiteral("更新失败：EDatabaseError：")));

    const QString folderDb = base + QStringLiteral("/folder.db");
    // A directory at the database path; the importer must refuse it as a missing database file.
    QVERIFY(QDir().mkpath(folderDb));
    const TRunResult folder = RunImporter({QStringLiteral("--db"), folderDb, base + QStringLiteral("/clips")});
    QCOMPARE(folder.ExitCode, 1);
    QCOMPARE(folder.Out.last(), QStringLiteral("更新失败：数据库文件不存在（") + folderDb + QStringLiteral("）"));
  }

  // A kill in the middle of the inserts leaves the database as it was; the next run does it all.
  void killedRunLeavesNoRows() {
    const QString base = NewFolder();
    const QString clips = base + QStringLiteral("/clips");
    QVERIFY(QDir().mkpath(clips));
    const QString source = JoinPath(kMedia, QStringLiteral("clip.mp4"));
    if (!QFileInfo::exists(source)) QSKIP("no clip.mp4 under tests/data/media");
    constexpr int kCount = 3000;
    for (int i = 0; i < kCount; ++i) {
      // Names run SF00000 to SF02999, zero-padded to five digits, so each path is distinct.
      const QByteArray target = JoinPath(clips, QStringLiteral("SF%1.mp4").arg(i, 5, 10, QLatin1Char('0'))).toLocal8Bit();
      // Hard links share the clip's data, so 3000 files cost no copying.
      QVERIFY(::link(QFile::encodeName(source).constData(), target.constData()) == 0);
    }
    const QString db = base + QStringLiteral("/main.db");
    {
      TTestDb setup(db);
      // Every insert does a few milliseconds of work, so the batch is still running at the kill.
      QVERIFY(setup.Exec({"CREATE TABLE \"express\" (\"id\" INTEGER NOT NULL PRIMARY KEY "
                          "AUTOINCREMENT,\"express_no\" TEXT,\"video_path\" TEXT,\"video_size\" "
                          "text,\"video_length\" INTEGER,\"camera\" TEXT,\"file_size\" TEXT,"
                          "\"category\" INTEGER DEFAULT 0,\"state\" INTEGER DEFAULT 0,\"memo\" "
                          "TEXT,\"create_time\" TEXT DEFAULT CURRENT_TIMESTAMP, camera_slot TEXT "
                          "DEFAULT 'main', record_group_id TEXT)",
                          "CREATE TRIGGER slow BEFORE INSERT ON express WHEN (WITH RECURSIVE "
                          "c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 20000) "
                          "SELECT COUNT(*) FROM c) < 0 BEGIN SELECT 1; END"}));
    }

    QProcess process;
    PrepareImporter(process);
    process.setArguments({QStringLiteral("--db"), db, clips});
    process.start();
    QVERIFY(process.waitForStarted());
    // This line comes before the inserts begin, so waiting for it times the kill into the insert
    // phase.
    QByteArray out = ReadOutputUntil(process, "数据库现有 express 记录");
    QVERIFY2(out.contains("数据库现有 express 记录"), out.constData());
    QTest::qWait(500);
    out += process.readAllStandardOutput();
    // If the batch had already finished, the kill would prove nothing about a partial write.
    QVERIFY2(!out.contains("更新完成"), "the batch ended before the kill");
    // SIGKILL gives the importer no chance to clean up, which is why the exit status must be
    // CrashExit.
    QCOMPARE(::kill(pid_t(process.processId()), SIGKILL), 0);
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);

    {
      TTestDb check(db);
      QCOMPARE(check.Value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
      // An intact file with zero rows shows that no insert of the killed batch was committed.
      QCOMPARE(check.Value(QStringLiteral("SELECT COUNT(*) FROM express")).toInt(), 0);
      // Dropping the trigger lets the follow-up run finish quickly.
      QVERIFY(check.Exec({"DROP TRIGGER slow"}));
    }
    const TRunResult next = RunImporter({QStringLiteral("--db"), db, clips});
    QVERIFY2(next.ExitCode == 0, qPrintable(next.Err));
    // All 3000 paths are new to the database, so none are skipped.
    QCOMPARE(next.Out.last(), QStringLiteral("更新完成：新增 %1 条，跳过 0 条（路径已存在）。").arg(kCount));
    TTestDb check(db);
    QCOMPARE(check.Value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    QCOMPARE(check.Value(QStringLiteral("SELECT COUNT(*) FROM express")).toInt(), kCount);
  }
};

// The importer runs in the C locale (see PrepareImporter); the expected texts are made in the same
// one, so that the decimal separator of the size texts agrees on every machine.
int main(int argc, char** argv) {
  // Set before QCoreApplication is created, so that Qt's locale for the expected texts is already
  // the C one.
  qputenv("LC_ALL", "C.UTF-8");
  qputenv("LANG", "C.UTF-8");
  QCoreApplication app(argc, argv);
  TestImport test;
  // Records this source's path so test-data lookups resolve relative to it.
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}
#include "test_import.moc"
