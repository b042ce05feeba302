// Faults on real files and real processes: vorrelin-import killed in the middle of its inserts,
// databases that cannot be used, a full disk during the backup, clips that change between the
// walk and their facts, hostile folder trees and hostile file names. Every case checks what the
// user sees (log lines, error text, exit code) and that nothing was lost.
//
// The tests run as root on CI. A permission check that root would pass is made real by starting
// the importer without the permission override (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), and a
// full or read-only disk by a small tmpfs mounted by the test; where the machine allows neither,
// the case is skipped with the reason.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QEventLoop>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/clock.h"
#include "core/datetime.h"
#include "core/paths.h"
#include "db/backup.h"
#include "db/updaterun.h"
#include "dbtestkit.h"
#include "scan/scanthread.h"
#include "scan/videofacts.h"
#include "withoutdacoverride.h"

using namespace vorrelin;
using namespace vorrelin::testkit;

namespace {

const QString kImporter = QStringLiteral(VORRELIN_BIN_DIR "/cli/vorrelin-import");
const QString kClip = QStringLiteral(VORRELIN_TEST_DATA "/media/clip.mp4");
const char kHoldLockArg[] = "--hold-lock";

// A row's creation time text when the scan could not read it.
const QString kNoCreateTime = QStringLiteral("1899-12-30 00:00:00.000");

QByteArray ReadAll(const QString& APath) {
  QFile file(APath);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& APath, const QByteArray& AData) {
  QDir().mkpath(FolderPart(APath));
  QFile file(APath);
  return file.open(QIODevice::WriteOnly) && file.write(AData) == AData.size();
}

qint64 SizeOf(const QString& APath) {
  struct stat st;
  return ::stat(QFile::encodeName(APath).constData(), &st) == 0 ? qint64(st.st_size) : -1;
}

// --- capabilities -------------------------------------------------------------------------

// In a child between fork and exec: the program started next runs without the override. Root
// gets its capabilities back from the bounding set at exec, so they are dropped there too.
void DropDacOverrideInChild() {
  if (::geteuid() != 0) return;
  ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2];
  if (::syscall(SYS_capget, &header, data) != 0) return;
  const quint32 mask = ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  data[0].effective &= mask;
  data[0].permitted &= mask;
  data[0].inheritable &= mask;
  ::syscall(SYS_capset, &header, data);
}

// True when a child started without the override is refused a file of mode 0444.
bool ChildrenHonourFileModes(const QString& AScratch) {
  const QString probe = AScratch + QStringLiteral("/mode-probe");
  if (!WriteAll(probe, "x") || !QFile::setPermissions(probe, QFile::ReadOwner | QFile::ReadOther)) return false;
  QProcess sh;
  sh.setChildProcessModifier(DropDacOverrideInChild);
  sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec 3>>\"$0\""), probe});
  const bool refused = sh.waitForFinished(30000) && sh.exitStatus() == QProcess::NormalExit && sh.exitCode() != 0;
  QFile::setPermissions(probe, QFile::ReadOwner | QFile::WriteOwner);
  QFile::remove(probe);
  return refused;
}

// --- mounts -------------------------------------------------------------------------------

