// The update run on real SQLite files: the order of what it shows, the rows it writes, the path
// keys, the one transaction, and every failure with its texts.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "core/datetime.h"
#include "core/errors.h"
#include "db/expresstable.h"
#include "db/updaterun.h"
#include "dbtestkit.h"
#include "scan/videofacts.h"

using namespace vorrelin;
using namespace vorrelin::testkit;

namespace {

// Builds one scan record from fixed values rather than from the path: FileNameNoExt simply repeats
// the express number, and the defaults give a 1536-byte, 12-second clip with one fixed create
// time.
TVideoFileInfo Clip(const QString& APath, const QString& AExpressNo = QStringLiteral("SF100"),
                    qint64 ASize = 1536, qint32 ADuration = 12, TDateTime ACreate = 45356.25) {
  TVideoFileInfo info;
  info.FileNameNoExt = AExpressNo;
  info.ExpressNo = AExpressNo;
  info.FullPath = APath;
  info.SizeBytes = ASize;
  info.DurationSec = ADuration;
  info.CreateTime = ACreate;
  return info;
}

// Makes ACount records with distinct paths and express numbers. For example, Clips(3) gives
// /v/clip0.mp4, /v/clip1.mp4 and /v/clip2.mp4 with E0, E1 and E2, so a first run inserts all of
// them.
QVector<TVideoFileInfo> Clips(int ACount, const QString& APrefix = QStringLiteral("/v/clip")) {
  QVector<TVideoFileInfo> files;
  for (int i = 0; i < ACount; ++i)
    files << Clip(APrefix + QString::number(i) + QStringLiteral(".mp4"),
                  QStringLiteral("E%1").arg(i));
  return files;
}

// A file that cannot be opened reads as an empty array instead of failing the test here.
QByteArray ReadAll(const QString& APath) {
  QFile file(APath);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Adds nothing to TRecordingView. NewDb passes it to EnsureExpressTable, and what that call shows
// is dropped along with it.
class TNullView : public TRecordingView {};

}  // namespace

// Each test builds its own databases below FDir, which lives as long as the test object does.
class TestUpdateRun : public QObject {
  Q_OBJECT

  QTemporaryDir FDir;
  // Counts the databases made so far, so their folders d1, d2, ... never clash within one run.
  int FDbNo = 0;

  // A new database file in a folder of its own, so that each has its own Backup folder.
  QString NewDb(const QStringList& ASetup = {}, bool AWithTable = true) {
    // The counter is raised before it is used, so the first database lies in d1.
    const QString folder = FDir.filePath(QStringLiteral("d%1").arg(++FDbNo));
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/main.db");
    TTestDb db(path);
    // With AWithTable false the file holds only what ASetup creates, so either the run itself must
    // create the express table or the test brings its own.
    if (AWithTable) {
      TNullView quiet;
      QSqlDatabase connection = db.Connection();
      EnsureExpressTable(connection, quiet);
    }
    // qFatal stands in for QVERIFY because QVERIFY returns without a value, which cannot compile
    // in a function that returns a QString. A failed setup ends the whole test process.
    if (!db.Exec(ASetup)) qFatal("setup failed");
    return path;
  }

  // ATable lets a test count a table stored under another name, such as "Express".
  static qint64 RowCount(const QString& ADb, const QString& ATable = QStringLiteral("express")) {
    return TTestDb(ADb).Value(QStringLiteral("SELECT COUNT(*) FROM ") + ATable).toLongLong();
  }

