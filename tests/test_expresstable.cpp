// The express table check: creation, the column pass with its back-fill, and its failures, on
// real SQLite files.
#include <QTemporaryDir>
#include <QtTest>

#include "core/errors.h"
#include "db/expresstable.h"
#include "dbtestkit.h"

using namespace vorrelin;
using namespace vorrelin::testkit;

namespace {

// The exact text SQLite keeps in sqlite_master for a table the check creates from scratch. The
// test compares it character for character, so a change in the creating statement's quoting,
// spacing or case must be made here too.
const QString kCreateSql = QStringLiteral(
    "CREATE TABLE \"express\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,\"express_no\" "
    "TEXT,\"video_path\" TEXT,\"video_size\" text,\"video_length\" INTEGER,\"camera\" TEXT,"
    "\"file_size\" TEXT,\"category\" INTEGER DEFAULT 0,\"state\" INTEGER DEFAULT 0,\"memo\" TEXT,"
    "\"create_time\" TEXT DEFAULT CURRENT_TIMESTAMP, camera_slot TEXT DEFAULT 'main', "
    "record_group_id TEXT)");

// Every column the check knows, in the order it creates them. A fresh table must report exactly
// this list from Columns.
const QStringList kAllColumns = {
    "id",       "express_no", "video_path", "video_size",  "video_length",
    "camera",   "file_size",  "category",   "state",       "memo",
    "create_time", "camera_slot", "record_group_id"};

}  // namespace

class TestExpressTable : public QObject {
  Q_OBJECT

  QTemporaryDir FDir;
  // Counts the files handed out, so each test gets its own database under the one temporary
  // folder, which lives as long as the test object.
  int FFileNo = 0;

  // The pre-increment numbers files from one: the first call gives t1.db, the second t2.db.
  QString NewDbPath() { return FDir.filePath(QStringLiteral("t%1.db").arg(++FFileNo)); }

  // Runs the check on APath through a connection like the update run's; returns the error.
  static std::optional<EError> Check(const QString& APath, TRecordingView& AView) {
    // The database object lives only for this call, so the tests can open the same file again
    // afterwards and inspect what the check left.
    TTestDb db(APath);
    QSqlDatabase connection = db.Connection();
    try {
      EnsureExpressTable(connection, AView);
    } catch (const EError& e) {
      // The caught error is returned by value. An empty optional means the check succeeded, which
      // is why the tests write !Check(...).
      return e;
    }
    return std::nullopt;
  }

 private Q_SLOTS:
  // Runs before every test and makes any Qt warning a failure. A test that expects a warning must
  // declare it with ignoreMessage first.
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

  // Runs the check twice on one file. The first run creates the table and logs the creation line;
  // the second finds every column and logs only the completion line.
  void createsMissingTableThenFindsAllFields() {
    const QString path = NewDbPath();
    TRecordingView first;
    QVERIFY(!Check(path, first));
    QCOMPARE(first.Lines, QStringList{QStringLiteral("express 表不存在，已按最新结构创建。")});
    {
      TTestDb db(path);
      QCOMPARE(db.Value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='express'"))
                   .toString(),
               kCreateSql);
      QCOMPARE(db.Columns(QStringLiteral("express")), kAllColumns);
    }
    TRecordingView second;
    QVERIFY(!Check(path, second));
    QCOMPARE(second.Lines, QStringList{QStringLiteral("express 表结构检查完成，字段齐全。")});
  }

  // The old table has three known columns, one unknown column "extra" and two rows. The ten
  // missing columns must be appended after "extra", in their creation order.
  void addsMissingColumnsInOrderAndBackFills() {
    const QString path = NewDbPath();
    {
      TTestDb db(path);
      QVERIFY(db.Exec({"CREATE TABLE express (id INTEGER PRIMARY KEY, express_no TEXT, "
                       "video_path TEXT, extra TEXT)",
                       "INSERT INTO express (express_no, video_path) VALUES ('A1', '/v/a.mp4')",
                       "INSERT INTO express (express_no, video_path) VALUES ('B2', '/v/b.mp4')"}));
    }
    TRecordingView view;
    QVERIFY(!Check(path, view));

    const QStringList added = {"video_size", "video_length", "camera",      "file_size",
                               "category",   "state",        "memo",        "create_time",
                               "camera_slot", "record_group_id"};
    QStringList expected;
    for (const QString& name : added) expected << QStringLiteral("已补充缺失字段：express.") + name;
    // The summary counts what was added: 13 known columns minus the 3 already present gives 10.
    expected << QStringLiteral("express 表结构检查完成，共补充 10 个字段。");
    QCOMPARE(view.Lines, expected);

    TTestDb db(path);
    QCOMPARE(db.Columns(QStringLiteral("express")),
             QStringList({"id", "express_no", "video_path", "extra"}) + added);
    // SQLite keeps the added declarations as they were written: quoted name, declaration.
    const QString sql =
        db.Value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='express'")).toString();
    QVERIFY2(sql.contains(QLatin1String("\"video_size\" TEXT, \"video_length\" INTEGER")),
             qPrintable(sql));
    QVERIFY2(sql.endsWith(QLatin1String("\"camera_slot\" TEXT DEFAULT 'main', "
                                        "\"record_group_id\" TEXT)")),
             qPrintable(sql));

    // One result row per stored row. The columns are read back in the order the loop below checks
    // them.
    const auto rows = db.Rows(QStringLiteral(
        "SELECT camera_slot, category, state, typeof(create_time), length(create_time), "
        "video_size IS NULL, extra IS NULL FROM express ORDER BY id"));
    QCOMPARE(rows.size(), 2);
    for (const QVariantList& row : rows) {
      QCOMPARE(row.at(0).toString(), QStringLiteral("main"));
      QCOMPARE(row.at(1).toInt(), 0);
      QCOMPARE(row.at(2).toInt(), 0);
      QCOMPARE(row.at(3).toString(), QStringLiteral("text"));  // back-filled, "yyyy-mm-dd hh:mm:ss"
      // A back-filled "yyyy-mm-dd hh:mm:ss" text is 4+1+2+1+2 + 1 + 2+1+2+1+2 = 19 characters
      // long.
      QCOMPARE(row.at(4).toInt(), 19);
      // video_size is added without a default, so rows that existed before hold NULL there.
      QCOMPARE(row.at(5).toInt(), 1);
      QCOMPARE(row.at(6).toInt(), 1);  // columns the check does not know are left alone
    }
  }