// A tmpfs of a given size mounted on a folder of the test, unmounted when it goes.
class TTmpfs {
 public:
  // Mounts; false with the system's reason in AWhy when the machine does not allow it.
  bool Mount(const QString& AFolder, int ASizeKb, QString& AWhy) {
    FFolder = QFile::encodeName(AFolder);
    FOptions = QByteArrayLiteral("mode=0755,size=") + QByteArray::number(ASizeKb) + 'k';
    QDir().mkpath(AFolder);
    if (::mount("tmpfs", FFolder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, FOptions.constData()) != 0) {
      AWhy = QString::fromLocal8Bit(std::strerror(errno));
      return false;
    }
    FMounted = true;
    return true;
  }
  bool RemountReadOnly() {
    return ::mount(nullptr, FFolder.constData(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                   FOptions.constData()) == 0;
  }
  ~TTmpfs() {
    if (FMounted) ::umount2(FFolder.constData(), MNT_DETACH);
  }

 private:
  QByteArray FFolder;
  QByteArray FOptions;
  bool FMounted = false;
};

// --- the importer -------------------------------------------------------------------------

enum class TPrivilege { Full, WithoutOverride };

struct TImportRun {
  int ExitCode = -1;  // -1 when it did not end normally
  QStringList Out;    // stdout lines without their "hh:nn:ss  " stamps
  QString Err;
};

// A message with a line break (the path of a failed copy) goes on over more lines, unstamped.
QStringList Unstamped(const QByteArray& AOut) {
  static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  "));
  QStringList lines;
  for (const QString& line : QString::fromUtf8(AOut).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    lines << (stamp.match(line).hasMatch() ? line.mid(10) : line);
  return lines;
}

// The first log line that starts with APrefix, or an empty text.
QString LineStartingWith(const QStringList& ALines, const QString& APrefix) {
  for (const QString& line : ALines)
    if (line.startsWith(APrefix)) return line;
  return QString();
}

// The importer in the C locale (time separator ':').
void PrepareImporter(QProcess& AProcess, const QStringList& AArgs, TPrivilege APrivilege) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
  AProcess.setProcessEnvironment(env);
  AProcess.setProgram(kImporter);
  AProcess.setArguments(AArgs);
  if (APrivilege == TPrivilege::WithoutOverride) AProcess.setChildProcessModifier(DropDacOverrideInChild);
}

TImportRun RunImporter(const QString& ADb, const QString& AFolder, TPrivilege APrivilege = TPrivilege::Full) {
  QProcess process;
  PrepareImporter(process, {QStringLiteral("--db"), ADb, QStringLiteral("--"), AFolder}, APrivilege);
  process.start();
  TImportRun run;
  if (!process.waitForFinished(240000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  if (process.exitStatus() == QProcess::NormalExit) run.ExitCode = process.exitCode();
  run.Out = Unstamped(process.readAllStandardOutput());
  run.Err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

QString Shown(const TImportRun& ARun) {
  return QStringLiteral("exit %1\n%2\nstderr: %3").arg(ARun.ExitCode).arg(ARun.Out.join(u'\n'), ARun.Err);
}

QString BackupOf(const QStringList& ALines) {
  return LineStartingWith(ALines, QStringLiteral("已备份到：")).mid(5);
}

// The express table with every column the system uses, and a few rows that must survive.
const QStringList kExpressSchema = {
    "CREATE TABLE express (id INTEGER PRIMARY KEY AUTOINCREMENT, express_no TEXT, video_path TEXT, "
    "video_size TEXT, video_length INTEGER, camera TEXT, file_size TEXT, category INTEGER DEFAULT 0, "
    "state INTEGER DEFAULT 0, memo TEXT, create_time TEXT DEFAULT CURRENT_TIMESTAMP, camera_slot TEXT "
    "DEFAULT 'main', record_group_id TEXT)",
    "INSERT INTO express (express_no, video_path) VALUES ('A1', '/old/a1.mp4'), ('B2', '/old/b2.mp4'), "
    "('C3', '/old/c3.mp4')"};
const QStringList kOldPaths = {QStringLiteral("/old/a1.mp4"), QStringLiteral("/old/b2.mp4"),
                               QStringLiteral("/old/c3.mp4")};

QStringList StoredPaths(const QString& ADb) {
  QStringList paths;
  TTestDb db(ADb);
  for (const QVariantList& row : db.Rows(QStringLiteral("SELECT video_path FROM express ORDER BY id")))
    paths << row.at(0).toString();
  return paths;
}

QString IntegrityOf(const QString& ADb) {
  return TTestDb(ADb).Value(QStringLiteral("PRAGMA integrity_check")).toString();
}

// --- the lock holder (this program started with --hold-lock DB) ---------------------------

// Holds an exclusive lock on ADb until its stdin closes, announcing "locked" on stdout.
int HoldLock(const char* ADb) {
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
  db.setDatabaseName(QString::fromLocal8Bit(ADb));
  if (!db.open()) return 3;
  QSqlQuery query(db);
  if (!query.exec(QStringLiteral("BEGIN EXCLUSIVE"))) return 4;
  std::puts("locked");
  std::fflush(stdout);
  char buffer[64];
  while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  query.exec(QStringLiteral("ROLLBACK"));
  return 0;
}

// --- trees ----------------------------------------------------------------------------------

bool CopyClip(const QString& ATarget) {
  QDir().mkpath(FolderPart(ATarget));
  return QFile::copy(kClip, ATarget);
}

// Creates AName below the folder open as AParentFd by its raw bytes.
bool CreateRawFile(int AParentFd, const QByteArray& AName, const QByteArray& AData) {
  const int fd = ::openat(AParentFd, AName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, AData.constData(), size_t(AData.size())) == AData.size();
  return ::close(fd) == 0 && ok;
}

}  // namespace

class TestFaults : public QObject {
  Q_OBJECT

  QTemporaryDir FDir;
  int FCaseNo = 0;
  QByteArray FClipData;

  QString NewFolder() {
    const QString folder = FDir.filePath(QStringLiteral("case%1").arg(++FCaseNo));
    QDir().mkpath(folder);
    return folder;
  }

  // A database with kExpressSchema at APath.
  static void CreateDb(const QString& APath, const QStringList& AExtra = {}) {
    QDir().mkpath(FolderPart(APath));
    TTestDb db(APath);
    QVERIFY(db.Exec(kExpressSchema + AExtra));
  }

 private Q_SLOTS:
  void initTestCase();
  void killDuringInserts_data();
  void killDuringInserts();
  void killDuringMigration();
  void unusableDatabase_data();
  void unusableDatabase();
  void databaseLockedByAnotherProcess();
  void twoRunsAtOnce();
  void fullDiskDuringBackup_data();
  void fullDiskDuringBackup();
  void fullDiskDuringInserts();
  void killDuringBackup();
  void backupNeverFollowsALinkAtItsName();
  void clipsChangeBetweenWalkAndFacts();
  void unlistableSubfolder();
  void linkLoops();
  void deepTrees_data();
  void deepTrees();
  void hostileNames();
  void namesThatAreNotUtf8();
};

void TestFaults::initTestCase() {
  QVERIFY(FDir.isValid());
  QVERIFY2(QFileInfo(kImporter).isExecutable(), qPrintable(kImporter));
  FClipData = ReadAll(kClip);
  QVERIFY2(!FClipData.isEmpty(), qPrintable(kClip));
  SetTimeSeparator(QLatin1Char(':'));
}

// SIGKILL while the inserts of a large batch are running, after SQLite has already written part
// of the transaction to disk (into the database file with a rollback journal, into the -wal file
// in WAL mode). The database must come back intact with only the rows it had, the backup must be
// the whole database as it was, and the next run must insert the whole batch.
void TestFaults::killDuringInserts_data() {
  QTest::addColumn<QString>("journalMode");
  QTest::addColumn<QString>("spillFile");  // the file that grows once SQLite spills the batch
  QTest::newRow("rollback journal") << QStringLiteral("DELETE") << QString();
  QTest::newRow("write-ahead log") << QStringLiteral("WAL") << QStringLiteral("-wal");
}

void TestFaults::killDuringInserts() {
  QFETCH(QString, journalMode);
  QFETCH(QString, spillFile);
  constexpr int kCount = 20500;
  constexpr qint64 kSpilledBytes = 1 << 20;
  const QString base = NewFolder();
  const QString clips = base + QStringLiteral("/clips");
  QVERIFY(QDir().mkpath(clips));
  // Empty files with a video extension: libavformat gives up on them at once. Long names make the
  // rows big, so that the batch outgrows SQLite's page cache and reaches the disk early.
  const QString padding(160, QLatin1Char('x'));
  {
    const int dirFd = ::open(QFile::encodeName(clips).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(dirFd >= 0);
    for (int i = 0; i < kCount; ++i)
      QVERIFY(CreateRawFile(dirFd, QStringLiteral("(%1)SF%1_%2.mkv").arg(i).arg(padding).toUtf8(), {}));
    ::close(dirFd);
  }
  const QString db = base + QStringLiteral("/data/main.db");
  // A trigger that costs a little per row keeps the batch running for some seconds, so the kill
  // surely lands inside it.
  CreateDb(db, {QStringLiteral("PRAGMA journal_mode=%1").arg(journalMode),
                "CREATE TRIGGER slow BEFORE INSERT ON express WHEN (WITH RECURSIVE c(x) AS (SELECT 1 "
                "UNION ALL SELECT x + 1 FROM c WHERE x < 500) SELECT COUNT(*) FROM c) < 0 BEGIN "
                "SELECT 1; END"});
  const QByteArray original = ReadAll(db);
  QVERIFY(!QFileInfo::exists(db + QStringLiteral("-wal")));

  QProcess process;
  PrepareImporter(process, {QStringLiteral("--db"), db, clips}, TPrivilege::Full);
  process.start();
  QVERIFY(process.waitForStarted());
  QByteArray out = ReadOutputUntil(process, "数据库现有 express 记录");
  QVERIFY2(out.contains("数据库现有 express 记录"), out.constData());
  // Wait until part of the batch is on disk.
  const QString spill = spillFile.isEmpty() ? db : db + spillFile;
  const qint64 spillBase = spillFile.isEmpty() ? original.size() : 0;
  QElapsedTimer waited;
  waited.start();
  while (SizeOf(spill) < spillBase + kSpilledBytes && process.state() == QProcess::Running &&
         waited.elapsed() < 120000)
    QThread::msleep(5);
  QCOMPARE(::kill(pid_t(process.processId()), SIGKILL), 0);
  QVERIFY(process.waitForFinished());
  out += process.readAllStandardOutput();
  QCOMPARE(process.exitStatus(), QProcess::CrashExit);
  QVERIFY2(SizeOf(spill) >= spillBase + kSpilledBytes, "the batch never reached the disk");
  QVERIFY2(!out.contains("更新完成") && !out.contains("发生错误"), out.constData());

  // The backup is the database as it was before the run, whole.
  const QString backup = BackupOf(Unstamped(out));
  QVERIFY2(!backup.isEmpty(), out.constData());
  QCOMPARE(ReadAll(backup), original);
  QCOMPARE(IntegrityOf(backup), QStringLiteral("ok"));
  QCOMPARE(StoredPaths(backup), kOldPaths);

  // SQLite rolls the torn transaction back when the database is next opened.
  QCOMPARE(IntegrityOf(db), QStringLiteral("ok"));
  QCOMPARE(StoredPaths(db), kOldPaths);
  QVERIFY(TTestDb(db).Exec({"DROP TRIGGER slow"}));

  const TImportRun next = RunImporter(db, clips);
  QVERIFY2(next.ExitCode == 0, qPrintable(Shown(next)));
  QCOMPARE(next.Out.last(), QStringLiteral("更新完成：新增 %1 条，跳过 0 条（路径已存在）。").arg(kCount));
  QCOMPARE(IntegrityOf(db), QStringLiteral("ok"));
  TTestDb check(db);
  QCOMPARE(check.Value(QStringLiteral("SELECT COUNT(*) FROM express")).toInt(), kCount + 3);
  QCOMPARE(check.Value(QStringLiteral("SELECT COUNT(DISTINCT video_path) FROM express")).toInt(), kCount + 3);
  QCOMPARE(check.Value(QStringLiteral("SELECT COUNT(*) FROM express WHERE express_no LIKE 'SF%x' AND "
                                      "video_path LIKE '%.mkv' AND file_size = '0 B'"))
               .toInt(),
           kCount);
}

// SIGKILL while the table check completes an old table: the columns it lacks are added and the
// creation time of its rows is filled in. A kill must not leave the columns added but the
// filling undone, which no later run would repeat: afterwards every row has its creation time.
void TestFaults::killDuringMigration() {
  constexpr int kRows = 5000;
  const QString base = NewFolder();
  const QString clips = base + QStringLiteral("/clips");
  QVERIFY(CopyClip(clips + QStringLiteral("/(1)SF1.mp4")));
  const QString db = base + QStringLiteral("/main.db");
  {
    TTestDb setup(db);
    QVERIFY(setup.Exec(
        {"CREATE TABLE express (id INTEGER PRIMARY KEY AUTOINCREMENT, express_no TEXT, video_path TEXT, "
         "video_size TEXT, video_length INTEGER, camera TEXT, file_size TEXT, category INTEGER DEFAULT 0, "
         "state INTEGER DEFAULT 0, memo TEXT)",
         QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                        "INSERT INTO express (express_no, video_path) SELECT 'OLD' || i, '/old/' || i || '.mp4' FROM n")
             .arg(kRows),
         // Filling in the creation times takes some seconds, so the kill lands inside it.
         "CREATE TRIGGER slow BEFORE UPDATE ON express WHEN (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
         "SELECT x + 1 FROM c WHERE x < 3000) SELECT COUNT(*) FROM c) < 0 BEGIN SELECT 1; END"}));
  }

  QProcess process;
  PrepareImporter(process, {QStringLiteral("--db"), db, clips}, TPrivilege::Full);
  process.start();
  QVERIFY(process.waitForStarted());
  QByteArray out = ReadOutputUntil(process, "已补充缺失字段：express.record_group_id");
  QVERIFY2(out.contains("已补充缺失字段：express.record_group_id"), out.constData());
  QThread::msleep(300);
  QCOMPARE(::kill(pid_t(process.processId()), SIGKILL), 0);
  QVERIFY(process.waitForFinished());
  out += process.readAllStandardOutput();
  QVERIFY2(!out.contains("express 表结构检查完成"), "the table check ended before the kill");

  QCOMPARE(IntegrityOf(db), QStringLiteral("ok"));
  QVERIFY(TTestDb(db).Exec({"DROP TRIGGER slow"}));
  const TImportRun next = RunImporter(db, clips);
  QVERIFY2(next.ExitCode == 0, qPrintable(Shown(next)));
  TTestDb check(db);
  QCOMPARE(check.Columns(QStringLiteral("express")).mid(10),
           (QStringList{QStringLiteral("create_time"), QStringLiteral("camera_slot"), QStringLiteral("record_group_id")}));
  QCOMPARE(check.Value(QStringLiteral("SELECT COUNT(*) FROM express")).toInt(), kRows + 1);
  QCOMPARE(check.Value(QStringLiteral("SELECT COUNT(*) FROM express WHERE create_time IS NULL OR create_time = ''")).toInt(), 0);
}

// Databases the run cannot use. The error reaches the log, stderr and the exit code; the rows
// that were there stay, and where the backup could be made it is the database as it was.
enum TUnusable { kNotADatabase, kReadOnlyFile, kReadOnlyFolder, kReadOnlyFolderWritableBackup, kReadOnlyMount };

void TestFaults::unusableDatabase_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<QString>("failure");     // the start of the failure's log line
  QTest::addColumn<QString>("errorText");   // a part of the error on stderr
  QTest::addColumn<bool>("opened");         // the database was opened (after a backup)
  QTest::newRow("not a database") << int(kNotADatabase) << QStringLiteral("更新失败：EDatabaseError：")
                                  << QStringLiteral("file is not a database") << true;
  QTest::newRow("read-only file") << int(kReadOnlyFile) << QStringLiteral("发生错误，已回滚：")
                                  << QStringLiteral("readonly database") << true;
  QTest::newRow("read-only folder") << int(kReadOnlyFolder)
                                    << QStringLiteral("更新失败：EInOutError：Permission denied")
                                    << QStringLiteral("Permission denied") << false;
  QTest::newRow("read-only folder, writable Backup")
      << int(kReadOnlyFolderWritableBackup) << QStringLiteral("发生错误，已回滚：")
      << QStringLiteral("readonly database") << true;
  QTest::newRow("read-only file system") << int(kReadOnlyMount)
                                         << QStringLiteral("更新失败：EInOutError：Read-only file system")
                                         << QStringLiteral("Read-only file system") << false;
}

void TestFaults::unusableDatabase() {
  QFETCH(int, kind);
  QFETCH(QString, failure);
  QFETCH(QString, errorText);
  QFETCH(bool, opened);
  const QString base = NewFolder();
  const QString clips = base + QStringLiteral("/clips");
  QVERIFY(CopyClip(clips + QStringLiteral("/(1)SF1.mp4")));
  QVERIFY(CopyClip(clips + QStringLiteral("/(2)SF2.mp4")));
  const QString folder = base + QStringLiteral("/data");
  const QString db = folder + QStringLiteral("/main.db");
  TPrivilege privilege = TPrivilege::Full;
  TTmpfs mount;

  if (kind == kNotADatabase) {
    QVERIFY(WriteAll(db, QByteArray("This is a text file, not an SQLite database.\n").repeated(100)));
  } else if (kind == kReadOnlyMount) {
    QString why;
    if (!mount.Mount(folder, 1024, why))
      QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here (%1); needs root with CAP_SYS_ADMIN").arg(why)));
    CreateDb(db);
    QVERIFY2(mount.RemountReadOnly(), std::strerror(errno));
  } else {
    CreateDb(db);
    if (!ChildrenHonourFileModes(base))
      QSKIP("cannot start the importer without the permission override, so root would pass every file mode");
    privilege = TPrivilege::WithoutOverride;
    if (kind == kReadOnlyFile) QVERIFY(::chmod(QFile::encodeName(db).constData(), 0444) == 0);
    if (kind == kReadOnlyFolderWritableBackup) QVERIFY(QDir().mkpath(folder + QStringLiteral("/Backup")));
    if (kind != kReadOnlyFile) QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
  }
  const QByteArray original = ReadAll(db);

  const TImportRun run = RunImporter(db, clips, privilege);
  ::chmod(QFile::encodeName(folder).constData(), 0755);
  QVERIFY2(run.ExitCode == 1, qPrintable(Shown(run)));
  QVERIFY2(LineStartingWith(run.Out, failure).contains(errorText), qPrintable(Shown(run)));
  QVERIFY2(run.Err.contains(errorText), qPrintable(Shown(run)));
  QCOMPARE(run.Out.contains(QStringLiteral("数据库已打开：") + db), opened);
  QCOMPARE(ReadAll(db), original);
  const QString backup = BackupOf(run.Out);
  if (opened) QCOMPARE(ReadAll(backup), original);
  QVERIFY(!QFileInfo::exists(db + QStringLiteral("-journal")));
  if (kind != kNotADatabase) QCOMPARE(StoredPaths(db), kOldPaths);
}

// Another process holds the database's write lock for longer than the run's busy time-out: the
// run gives up with SQLite's "database is locked" instead of hanging, inserts nothing, and the
// next run after the lock is gone inserts everything.
void TestFaults::databaseLockedByAnotherProcess() {
  const QString base = NewFolder();
  const QString clips = base + QStringLiteral("/clips");
  QVERIFY(CopyClip(clips + QStringLiteral("/(1)SF1.mp4")));
  const QString db = base + QStringLiteral("/main.db");
  CreateDb(db);

  QProcess holder;
  holder.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kHoldLockArg), db});
  QVERIFY(holder.waitForReadyRead(30000));
  QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));
  const TImportRun locked = RunImporter(db, clips);
  holder.closeWriteChannel();
  QVERIFY(holder.waitForFinished(30000));
  QCOMPARE(holder.exitCode(), 0);

  QVERIFY2(locked.ExitCode == 1, qPrintable(Shown(locked)));
  QVERIFY2(LineStartingWith(locked.Out, QStringLiteral("更新失败：EDatabaseError：")).contains(QStringLiteral("database is locked")),
           qPrintable(Shown(locked)));
  QVERIFY2(locked.Err.contains(QStringLiteral("database is locked")), qPrintable(Shown(locked)));
  QCOMPARE(StoredPaths(db), kOldPaths);

  const TImportRun next = RunImporter(db, clips);
  QVERIFY2(next.ExitCode == 0, qPrintable(Shown(next)));
  QCOMPARE(StoredPaths(db), kOldPaths + QStringList{clips + QStringLiteral("/(1)SF1.mp4")});
}

