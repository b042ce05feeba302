// The database backup on real files: names and time stamps, companion copies, the folder rule,
// replacement within one second, whole copies, and the kinds and messages of its errors.
#include <QtTest>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <sys/resource.h>
#include <unistd.h>
#include <csignal>
#include <cstring>

#include "core/clock.h"
#include "core/errors.h"
#include "core/paths.h"
#include "db/backup.h"

using namespace vorrelin;

namespace {

void WriteFile(const QString& APath, const QByteArray& AData) {
  QFile file(APath);
  if (!file.open(QIODevice::WriteOnly) || file.write(AData) != AData.size())
    qFatal("cannot write %s", qPrintable(APath));
}

QByteArray ReadFile(const QString& APath) {
  QFile file(APath);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList FilesIn(const QString& AFolder) {
  return QDir(AFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                 QDir::Name);
}

// Data that differs at every offset, so a shifted or short copy cannot pass for whole.
QByteArray PatternData(qsizetype ASize, quint32 ASeed) {
  QByteArray data(ASize, Qt::Uninitialized);
  quint32 x = ASeed;
  for (qsizetype i = 0; i < ASize; ++i) {
    x = x * 1664525u + 1013904223u;
    data[i] = char(x >> 24);
  }
  return data;
}

QString SystemText(int AError) { return QString::fromLocal8Bit(std::strerror(AError)); }

QString Message(const QString& AText, const QString& APath) {
  return AText + QStringLiteral("\r\n[") + APath + QLatin1Char(']');
}

// Runs the backup and returns the error it threw as "kind|message", or "" when none.
QString BackupError(const QString& ADbPath) {
  try {
    BackupDatabase(ADbPath);
  } catch (const EError& e) {
    return e.Kind() + QLatin1Char('|') + e.Message();
  }
  return QString();
}

const QDateTime kStampTime(QDate(2024, 3, 5), QTime(14, 7, 9));

}  // namespace

class Testbackup : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> FDir;

  QString Path(const QString& AName) const { return FDir->filePath(AName); }
  QString Backup(const QString& AName) const { return FDir->filePath("Backup/" + AName); }

 private Q_SLOTS:
  void init() {
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    SetClockForTesting([] { return kStampTime; });
  }

  void cleanup() {
    SetClockForTesting({});
    FDir.reset();
  }