  // The texts of a failure before the transaction, in their order, closing the run.
  static void CheckFailureBeforeTransaction(const TRecordingView& AView, const QString& AKind,
                                            const QString& AMessagePart) {
    // Progress calls are filtered out, so the last four calls are log, box, status and buttons.
    // The message is cut from the log after "kind：" and must appear again unchanged in the box
    // after "\r\n". For example, kind K and message M give "log 更新失败：K：M" and "box 更新失败：\r\nK：M".
    const QStringList calls = AView.CallsWithoutProgress();
    // At least four calls are needed before calls.at(size - 4) can be read.
    QVERIFY(calls.size() >= 4);
    const QString log = calls.at(calls.size() - 4);
    const QString prefix = QStringLiteral("log 更新失败：") + AKind + QStringLiteral("：");
    QVERIFY2(log.startsWith(prefix), qPrintable(log));
    const QString message = log.mid(prefix.size());
    QVERIFY2(message.contains(AMessagePart), qPrintable(message));
    QCOMPARE(calls.mid(calls.size() - 3),
             QStringList({QStringLiteral("box 更新失败：\r\n") + AKind + QStringLiteral("：") + message,
                          QStringLiteral("status 更新失败"), QStringLiteral("buttons 1")}));
  }

  // The rollback texts carry the message without a kind, and the last four calls must match
  // exactly.
  static void CheckRolledBack(const TRecordingView& AView, const QString& AMessage) {
    const QStringList calls = AView.CallsWithoutProgress();
    QVERIFY(calls.size() >= 4);
    QCOMPARE(calls.mid(calls.size() - 4),
             QStringList({QStringLiteral("log 发生错误，已回滚：") + AMessage,
                          QStringLiteral("box 更新失败，事务已回滚：\r\n") + AMessage,
                          QStringLiteral("status 更新失败（已回滚）"), QStringLiteral("buttons 1")}));
  }

 private Q_SLOTS:
  // The time separator is set once for every test, because the expected create_time texts use ':'.
  void initTestCase() {
    QVERIFY(FDir.isValid());
    SetTimeSeparator(QLatin1Char(':'));
  }
  // Catches among others Qt's "connection ... is still in use" from a careless release.
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

  void normalRunShowsEveryStepInOrderAndWritesTheRows() {
    const QString db = NewDb({}, false);
    // The create time carries 123 milliseconds, and they must reach the stored text "2024-03-05
    // 07:08:09.123".
    const TDateTime created =
        ToDateTime(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 123), Qt::LocalTime));
    // The three records are a path with a blank in it, a zero-size clip of zero length, and a
    // non-ASCII path of 5 << 20 = 5242880 bytes. Each size is checked through FormatFileSize.
    QVector<TVideoFileInfo> files = {Clip(QStringLiteral("/v/a b/SF1.mp4"), "SF1", 1536, 12, created),
                                     Clip(QStringLiteral("/v/x.mkv"), "X", 0, 0, created),
                                     Clip(QStringLiteral("/v/中文.mov"), "中文", 5 << 20, 61, created)};
    TRecordingView view;
    // The path arrives wrapped in two spaces and a tab, yet the run still opens the file. It must
    // therefore trim the field before using it.
    UpdateDatabase(view, files, QStringLiteral("  ") + db + QStringLiteral("\t"));

    qsizetype start = -1;
    QString backup;
    // A failed check inside a helper does not return from this function, so the test stops here by
    // hand.
    CheckFirstRunLog(view.Lines, 3, db, start, backup);
    if (QTest::currentTestFailed()) return;

    const QStringList calls = view.CallsWithoutProgress();
    // The run starts with "buttons 0", the status text and the range, and ends with the range set
    // again, the summary log, the status and "buttons 1".
    QCOMPARE(calls.mid(0, 3), QStringList({"buttons 0", "status 正在更新数据库...", "range 0 3"}));
    QCOMPARE(calls.mid(calls.size() - 4),
             QStringList({"range 0 3", QStringLiteral("log 更新完成：新增 3 条，跳过 0 条（路径已存在）。"),
                          QStringLiteral("status 更新完成：新增 3 / 跳过 0"), "buttons 1"}));
    QVERIFY(view.Boxes.isEmpty());
    // Two zero positions come first, then one step per record, ending at the record count of 3.
    QCOMPARE(view.Positions, QList<int>({0, 0, 1, 2, 3}));