// Two imports of the same folder at the same time (the window beside a scheduled import): the
// second starts while the first is inserting. Each clip must be stored once. The second run
// either waits for the first and skips every clip, or, when the first holds the database longer
// than the busy time-out, fails with "database is locked" and inserts nothing.
void TestFaults::twoRunsAtOnce() {
  constexpr int kCount = 1500;
  const QString base = NewFolder();
  const QString clips = base + QStringLiteral("/clips");
  QVERIFY(QDir().mkpath(clips));
  {
    const int dirFd = ::open(QFile::encodeName(clips).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(dirFd >= 0);
    for (int i = 0; i < kCount; ++i) QVERIFY(CreateRawFile(dirFd, QStringLiteral("c%1.mkv").arg(i).toUtf8(), {}));
    ::close(dirFd);
  }
  const QString db = base + QStringLiteral("/main.db");
  // The first run's inserts take a few seconds.
  CreateDb(db, {"CREATE TRIGGER slow BEFORE INSERT ON express WHEN (WITH RECURSIVE c(x) AS (SELECT 1 "
                "UNION ALL SELECT x + 1 FROM c WHERE x < 2000) SELECT COUNT(*) FROM c) < 0 BEGIN "
                "SELECT 1; END"});

  QProcess first;
  PrepareImporter(first, {QStringLiteral("--db"), db, clips}, TPrivilege::Full);
  first.start();
  QVERIFY(first.waitForStarted());
  QByteArray out = ReadOutputUntil(first, "数据库现有 express 记录");
  QVERIFY2(out.contains("数据库现有 express 记录"), out.constData());
  const TImportRun second = RunImporter(db, clips);
  QVERIFY(first.waitForFinished(240000));
  out += first.readAllStandardOutput();
  QCOMPARE(first.exitCode(), 0);
  QVERIFY2(out.contains(QStringLiteral("更新完成：新增 %1 条").arg(kCount).toUtf8()), out.constData());
  if (second.ExitCode == 0)
    QCOMPARE(second.Out.last(), QStringLiteral("更新完成：新增 0 条，跳过 %1 条（路径已存在）。").arg(kCount));
  else
    QVERIFY2(second.ExitCode == 1 && second.Err.contains(QStringLiteral("database is locked")),
             qPrintable(Shown(second)));
  TTestDb check(db);
  QCOMPARE(check.Value(QStringLiteral("SELECT COUNT(*) FROM express")).toInt(), kCount + 3);
  QCOMPARE(check.Value(QStringLiteral("SELECT COUNT(DISTINCT video_path) FROM express")).toInt(), kCount + 3);
}

// The disk fills up while the backup copies: the error is reported, no partial copy is left, the
// database is never opened and nothing is inserted.
void TestFaults::fullDiskDuringBackup_data() {
  QTest::addColumn<bool>("bigWal");  // the -wal companion, not the database, overflows the disk
  QTest::newRow("database copy") << false;
  QTest::newRow("write-ahead log copy") << true;
}

void TestFaults::fullDiskDuringBackup() {
  QFETCH(bool, bigWal);
  const QString base = NewFolder();
  const QString clips = base + QStringLiteral("/clips");
  QVERIFY(CopyClip(clips + QStringLiteral("/(1)SF1.mp4")));
  const QString folder = base + QStringLiteral("/disk");
  TTmpfs mount;
  QString why;
  if (!mount.Mount(folder, 1024, why))
    QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here (%1); needs root with CAP_SYS_ADMIN").arg(why)));
  const QString db = folder + QStringLiteral("/main.db");
  // 600 KiB twice does not fit into 1 MiB.
  const QByteArray big(600 * 1024, 'w');
  if (bigWal) {
    CreateDb(db);
    QVERIFY(WriteAll(db + QStringLiteral("-wal"), big));
  } else {
    CreateDb(db, {QStringLiteral("CREATE TABLE filler (data BLOB)"),
                  QStringLiteral("INSERT INTO filler VALUES (zeroblob(600 * 1024))")});
  }
  const QByteArray original = ReadAll(db);

  const TImportRun run = RunImporter(db, clips);
  QVERIFY2(run.ExitCode == 1, qPrintable(Shown(run)));
  QVERIFY2(!LineStartingWith(run.Out, QStringLiteral("更新失败：EInOutError：No space left on device")).isEmpty(),
           qPrintable(Shown(run)));
  QVERIFY2(run.Err.contains(QStringLiteral("No space left on device")), qPrintable(Shown(run)));
  QVERIFY(!run.Out.contains(QStringLiteral("数据库已打开：") + db));
  QCOMPARE(ReadAll(db), original);
  // The copy that failed is gone; a copy made before it stays whole.
  const QDir backups(folder + QStringLiteral("/Backup"));
  for (const QFileInfo& file : backups.entryInfoList(QDir::Files)) {
    QVERIFY2(!bigWal || !file.fileName().endsWith(QLatin1String("-wal")), qPrintable(file.fileName()));
    QVERIFY2(bigWal, qPrintable(file.fileName()));
    QCOMPARE(ReadAll(file.filePath()), original);
  }
  if (bigWal) QVERIFY(QFile::remove(db + QStringLiteral("-wal")));  // not a real log
  QCOMPARE(StoredPaths(db), kOldPaths);
}

// The disk fills up during the inserts (the backup still fits): SQLite's "database or disk is
// full" is reported as a rolled-back run, and the database keeps exactly the rows it had.
void TestFaults::fullDiskDuringInserts() {
  const QString base = NewFolder();
  const QString clips = base + QStringLiteral("/clips");
  QVERIFY(QDir().mkpath(clips));
  const QString padding(200, QLatin1Char('p'));
  {
    const int dirFd = ::open(QFile::encodeName(clips).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(dirFd >= 0);
    for (int i = 0; i < 4000; ++i)
      QVERIFY(CreateRawFile(dirFd, QStringLiteral("SF%1_%2.mkv").arg(i).arg(padding).toUtf8(), {}));
    ::close(dirFd);
  }
  const QString folder = base + QStringLiteral("/disk");
  TTmpfs mount;
  QString why;
  if (!mount.Mount(folder, 512, why))
    QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here (%1); needs root with CAP_SYS_ADMIN").arg(why)));
  const QString db = folder + QStringLiteral("/main.db");
  CreateDb(db);
  const QByteArray original = ReadAll(db);

  const TImportRun run = RunImporter(db, clips);
  QVERIFY2(run.ExitCode == 1, qPrintable(Shown(run)));
  QVERIFY2(LineStartingWith(run.Out, QStringLiteral("发生错误，已回滚：")).contains(QStringLiteral("full")),
           qPrintable(Shown(run)));
  QVERIFY2(run.Err.contains(QStringLiteral("更新失败，事务已回滚：")), qPrintable(Shown(run)));
  QCOMPARE(ReadAll(BackupOf(run.Out)), original);
  QCOMPARE(IntegrityOf(db), QStringLiteral("ok"));
  QCOMPARE(StoredPaths(db), kOldPaths);
}

// The importer dies in the middle of copying the database (the kernel kills it when the copy
// passes the file size limit set for it). No file under a backup's name may then be a cut-off
// copy that looks like a whole backup; the database is untouched and the next run works.
void TestFaults::killDuringBackup() {
  const QString base = NewFolder();
  const QString clips = base + QStringLiteral("/clips");
  QVERIFY(CopyClip(clips + QStringLiteral("/(1)SF1.mp4")));
  const QString db = base + QStringLiteral("/data/main.db");
  CreateDb(db, {QStringLiteral("CREATE TABLE filler (data BLOB)"),
                QStringLiteral("INSERT INTO filler VALUES (zeroblob(2 * 1024 * 1024))")});
  const QByteArray original = ReadAll(db);

  QProcess process;
  PrepareImporter(process, {QStringLiteral("--db"), db, clips}, TPrivilege::Full);
  process.setChildProcessModifier([] {
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const rlimit fileSize{512 * 1024, 512 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &fileSize);
  });
  process.start();
  QVERIFY(process.waitForFinished(120000));
  const QStringList lines = Unstamped(process.readAllStandardOutput());
  QVERIFY2(process.exitStatus() == QProcess::CrashExit, qPrintable(lines.join(u'\n')));
  QVERIFY(lines.contains(QStringLiteral("正在备份数据库...")));
  QVERIFY(!lines.contains(QStringLiteral("数据库已打开：") + db));

  const QDir backups(base + QStringLiteral("/data/Backup"));
  for (const QFileInfo& file : backups.entryInfoList(QDir::Files | QDir::Hidden))
    QVERIFY2(!file.fileName().startsWith(QLatin1String("main_")) || ReadAll(file.filePath()) == original,
             qPrintable(file.fileName() + QStringLiteral(" is a cut-off backup")));
  QCOMPARE(ReadAll(db), original);

  const TImportRun next = RunImporter(db, clips);
  QVERIFY2(next.ExitCode == 0, qPrintable(Shown(next)));
  QCOMPARE(ReadAll(BackupOf(next.Out)), original);
  QCOMPARE(StoredPaths(db), kOldPaths + QStringList{clips + QStringLiteral("/(1)SF1.mp4")});
}

// A link planted in the backup folder under the name the next backup will get must not make the
// backup write through it into another file (the importer often runs as root); the backup
// replaces the link with a file of its own.
void TestFaults::backupNeverFollowsALinkAtItsName() {
  QTemporaryDir tmp;
  const QString db = tmp.filePath(QStringLiteral("main.db"));
  QVERIFY(WriteAll(db, "the database"));
  QVERIFY(WriteAll(db + QStringLiteral("-wal"), "the log"));
  const QString victim = tmp.filePath(QStringLiteral("elsewhere/precious"));
  QVERIFY(WriteAll(victim, "precious"));
  const QDateTime now(QDate(2024, 3, 5), QTime(14, 7, 9));
  SetClockForTesting([now] { return now; });
  const auto restoreClock = qScopeGuard([] { SetClockForTesting({}); });
  const QString backup = tmp.filePath(QStringLiteral("Backup/main_20240305_140709.bak"));
  QVERIFY(QDir().mkpath(FolderPart(backup)));
  for (const QString& name : {backup, backup + QStringLiteral("-wal")})
    QVERIFY(QFile::link(victim, name));

  QCOMPARE(BackupDatabase(db), backup);
  QCOMPARE(ReadAll(victim), QByteArray("precious"));
  QVERIFY(!QFileInfo(backup).isSymLink());
  QCOMPARE(ReadAll(backup), QByteArray("the database"));
  QCOMPARE(ReadAll(backup + QStringLiteral("-wal")), QByteArray("the log"));
}

// Clips that change after the walk listed them and before their facts are gathered. The worker
// waits in the hand-over of its first record while the test changes the others; then the update
// run stores what the scan delivered. Every clip gets exactly one row, none is lost, and a clip
// whose facts fail is stored with its name and path only.
void TestFaults::clipsChangeBetweenWalkAndFacts() {
  QTemporaryDir tmp;
  const QString root = tmp.path();
  // Two clips of each kind, so whichever the file system lists first, its twin is changed.
  const QStringList kinds = {QStringLiteral("vanishes"), QStringLiteral("emptied"), QStringLiteral("cut"),
                             QStringLiteral("movieCut"), QStringLiteral("unreadable"),
                             QStringLiteral("unreadableMkv"), QStringLiteral("becomesFolder"),
                             QStringLiteral("becomesPipe")};
  QStringList paths;
  for (const QString& kind : kinds) {
    for (const QString& twin : {QStringLiteral("a"), QStringLiteral("b")}) {
      const QString ext = kind.endsWith(QLatin1String("Mkv")) ? QStringLiteral(".mkv") : QStringLiteral(".mp4");
      paths << root + QLatin1Char('/') + kind + QLatin1Char('_') + twin + ext;
      QVERIFY(CopyClip(paths.last()));
    }
  }
  const auto kindOf = [](const QString& APath) { return FileNamePart(APath).section(QLatin1Char('_'), 0, 0); };

  QString first;
  QVector<TVideoFileInfo> records;
  QList<qint32> totals;
  bool changedAll = true;
  const auto change = [&](const QString& APath) {
    const QString kind = kindOf(APath);
    const QByteArray raw = QFile::encodeName(APath);
    if (kind == QLatin1String("vanishes")) return QFile::remove(APath);
    if (kind == QLatin1String("emptied")) return ::truncate(raw.constData(), 0) == 0;
    if (kind == QLatin1String("cut")) return ::truncate(raw.constData(), 100) == 0;
    // The movie box starts at 1656 and its header box at 1664: 1680 cuts the header's fields.
    if (kind == QLatin1String("movieCut")) return ::truncate(raw.constData(), 1680) == 0;
    if (kind.startsWith(QLatin1String("unreadable"))) return ::chmod(raw.constData(), 0) == 0;
    if (kind == QLatin1String("becomesFolder")) return QFile::remove(APath) && QDir().mkpath(APath);
    // Reading a named pipe would wait for a writer: the scan must not.
    if (kind == QLatin1String("becomesPipe")) return QFile::remove(APath) && ::mkfifo(raw.constData(), 0600) == 0;
    return false;
  };
  TScanThread worker(
      root,
      [&](const TVideoFileInfo& AInfo) {
        records << AInfo;
        if (records.size() != 1) return;
        first = AInfo.FullPath;
        for (const QString& path : paths)
          if (path != first) changedAll = change(path) && changedAll;
      },
      [&](qint32 ATotal) { totals << ATotal; });
  QEventLoop loop;
  worker.SetOnTerminate([&] { loop.quit(); });
  {
    // The worker inherits this thread's capabilities: without the override, mode 000 refuses
    // the read to root as well.
    TWithoutDacOverride withoutOverride;
    worker.start();
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    QVERIFY(worker.wait(QDeadlineTimer(60000)));
  }
  QVERIFY(changedAll);
  QCOMPARE(totals, QList<qint32>{qint32(paths.size())});
  QCOMPARE(records.size(), paths.size());

  const QString db = root + QStringLiteral("/data/main.db");
  CreateDb(db);
  TRecordingView view;
  UpdateDatabase(view, records, db);
  QCOMPARE(view.Statuses.last(), QStringLiteral("更新完成：新增 %1 / 跳过 0").arg(paths.size()));
  for (const QString& path : paths) QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

  TTestDb check(db);
  const auto rows = check.Rows(QStringLiteral(
      "SELECT video_path, express_no, file_size, video_length, create_time FROM express WHERE id > 3"));
  QCOMPARE(rows.size(), paths.size());
  QStringList stored;
  const QString clipSize = FormatFileSize(FClipData.size());
  for (const QVariantList& row : rows) {
    const QString path = row.at(0).toString();
    stored << path;
    const QString kind = kindOf(path);
    const QString fileSize = row.at(2).toString();
    const int seconds = row.at(3).toInt();
    const bool reduced = row.at(4).toString() == kNoCreateTime;
    const QString what = path + QStringLiteral(": ") + fileSize + QStringLiteral(", ") +
                         QString::number(seconds) + QStringLiteral(" s, ") + row.at(4).toString();
    QCOMPARE(row.at(1).toString(), reduced ? QString() : NameWithoutExt(path));
    if (path == first) {
      QVERIFY2(!reduced && fileSize == clipSize && seconds > 0, qPrintable(what));
    } else if (kind == QLatin1String("emptied") || kind == QLatin1String("cut") ||
               kind == QLatin1String("becomesPipe")) {
      // Still there: size and time read, no playing time in what is left.
      QVERIFY2(!reduced && fileSize == FormatFileSize(SizeOf(path)) && seconds == 0, qPrintable(what));
    } else if (kind == QLatin1String("unreadableMkv")) {
      // Size and time come from the folder entry; libavformat cannot read it and gives 0.
      QVERIFY2(!reduced && fileSize == clipSize && seconds == 0, qPrintable(what));
    } else {
      // Gone, a folder now, a movie header cut off, or the box reader refused the open: the facts
      // failed as a whole, so only the name and the path are stored.
      QVERIFY2(reduced && fileSize == QStringLiteral("0 B") && seconds == 0, qPrintable(what));
    }
  }
  stored.sort();
  paths.sort();
  QCOMPARE(stored, paths);
}

// A subfolder the importer may not list is skipped; the rest of the tree is imported.
void TestFaults::unlistableSubfolder() {
  const QString base = NewFolder();
  const QString clips = base + QStringLiteral("/clips");
  QVERIFY(CopyClip(clips + QStringLiteral("/a.mp4")));
  QVERIFY(CopyClip(clips + QStringLiteral("/locked/hidden.mp4")));
  QVERIFY(CopyClip(clips + QStringLiteral("/open/b.mp4")));
  const QString db = base + QStringLiteral("/main.db");
  CreateDb(db);
  if (!ChildrenHonourFileModes(base))
    QSKIP("cannot start the importer without the permission override, so root lists every folder");
  const QByteArray locked = QFile::encodeName(clips + QStringLiteral("/locked"));
  QVERIFY(::chmod(locked.constData(), 0) == 0);
  const TImportRun run = RunImporter(db, clips, TPrivilege::WithoutOverride);
  ::chmod(locked.constData(), 0755);
  QVERIFY2(run.ExitCode == 0, qPrintable(Shown(run)));
  QVERIFY2(run.Out.contains(QStringLiteral("扫描完成，共找到 2 个视频文件。")), qPrintable(Shown(run)));
  QStringList stored = StoredPaths(db).mid(3);
  stored.sort();
  QCOMPARE(stored, (QStringList{clips + QStringLiteral("/a.mp4"), clips + QStringLiteral("/open/b.mp4")}));
}

// Links that lead back into the tree or in a circle: the walk ends, each real folder is walked
// once on each descent path, and a file link that loops is stored with its name and path only.
void TestFaults::linkLoops() {
  const QString base = NewFolder();
  const QString clips = base + QStringLiteral("/clips");
  QVERIFY(CopyClip(clips + QStringLiteral("/real/clip.mp4")));
  const auto link = [](const QString& ATarget, const QString& ALink) {
    return ::symlink(QFile::encodeName(ATarget).constData(), QFile::encodeName(ALink).constData()) == 0;
  };
  QVERIFY(link(QStringLiteral(".."), clips + QStringLiteral("/real/up")));
  QVERIFY(link(QStringLiteral("."), clips + QStringLiteral("/self")));
  QVERIFY(link(clips, clips + QStringLiteral("/real/start")));
  QVERIFY(link(QStringLiteral("loop2"), clips + QStringLiteral("/loop1")));
  QVERIFY(link(QStringLiteral("loop1"), clips + QStringLiteral("/loop2")));
  QVERIFY(link(QStringLiteral("y.mp4"), clips + QStringLiteral("/x.mp4")));
  QVERIFY(link(QStringLiteral("x.mp4"), clips + QStringLiteral("/y.mp4")));
  const QString db = base + QStringLiteral("/main.db");
  CreateDb(db);

  const TImportRun run = RunImporter(db, clips);
  QVERIFY2(run.ExitCode == 0, qPrintable(Shown(run)));
  QVERIFY2(run.Out.contains(QStringLiteral("扫描完成，共找到 3 个视频文件。")), qPrintable(Shown(run)));
  TTestDb check(db);
  const auto rows = check.Rows(QStringLiteral(
      "SELECT video_path, video_length, create_time FROM express WHERE id > 3 ORDER BY video_path"));
  QCOMPARE(rows.size(), 3);
  QCOMPARE(rows.at(0).at(0).toString(), clips + QStringLiteral("/real/clip.mp4"));
  QVERIFY(rows.at(0).at(1).toInt() > 0);
  for (int i : {1, 2}) QCOMPARE(rows.at(i).at(2).toString(), kNoCreateTime);
  QCOMPARE(rows.at(1).at(0).toString(), clips + QStringLiteral("/x.mp4"));
  QCOMPARE(rows.at(2).at(0).toString(), clips + QStringLiteral("/y.mp4"));
}

// 50 nested folder levels, once with short names and once with a path longer than the system's
// path limit (4096 bytes). The clip at the bottom of the first tree is stored under its exact
// path with its facts. In the second, the folder whose path passes the limit counts as one that
// cannot be listed: no program could open a clip by such a path, so nothing is stored for it.
void TestFaults::deepTrees_data() {
  QTest::addColumn<int>("nameLength");
  QTest::newRow("short names") << 8;
  QTest::newRow("path beyond PATH_MAX") << 100;
}

void TestFaults::deepTrees() {
  QFETCH(int, nameLength);
  constexpr int kLevels = 50;
  const QString base = NewFolder();
  const QString clips = base + QStringLiteral("/clips");
  QVERIFY(QDir().mkpath(clips));
  // rm removes a tree beyond PATH_MAX, which QDir cannot.
  const auto cleanup = qScopeGuard([&] { QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), clips}); });
  // Built by relative steps: a path beyond PATH_MAX cannot be created in one call.
  int fd = ::open(QFile::encodeName(clips).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  QVERIFY(fd >= 0);
  QString deep = clips;
  for (int level = 1; level <= kLevels; ++level) {
    const QString name = QStringLiteral("L%1_").arg(level, 2, 10, QLatin1Char('0')).leftJustified(nameLength, QLatin1Char('d'));
    const QByteArray raw = QFile::encodeName(name);
    QVERIFY(::mkdirat(fd, raw.constData(), 0755) == 0);
    const int next = ::openat(fd, raw.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    QVERIFY(next >= 0);
    fd = next;
    deep += QLatin1Char('/') + name;
  }
  const bool created = CreateRawFile(fd, "(50)DEEP.mp4", FClipData);
  ::close(fd);
  QVERIFY(created);
  const QString clip = deep + QStringLiteral("/(50)DEEP.mp4");
  const bool beyondLimit = QFile::encodeName(clip).size() >= PATH_MAX;
  QCOMPARE(beyondLimit, nameLength > 80);
  const QString db = base + QStringLiteral("/main.db");
  CreateDb(db);

  const TImportRun run = RunImporter(db, clips);
  QVERIFY2(run.ExitCode == 0, qPrintable(Shown(run).left(3000)));
  if (beyondLimit) {
    QVERIFY2(run.Out.contains(QStringLiteral("扫描完成，共找到 0 个视频文件。")), qPrintable(Shown(run).left(3000)));
    QCOMPARE(StoredPaths(db), kOldPaths);
    return;
  }
  QVERIFY2(run.Out.contains(QStringLiteral("扫描完成，共找到 1 个视频文件。")), qPrintable(Shown(run).left(3000)));
  TTestDb check(db);
  const auto rows = check.Rows(QStringLiteral(
      "SELECT video_path, express_no, file_size, video_length FROM express WHERE id > 3"));
  QCOMPARE(rows.size(), 1);
  QCOMPARE(rows.at(0).at(0).toString(), clip);
  QCOMPARE(rows.at(0).at(1).toString(), QStringLiteral("DEEP"));
  QCOMPARE(rows.at(0).at(2).toString(), FormatFileSize(FClipData.size()));
  QVERIFY(rows.at(0).at(3).toInt() > 0);
}

// Names that a careless program would break on: blanks at both ends, line breaks, quotes and
// SQL, emoji, Chinese, a backslash and a colon; and a database path full of URI characters. Each
// clip is stored exactly once under its exact path, with its facts, and the table survives.
void TestFaults::hostileNames() {
  const QString base = NewFolder();
  const QString clips = base + QStringLiteral("/clips");
  const QStringList names = {
      QStringLiteral("  blanks both ends  .mp4"),
      QStringLiteral(" (7) SF7 .mp4"),
      QStringLiteral("line\nbreak.mp4"),
      QStringLiteral("tab\tand\rreturn.mp4"),
      QStringLiteral("quote\"d.mp4"),
      QStringLiteral("it's; DROP TABLE express;--.mp4"),
      QStringLiteral("x'); DELETE FROM express; --.mp4"),
      QStringLiteral("😀 emoji 🎬.mp4"),
      QStringLiteral("(12)顺丰快递单号.mp4"),
      QStringLiteral("back\\slash:colon.mp4"),
      QStringLiteral("percent %41 and ?query#hash.mp4"),
      QStringLiteral("\u00A0nbsp\u3000ideographic space\u00A0.mp4"),
      QStringLiteral("-starts-with-dash.mp4"),
  };
  for (const QString& name : names) QVERIFY2(CopyClip(clips + QLatin1Char('/') + name), qPrintable(name));
  const QString dbFolder = base + QStringLiteral("/db ' \" ; #?%20&=[] 数据 😀");
  const QString db = dbFolder + QStringLiteral("/main 'x'.db");
  CreateDb(db);

  const TImportRun run = RunImporter(db, clips);
  QVERIFY2(run.ExitCode == 0, qPrintable(Shown(run)));
  QVERIFY2(run.Out.contains(QStringLiteral("数据库已打开：") + db), qPrintable(Shown(run)));
  // The open named this file and created no other.
  QCOMPARE(QDir(dbFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
           (QStringList{QStringLiteral("Backup"), QStringLiteral("main 'x'.db")}));
  TTestDb check(db);
  const auto rows = check.Rows(QStringLiteral(
      "SELECT video_path, express_no, file_size, video_length FROM express WHERE id > 3 ORDER BY id"));
  QCOMPARE(rows.size(), names.size());
  QStringList stored;
  for (const QVariantList& row : rows) {
    const QString path = row.at(0).toString();
    stored << path;
    QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
    QCOMPARE(row.at(1).toString(), ExtractExpressNo(NameWithoutExt(path)));
    QCOMPARE(row.at(2).toString(), FormatFileSize(FClipData.size()));
    QVERIFY2(row.at(3).toInt() > 0, qPrintable(path));
  }
  QStringList expected;
  for (const QString& name : names) expected << clips + QLatin1Char('/') + name;
  stored.sort();
  expected.sort();
  QCOMPARE(stored, expected);
  QCOMPARE(StoredPaths(db).mid(0, 3), kOldPaths);
  QCOMPARE(check.Value(QStringLiteral("SELECT express_no FROM express WHERE video_path LIKE '%(7) SF7 .mp4'")).toString(),
           QStringLiteral("SF7"));
}

// Names whose bytes are not UTF-8 cannot be held faithfully in the program's text: decoding
// turns each bad byte into U+FFFD, so the path would name no file, or a different one, and two
// such files could collide. They are left out of the scan; nothing is stored for them and every
// stored path names the file it came from.
void TestFaults::namesThatAreNotUtf8() {
  const QString base = NewFolder();
  const QString clips = base + QStringLiteral("/clips");
  QVERIFY(CopyClip(clips + QStringLiteral("/good.mp4")));
  // rm removes names that are not UTF-8, which QDir cannot (it decodes them).
  const auto cleanup = qScopeGuard([&] { QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), clips}); });
  const QByteArray root = QFile::encodeName(clips);
  // "bad\xff" and "bad\xfe" decode to the same text; a file really named with U+FFFD is valid.
  QVERIFY(WriteAll(clips + QStringLiteral("/bad\uFFFD.mp4"), FClipData));
  const int dirFd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  QVERIFY(dirFd >= 0);
  QVERIFY(CreateRawFile(dirFd, "bad\xff.mp4", FClipData));
  QVERIFY(CreateRawFile(dirFd, "bad\xfe.mp4", FClipData));
  QVERIFY(CreateRawFile(dirFd, "\xc3\x28latin1-\xe9.mkv", FClipData));
  QVERIFY(::mkdirat(dirFd, "folder\xff", 0755) == 0);
  const int subFd = ::openat(dirFd, "folder\xff", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  QVERIFY(subFd >= 0);
  QVERIFY(CreateRawFile(subFd, "inside.mp4", FClipData));
  ::close(subFd);
  ::close(dirFd);
  const QString db = base + QStringLiteral("/main.db");
  CreateDb(db);

  const TImportRun run = RunImporter(db, clips);
  QVERIFY2(run.ExitCode == 0, qPrintable(Shown(run)));
  QStringList stored = StoredPaths(db).mid(3);
  // Every stored path names an existing file by its exact bytes.
  for (const QString& path : stored) QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
  stored.sort();
  QCOMPARE(stored, (QStringList{clips + QStringLiteral("/bad\uFFFD.mp4"), clips + QStringLiteral("/good.mp4")}));
  QVERIFY2(run.Out.contains(QStringLiteral("扫描完成，共找到 2 个视频文件。")), qPrintable(Shown(run)));
}

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], kHoldLockArg) == 0) {
    QCoreApplication app(argc, argv);
    return HoldLock(argv[2]);
  }
  QCoreApplication app(argc, argv);
  TestFaults test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "test_faults.moc"