  void backupName_data() {
    QTest::addColumn<QString>("dbName");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("backupName");
    QTest::newRow("main.db") << "main.db" << kStampTime << "main_20240305_140709.bak";
    QTest::newRow("dots in the name")
        << "archive.2023.db" << kStampTime << "archive.2023_20240305_140709.bak";
    QTest::newRow("no extension") << "store" << kStampTime << "store_20240305_140709.bak";
    QTest::newRow("just after midnight")
        << "main.db" << QDateTime(QDate(2024, 1, 1), QTime(0, 0, 1)) << "main_20240101_000001.bak";
    QTest::newRow("one in the afternoon")
        << "main.db" << QDateTime(QDate(2024, 7, 9), QTime(13, 0, 0)) << "main_20240709_130000.bak";
    QTest::newRow("last second of the year")
        << "main.db" << QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59))
        << "main_20231231_235959.bak";
  }

  // The backup lands in Backup beside the database under the stamped name, and the path
  // returned is that file's, absolute because the database path is.
  void backupName() {
    QFETCH(QString, dbName);
    QFETCH(QDateTime, now);
    QFETCH(QString, backupName);
    SetClockForTesting([now] { return now; });
    WriteFile(Path(dbName), "database");
    QCOMPARE(BackupDatabase(Path(dbName)), Backup(backupName));
    QCOMPARE(FilesIn(Path("Backup")), QStringList({backupName}));
    QCOMPARE(ReadFile(Backup(backupName)), QByteArray("database"));
  }

  void companions_data() {
    QTest::addColumn<bool>("wal");
    QTest::addColumn<bool>("shm");
    QTest::addColumn<QStringList>("written");
    const QString bak = QStringLiteral("main_20240305_140709.bak");
    QTest::newRow("both") << true << true << QStringList({bak, bak + "-shm", bak + "-wal"});
    QTest::newRow("only -wal") << true << false << QStringList({bak, bak + "-wal"});
    QTest::newRow("only -shm") << false << true << QStringList({bak, bak + "-shm"});
    QTest::newRow("none") << false << false << QStringList({bak});
  }

  // The companions present are copied under SQLite's naming; absent ones are no failure.
  void companions() {
    QFETCH(bool, wal);
    QFETCH(bool, shm);
    QFETCH(QStringList, written);
    WriteFile(Path("main.db"), "database");
    if (wal) WriteFile(Path("main.db-wal"), "write-ahead log");
    if (shm) WriteFile(Path("main.db-shm"), "shared memory");
    const QString backup = BackupDatabase(Path("main.db"));
    QCOMPARE(FilesIn(Path("Backup")), written);
    QCOMPARE(ReadFile(backup), QByteArray("database"));
    if (wal) QCOMPARE(ReadFile(backup + "-wal"), QByteArray("write-ahead log"));
    if (shm) QCOMPARE(ReadFile(backup + "-shm"), QByteArray("shared memory"));
  }

  // A database left by a crashed transaction holds uncommitted pages that only its hot journal
  // can undo: the backup must carry the journal so that it opens with the committed rows only.
  void backupOfCrashedTransactionHoldsCommittedRowsOnly() {
    const QString db = Path("main.db");
    {
      QSqlDatabase writer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "writer");
      writer.setDatabaseName(db);
      QVERIFY(writer.open());
      QSqlQuery q(writer);
      QVERIFY(q.exec("PRAGMA journal_mode=DELETE"));
      QVERIFY(q.exec("PRAGMA cache_size=8"));  // spill uncommitted pages into the file
      QVERIFY(q.exec("CREATE TABLE t (v TEXT)"));
      QVERIFY(q.exec("INSERT INTO t VALUES ('committed')"));
      QVERIFY(writer.transaction());
      QVERIFY(q.prepare("INSERT INTO t VALUES (?)"));
      for (int i = 0; i < 3000; ++i) {
        q.bindValue(0, QString(200, QLatin1Char('x')));
        QVERIFY(q.exec());
      }
      QVERIFY(QFile::exists(db + "-journal"));
      // The state a killed writer leaves behind, backed up while the transaction is open.
      const QString backup = BackupDatabase(db);
      QVERIFY(QFile::exists(backup + "-journal"));
      QVERIFY(writer.rollback());
      q.finish();
      writer.close();

      QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "reader");
      reader.setDatabaseName(backup);
      QVERIFY(reader.open());
      QSqlQuery r(reader);
      QVERIFY(r.exec("PRAGMA integrity_check") && r.next());
      QCOMPARE(r.value(0).toString(), QStringLiteral("ok"));
      QVERIFY(r.exec("SELECT COUNT(*) FROM t") && r.next());
      QCOMPARE(r.value(0).toInt(), 1);
      r.finish();
      reader.close();
    }
    QSqlDatabase::removeDatabase("writer");
    QSqlDatabase::removeDatabase("reader");
  }

  // Files larger than one copy buffer arrive whole and byte for byte.
  void largeFilesCopiedWhole() {
    const QByteArray db = PatternData(3 * 1024 * 1024 + 123, 1);
    const QByteArray walData = PatternData(2 * 1024 * 1024 - 7, 2);
    WriteFile(Path("main.db"), db);
    WriteFile(Path("main.db-wal"), walData);
    const QString backup = BackupDatabase(Path("main.db"));
    QVERIFY(ReadFile(backup) == db);
    QVERIFY(ReadFile(backup + "-wal") == walData);
  }

  // An existing Backup folder is used as it is: nothing in it goes.
  void existingBackupFolderKept() {
    QVERIFY(QDir().mkpath(Path("Backup/kept folder")));
    WriteFile(Backup("main_20240101_000000.bak"), "older");
    WriteFile(Path("main.db"), "database");
    BackupDatabase(Path("main.db"));
    QCOMPARE(FilesIn(Path("Backup")),
             QStringList({"kept folder", "main_20240101_000000.bak", "main_20240305_140709.bak"}));
    QCOMPARE(ReadFile(Backup("main_20240101_000000.bak")), QByteArray("older"));
  }

  // Missing folders are created with every missing parent.
  void missingFoldersCreated() {
    WriteFile(Path("main.db"), "database");
    const QString db = Path("a/b/main.db");
    QVERIFY(QDir().mkpath(Path("a/b")));
    QVERIFY(QFile::copy(Path("main.db"), db));
    QCOMPARE(BackupDatabase(db), Path("a/b/Backup/main_20240305_140709.bak"));
  }

  // Two backups within one second share the name: the later replaces the earlier, and an
  // earlier companion copy that the database no longer has does not stay beside it.
  void sameSecondReplaces() {
    WriteFile(Path("main.db"), "first state, longer than the second");
    WriteFile(Path("main.db-wal"), "first log");
    WriteFile(Path("main.db-shm"), "first index");
    const QString first = BackupDatabase(Path("main.db"));
    WriteFile(Path("main.db"), "second state");
    WriteFile(Path("main.db-shm"), "second index");
    QVERIFY(QFile::remove(Path("main.db-wal")));
    QCOMPARE(BackupDatabase(Path("main.db")), first);
    QCOMPARE(FilesIn(Path("Backup")),
             QStringList({"main_20240305_140709.bak", "main_20240305_140709.bak-shm"}));
    QCOMPARE(ReadFile(first), QByteArray("second state"));
    QCOMPARE(ReadFile(first + "-shm"), QByteArray("second index"));
  }

  // The folder rule, shared with the window's open-backup button; checked without writing to /.
  void backupFolderRule_data() {
    QTest::addColumn<QString>("dbPath");
    QTest::addColumn<QString>("folder");
    QTest::newRow("at the root") << "/main.db"
                                 << "/Backup";
    QTest::newRow("absolute") << "/data/main.db"
                              << "/data/Backup";
    QTest::newRow("relative") << "data/main.db"
                              << "data/Backup";
    QTest::newRow("bare name") << "main.db"
                               << "Backup";
    QTest::newRow("backslash is a name character") << "C:\\data\\main.db"
                                                   << "Backup";
  }

  void backupFolderRule() {
    QFETCH(QString, dbPath);
    QFETCH(QString, folder);
    QCOMPARE(BackupFolderOf(dbPath), folder);
  }

  // A bare file name is backed up into Backup under the current folder, created there.
  void bareFileName() {
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(FDir->path()));
    WriteFile("main.db", "database");
    WriteFile("main.db-wal", "log");
    QString backup;
    try {
      backup = BackupDatabase("main.db");
    } catch (...) {
    }
    QDir::setCurrent(previous);
    QCOMPARE(backup, QStringLiteral("Backup/main_20240305_140709.bak"));
    QCOMPARE(ReadFile(Path(backup)), QByteArray("database"));
    QCOMPARE(ReadFile(Path(backup + "-wal")), QByteArray("log"));
  }

  void errors_data() {
    QTest::addColumn<QString>("dbPath");  // below the temp folder
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pathInMessage");  // below the temp folder, or as it stands
    QTest::newRow("database gone")
        << "absent.db" << kEFileNotFound << "The specified file was not found"
        << "absent.db";
    QTest::newRow("database is a folder")
        << "folder.db" << kEInOutError << SystemText(EISDIR) << "folder.db";
    QTest::newRow("Backup is a file") << "in-file-folder/main.db" << kEInOutError
                                      << SystemText(EEXIST) << "in-file-folder/Backup";
    QTest::newRow("a folder above is a file") << "plain-file/sub/main.db" << kEInOutError
                                              << SystemText(ENOTDIR) << "plain-file/sub/Backup";
    QTest::newRow("companion copy refused")
        << "wal-blocked/main.db" << kEInOutError << SystemText(EISDIR) << "wal-blocked/main.db-wal";
    QTest::newRow("NUL in the file name")
        << QStringLiteral("ma%1in.db").arg(QChar(0)) << kEInOutArgument
        << "Invalid characters in path"
        << QStringLiteral("=ma%1in_20240305_140709.bak").arg(QChar(0));
    QTest::newRow("NUL in the folder")
        << QStringLiteral("a%1b/main.db").arg(QChar(0)) << kEInOutArgument
        << "Invalid characters in path" << QStringLiteral("a%1b").arg(QChar(0));
    if (::geteuid() != 0)  // root reads any file
      QTest::newRow("database unreadable")
          << "locked.db" << kEInOutError << SystemText(EACCES) << "locked.db";
  }

  // Each failure leaves with its kind, the system's text (or the fixed text) and the path.
  void errors() {
    QFETCH(QString, dbPath);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, pathInMessage);
    QVERIFY(QDir().mkpath(Path("folder.db")));
    QVERIFY(QDir().mkpath(Path("in-file-folder")));
    WriteFile(Path("in-file-folder/main.db"), "database");
    WriteFile(Path("in-file-folder/Backup"), "a file where the folder should be");
    WriteFile(Path("plain-file"), "a file where a folder should be");
    QVERIFY(QDir().mkpath(Path("wal-blocked/Backup/main_20240305_140709.bak-wal")));
    WriteFile(Path("wal-blocked/main.db"), "database");
    WriteFile(Path("wal-blocked/main.db-wal"), "log");
    WriteFile(Path("locked.db"), "database");
    QFile::setPermissions(Path("locked.db"), QFileDevice::WriteOwner);

    const QString shown =
        pathInMessage.startsWith('=') ? pathInMessage.mid(1) : Path(pathInMessage);
    QCOMPARE(BackupError(Path(dbPath)), kind + '|' + Message(text, shown));
    // Nothing is undone: the database copy made before the failing companion copy stays.
    if (dbPath.startsWith("wal-blocked"))
      QCOMPARE(ReadFile(Path("wal-blocked/Backup/main_20240305_140709.bak")),
               QByteArray("database"));
  }

  // A copy that fails part-way leaves no short backup file: the partial copy is removed.
  void failedCopyLeavesNoPartialFile_data() {
    QTest::addColumn<QString>("dbName");
    QTest::newRow("folder instead of a file") << "folder.db";
    QTest::newRow("database gone") << "absent.db";
  }

  void failedCopyLeavesNoPartialFile() {
    QFETCH(QString, dbName);
    QVERIFY(QDir().mkpath(Path("folder.db")));
    QVERIFY(!BackupError(Path(dbName)).isEmpty());
    QCOMPARE(FilesIn(Path("Backup")), QStringList());
  }

  // Writes cut short by the file size limit (a short write, then EFBIG) are an error, and
  // the partial backup file is removed. Copies made before the failing one stay.
  void shortWriteIsAnError() {
    const QByteArray db = PatternData(3 * 1024 * 1024, 3);
    WriteFile(Path("main.db"), db);
    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    rlimit limited = saved;
    limited.rlim_cur = 1024 * 1024 + 100;  // inside the second buffer
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &limited) == 0);
    const QString error = BackupError(Path("main.db"));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    QCOMPARE(error,
             QString::fromLatin1(kEInOutError) + '|' + Message(SystemText(EFBIG), Path("main.db")));
    QCOMPARE(FilesIn(Path("Backup")), QStringList());
  }
};

QTEST_GUILESS_MAIN(Testbackup)
#include "test_backup.moc"