    TTestDb check(db);
    // Columns 8 to 11 are IS NULL tests, so every one of them must read 1: the run leaves
    // video_size, camera, memo and record_group_id unset.
    const auto rows = check.Rows(QStringLiteral(
        "SELECT express_no, video_path, file_size, video_length, create_time, category, state, "
        "camera_slot, video_size IS NULL, camera IS NULL, memo IS NULL, "
        "record_group_id IS NULL FROM express ORDER BY id"));
    QCOMPARE(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
      const QVariantList& row = rows.at(i);
      QCOMPARE(row.at(0).toString(), files.at(i).ExpressNo);
      QCOMPARE(row.at(1).toString(), files.at(i).FullPath);
      QCOMPARE(row.at(2).toString(), FormatFileSize(files.at(i).SizeBytes));
      QCOMPARE(row.at(3).toInt(), files.at(i).DurationSec);
      QCOMPARE(row.at(4).toString(), QStringLiteral("2024-03-05 07:08:09.123"));
      QCOMPARE(row.at(5).toInt(), 0);
      QCOMPARE(row.at(6).toInt(), 0);
      QCOMPARE(row.at(7).toString(), QStringLiteral("main"));
      for (int c = 8; c < 12; ++c) QCOMPARE(row.at(c).toInt(), 1);
    }
  }

  // Both runs hand over the same 45 paths, so the second run inserts nothing yet still finishes
  // with the completed texts.
  void secondRunSkipsEveryStoredPathAndStillCommits() {
    const QString db = NewDb();
    const QVector<TVideoFileInfo> files = Clips(45);
    TRecordingView first;
    UpdateDatabase(first, files, db);
    QCOMPARE(first.Statuses.last(), QStringLiteral("更新完成：新增 45 / 跳过 0"));

    TRecordingView second;
    UpdateDatabase(second, files, db);
    // The stored count reports the 45 rows that the first run wrote.
    QVERIFY(second.Lines.contains(QStringLiteral("数据库现有 express 记录：45 条（含不同路径）")));
    QCOMPARE(second.Lines.last(), QStringLiteral("更新完成：新增 0 条，跳过 45 条（路径已存在）。"));
    QCOMPARE(second.Statuses.last(), QStringLiteral("更新完成：新增 0 / 跳过 45"));
    QCOMPARE(second.Positions.last(), 45);
    QCOMPARE(RowCount(db), 45);
    // Pending events are handled after records 1, 21 and 41, skipped or inserted.
    QCOMPARE(first.PositionsAtEvents, QList<int>({1, 21, 41}));
    QCOMPARE(second.PositionsAtEvents, QList<int>({1, 21, 41}));
  }

  // Linux paths are case-sensitive: only equal code units make a known path.
  void pathKeysAreExact() {
    // Two stored paths differ only in case, one is NULL and one is empty. The log counts only 2
    // stored rows, so NULL and empty paths are not counted as known.
    const QString db = NewDb({"INSERT INTO express (video_path) VALUES ('/v/Stored.mp4')",
                              "INSERT INTO express (video_path) VALUES ('/v/stored.mp4')",
                              "INSERT INTO express (video_path) VALUES (NULL)",
                              "INSERT INTO express (video_path) VALUES ('')"});
    // Only /v/Stored.mp4 and the second /v/a.mp4 are skipped, the latter because the run has
    // already inserted the first one: 6 new and 2 skipped. Case variants, É against é and a
    // backslash all count as new paths.
    const QVector<TVideoFileInfo> files = {
        Clip("/v/Stored.mp4"), Clip("/v/STORED.mp4"), Clip("/v/a.mp4"), Clip("/v/A.mp4"),
        Clip("/v/a.mp4"), Clip("/v/É.mp4"), Clip("/v/é.mp4"), Clip("/v\\a.mp4")};
    TRecordingView view;
    UpdateDatabase(view, files, db);
    QVERIFY(view.Lines.contains(QStringLiteral("数据库现有 express 记录：2 条（含不同路径）")));
    QCOMPARE(view.Lines.last(), QStringLiteral("更新完成：新增 6 条，跳过 2 条（路径已存在）。"));
    // The condition id > 4 leaves out the four rows from the setup.
    QList<QVariantList> rows = TTestDb(db).Rows(
        QStringLiteral("SELECT video_path FROM express WHERE id > 4 ORDER BY id"));
    QStringList paths;
    for (const QVariantList& row : rows) paths << row.first().toString();
    QCOMPARE(paths, QStringList({"/v/STORED.mp4", "/v/a.mp4", "/v/A.mp4", "/v/É.mp4", "/v/é.mp4",
                                 "/v\\a.mp4"}));
  }

  // A null express number (the scan's empty result) is stored as '' and a zero time as the
  // zero point of the time values.
  void emptyValuesAreStoredAsText() {
    const QString db = NewDb();
    // The express number is null rather than empty, and both size and create time are zero.
    TVideoFileInfo info = Clip(QStringLiteral("/v/(1).mp4"), QString(), 0, 0, 0);
    QVERIFY(info.ExpressNo.isNull());
    TRecordingView view;
    // The second record has an empty, non-null express number. Both kinds must be stored as the
    // text ''.
    UpdateDatabase(view, {info, Clip(QStringLiteral("/v/b.mp4"), QStringLiteral(""))}, db);
    const auto rows = TTestDb(db).Rows(QStringLiteral(
        "SELECT typeof(express_no), express_no, create_time, video_length FROM express ORDER BY id"));
    QCOMPARE(rows.size(), 2);
    for (const QVariantList& row : rows) {
      QCOMPARE(row.at(0).toString(), QStringLiteral("text"));
      QCOMPARE(row.at(1).toString(), QString());
    }
    // Only the first record has a zero time; the second keeps the default time from Clip.
    QCOMPARE(rows.at(0).at(2).toString(), QStringLiteral("1899-12-30 00:00:00.000"));
    QCOMPARE(rows.at(0).at(3).toInt(), 0);
  }

  void failureInTheInsertsRollsEveryRowBack() {
    // The trigger refuses any insert once 499 rows exist, so of the 1000 clips the 500th fails.
    const QString db = NewDb({"CREATE TRIGGER refuse500 BEFORE INSERT ON express "
                              "WHEN (SELECT COUNT(*) FROM express) >= 499 "
                              "BEGIN SELECT RAISE(ABORT, 'row 500 refused'); END"});
    TRecordingView view;
    UpdateDatabase(view, Clips(1000), db);
    CheckRolledBack(view, QStringLiteral("row 500 refused"));
    QCOMPARE(RowCount(db), 0);
    // The 499 rows inserted before the failure have moved the bar to 499, and the rollback does
    // not reset it.
    QCOMPARE(view.Positions.last(), 499);  // the bar stays where the failure left it
    // The connection is gone and the transaction with it: another writer gets in at once.
    QVERIFY(TTestDb(db).Exec({"BEGIN IMMEDIATE", "COMMIT"}));
  }

  // A trigger's RAISE(ROLLBACK) ends the transaction inside SQLite: the run's rows are gone, and
  // the run says so with the trigger's reason rather than with the refused second rollback.
  void transactionRolledBackBySqliteIsReportedAsRolledBack() {
    // The trigger fires once two rows exist, so the third insert ends the transaction, and the
    // rollback undoes the first two rows.
    const QString db = NewDb({"CREATE TRIGGER refuse3 BEFORE INSERT ON express "
                              "WHEN (SELECT COUNT(*) FROM express) >= 2 "
                              "BEGIN SELECT RAISE(ROLLBACK, 'third row refused'); END"});
    TRecordingView view;
    UpdateDatabase(view, Clips(5), db);
    CheckRolledBack(view, QStringLiteral("third row refused"));
    QCOMPARE(RowCount(db), 0);
  }

  // The shown path is the field after trimming, so a field of blanks shows as empty and the
  // leading space before the folder is dropped. A folder named like a database and a broken link
  // both count as missing.
  void missingDatabaseFile_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("shown");
    const QString folder = FDir.filePath(QStringLiteral("a folder.db"));
    QDir().mkpath(folder);
    const QString missing = FDir.filePath(QStringLiteral("missing.db"));
    const QString broken = FDir.filePath(QStringLiteral("broken.db"));
    // The link points to missing.db, which is never created.
    QFile::link(missing, broken);
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("blanks") << QStringLiteral(" \t\r\n ") << QString();
    QTest::newRow("folder") << QStringLiteral(" ") + folder << folder;
    QTest::newRow("missing") << missing << missing;
    QTest::newRow("broken link") << broken << broken;
  }
  void missingDatabaseFile() {
    QFETCH(QString, field);
    QFETCH(QString, shown);
    TRecordingView view;
    UpdateDatabase(view, Clips(2), field);
    // Only these three calls are made: the run stops before it shows anything else, "buttons 0"
    // included.
    QCOMPARE(view.Calls, QStringList({QStringLiteral("log 更新失败：数据库文件不存在（") + shown +
                                          QStringLiteral("）"),
                                      QStringLiteral("status 更新失败：数据库不存在"),
                                      QStringLiteral("buttons 1")}));
    // Following the broken link must not have created the file it points to.
    QVERIFY(!QFileInfo::exists(FDir.filePath(QStringLiteral("missing.db"))));
  }

  // A link to the database works as a path, and the row lands in the file the link points to.
  void linkToDatabaseFileCounts() {
    const QString db = NewDb();
    const QString link = db + QStringLiteral(".link");
    QVERIFY(QFile::link(db, link));
    TRecordingView view;
    UpdateDatabase(view, Clips(1), link);
    QCOMPARE(view.Statuses.last(), QStringLiteral("更新完成：新增 1 / 跳过 0"));
    QCOMPARE(RowCount(db), 1);
  }

  // The connection opens through a "file:" URI; characters that mean something in a URI must
  // still name the file, and the log shows the path as given.
  void databasePathWithUriCharacters() {
    // The folder name holds '#', '?', "%20", '&', blanks and a non-ASCII character, and the file
    // name holds "#?%25".
    const QString folder = FDir.filePath(QStringLiteral("dir #1 ?x=%20&y 中"));
    QVERIFY(QDir().mkpath(folder));
    const QString db = folder + QStringLiteral("/main #?%25.db");
    QVERIFY(QFile::copy(NewDb(), db));
    TRecordingView view;
    UpdateDatabase(view, Clips(2), db);
    QVERIFY(view.Lines.contains(QStringLiteral("数据库已打开：") + db));
    QCOMPARE(view.Statuses.last(), QStringLiteral("更新完成：新增 2 / 跳过 0"));
    QCOMPARE(RowCount(db), 2);
    // The folder must hold no other file, such as one created under a decoded form of the name.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("main #?%25.db")});
  }

  // An empty file list and a view marked Destroying each make the run return without any view call
  // and without writing a row.
  void guardDoesNothing() {
    const QString db = NewDb();
    TRecordingView empty;
    UpdateDatabase(empty, {}, db);
    QVERIFY(empty.Calls.isEmpty());
    TRecordingView closing;
    closing.Destroying = true;
    UpdateDatabase(closing, Clips(3), db);
    QVERIFY(closing.Calls.isEmpty());
    QCOMPARE(RowCount(db), 0);
  }

  void failureBeforeTheTransaction_data() {
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("messagePart");
    // SQLite table names ignore case, so creating express fails with "already exists" when
    // "Express" is already stored.
    QTest::newRow("table stored as Express")
        << QStringList{"CREATE TABLE \"Express\" (id INTEGER PRIMARY KEY, video_path TEXT)"}
        << QStringLiteral("Express") << QStringLiteral("already exists");
    // The table has every column but id, and it holds one row.
    QTest::newRow("table without id")
        << QStringList{"CREATE TABLE express (express_no TEXT, video_path TEXT, video_size TEXT, "
                       "video_length INTEGER, camera TEXT, file_size TEXT, category INTEGER, "
                       "state INTEGER, memo TEXT, create_time TEXT, camera_slot TEXT, "
                       "record_group_id TEXT)",
                       "INSERT INTO express (video_path) VALUES ('/v/old.mp4')"}
        << QStringLiteral("express") << QStringLiteral("no such column: id");
  }
  void failureBeforeTheTransaction() {
    QFETCH(QStringList, setup);
    QFETCH(QString, table);
    QFETCH(QString, messagePart);
    const QString db = NewDb(setup, false);
    // The rows are counted in the table as it is named, before and after the run, to show the run
    // changed nothing in it.
    const qint64 before = RowCount(db, table);
    TRecordingView view;
    UpdateDatabase(view, Clips(3), db);
    CheckFailureBeforeTransaction(view, QLatin1String(kEDatabaseError), messagePart);
    QCOMPARE(RowCount(db, table), before);
  }

  // Another connection holding the write lock: the busy time-out ends the wait with SQLite's
  // "database is locked". An exclusive lock stops the reads; a reserved one lets them through
  // and stops the run where it takes the write lock, as it begins its transaction.
  void lockedDatabaseFailsWithoutHanging_data() {
    QTest::addColumn<QString>("begin");
    QTest::newRow("exclusive") << QStringLiteral("BEGIN EXCLUSIVE");
    QTest::newRow("immediate") << QStringLiteral("BEGIN IMMEDIATE");
  }
  void lockedDatabaseFailsWithoutHanging() {
    QFETCH(QString, begin);
    const QString db = NewDb();
    TRecordingView view;
    {
      // The holder keeps its lock while the run works on this same thread. The holder can only
      // roll back after the run returns, so only the busy time-out lets the run end.
      TTestDb holder(db);
      QVERIFY(holder.Exec({begin}));
      UpdateDatabase(view, Clips(3), db);
      QVERIFY(holder.Exec({"ROLLBACK"}));
    }
    CheckFailureBeforeTransaction(view, QLatin1String(kEDatabaseError),
                                  QStringLiteral("database is locked"));
    QCOMPARE(RowCount(db), 0);
  }

  void backupIsMadeBeforeTheDatabaseIsOpened() {
    const QString db = NewDb({}, false);
    const QByteArray original = ReadAll(db);
    TRecordingView view;
    bool checked = false;
    // OnLog sees each log line as it is written. When the backup line appears, the copy must
    // already equal the bytes read before the run.
    view.OnLog = [&](const QString& AText) {
      if (!AText.startsWith(QStringLiteral("已备份到："))) return;
      // mid(5) drops the five characters of "已备份到：".
      const QString backup = AText.mid(5);
      // The copy must lie in a Backup folder next to the database.
      QCOMPARE(QFileInfo(backup).absolutePath(), QFileInfo(db).absolutePath() + "/Backup");
      QCOMPARE(ReadAll(backup), original);
      checked = true;
    };
    UpdateDatabase(view, Clips(2), db);
    QVERIFY(checked);
    QCOMPARE(view.Statuses.last(), QStringLiteral("更新完成：新增 2 / 跳过 0"));
  }

  void failedBackupStopsTheRunBeforeTheOpen() {
    const QString db = NewDb({}, false);
    const QByteArray original = ReadAll(db);
    // A plain file named Backup occupies the place of the backup folder, so making the backup must
    // fail.
    QFile blocker(QFileInfo(db).absolutePath() + QStringLiteral("/Backup"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TRecordingView view;
    UpdateDatabase(view, Clips(2), db);
    QVERIFY(!view.Lines.contains(QStringLiteral("数据库已打开：") + db));
    const QStringList calls = view.CallsWithoutProgress();
    // The error kind is not fixed here. The test checks only that the log starts with E, has a
    // separator, and is repeated in the box.
    const QString log = calls.at(calls.size() - 4);
    QVERIFY2(log.startsWith(QStringLiteral("log 更新失败：E")), qPrintable(log));
    const QString text = log.mid(QStringLiteral("log 更新失败：").size());
    QVERIFY(text.contains(QStringLiteral("：")));
    QCOMPARE(calls.mid(calls.size() - 3),
             QStringList({QStringLiteral("box 更新失败：\r\n") + text, QStringLiteral("status 更新失败"),
                          QStringLiteral("buttons 1")}));
    // The database bytes are unchanged, which also shows that the run never opened the file.
    QCOMPARE(ReadAll(db), original);  // never opened, so no table was created
  }
};

// The tests run without a GUI application object.
QTEST_GUILESS_MAIN(TestUpdateRun)
#include "test_updaterun.moc"