  // The back-fill belongs to adding create_time; an existing column keeps its empty values.
  void backFillOnlyWhenCreateTimeWasAdded_data() {
    QTest::addColumn<QString>("createSql");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("createTime");
    // Every column is declared in upper or mixed case. The check must treat them as present, add
    // nothing, and leave the row's empty create_time empty.
    QTest::newRow("capitals count as present")
        << QStringLiteral("CREATE TABLE express (ID INTEGER PRIMARY KEY, EXPRESS_NO TEXT, "
                          "Video_Path TEXT, VIDEO_SIZE TEXT, VIDEO_LENGTH INTEGER, CAMERA TEXT, "
                          "FILE_SIZE TEXT, CATEGORY INTEGER, STATE INTEGER, MEMO TEXT, "
                          "CREATE_TIME TEXT, CAMERA_SLOT TEXT, RECORD_GROUP_ID TEXT)")
        << QStringList{QStringLiteral("express 表结构检查完成，字段齐全。")} << QString();
    // Only memo is missing, so only memo is added. create_time already existed, so its empty value
    // is not back-filled.
    QTest::newRow("create_time present, memo missing")
        << QStringLiteral("CREATE TABLE express (id INTEGER PRIMARY KEY, express_no TEXT, "
                          "video_path TEXT, video_size TEXT, video_length INTEGER, camera TEXT, "
                          "file_size TEXT, category INTEGER, state INTEGER, "
                          "create_time TEXT, camera_slot TEXT, record_group_id TEXT)")
        << QStringList{QStringLiteral("已补充缺失字段：express.memo"),
                       QStringLiteral("express 表结构检查完成，共补充 1 个字段。")}
        << QString();
  }
  void backFillOnlyWhenCreateTimeWasAdded() {
    QFETCH(QString, createSql);
    QFETCH(QStringList, lines);
    QFETCH(QString, createTime);
    const QString path = NewDbPath();
    {
      TTestDb db(path);
      // The row stores an explicit empty create_time, which a back-fill would overwrite.
      QVERIFY(db.Exec({createSql, "INSERT INTO express (express_no, create_time) VALUES ('x', '')"}));
    }
    TRecordingView view;
    QVERIFY(!Check(path, view));
    QCOMPARE(view.Lines, lines);
    TTestDb db(path);
    // An empty QString compares equal to the empty text read back, so the expected QString() means
    // the value stayed empty.
    QCOMPARE(db.Value(QStringLiteral("SELECT create_time FROM express")).toString(), createTime);
  }

  // SQLite table names clash without regard to case, but the existence test matches exactly.
  void tableStoredWithOtherCaseFailsTheCreate() {
    const QString path = NewDbPath();
    {
      TTestDb db(path);
      // Because the stored name differs only in case, the existence test misses it, and the CREATE
      // TABLE that follows fails.
      QVERIFY(db.Exec({"CREATE TABLE \"Express\" (id INTEGER PRIMARY KEY)"}));
    }
    TRecordingView view;
    const std::optional<EError> error = Check(path, view);
    QVERIFY(error);
    QCOMPARE(error->Kind(), QLatin1String(kEDatabaseError));
    QVERIFY2(error->Message().contains(QLatin1String("already exists")),
             qPrintable(error->Message()));
    // The failure comes before anything is logged.
    QVERIFY(view.Lines.isEmpty());
  }

  void failureOnClosedConnectionIsDatabaseError() {
    // Registered under its own name but never opened, so the check's first query fails.
    QSqlDatabase closed = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                    QStringLiteral("never-opened"));
    TRecordingView view;
    // Qt warns when a query runs on a closed database. Without declaring the warning here, the
    // warning rule set in init would fail the test.
    QTest::ignoreMessage(QtWarningMsg, "QSqlQuery::exec: database not open");
    try {
      EnsureExpressTable(closed, view);
      QFAIL("no error");
    } catch (const EError& e) {
      QCOMPARE(e.Kind(), QLatin1String(kEDatabaseError));
      QCOMPARE(e.Message(), QStringLiteral("Database not open"));
    }
    // The handle is released before removeDatabase. Otherwise Qt warns that the connection is
    // still in use, and that warning would fail the test.
    closed = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("never-opened"));
  }
};

// Runs the tests with a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestExpressTable)
#include "test_expresstable.moc"
