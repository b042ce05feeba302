// The shared rules: trimming, the ASCII case rule, paths and time patterns.
#include <QtTest>

#include "core/datetime.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/text.h"

using namespace vorrelin;

class TestCore : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs after every test, so the '.' separator set in timeSeparatorIsUsedForEveryColon does not
  // leak into later tests.
  void cleanup() { SetTimeSeparator(QLatin1Char(':')); }

  void trimRemovesOnlyLowCodeUnits() {
    // Every code unit up to U+0020 is cut from both ends, including the control character \x01;
    // inner blanks stay.
    QCOMPARE(TrimText(QStringLiteral(" \t\r\n abc \x01 ")), QStringLiteral("abc"));
    QCOMPARE(TrimText(QStringLiteral("a b")), QStringLiteral("a b"));
    // U+00A0 and U+3000 are above U+0020 and stay.
    QCOMPARE(TrimText(QStringLiteral("\u00a0x\u3000")), QStringLiteral("\u00a0x\u3000"));
    // Text made only of blanks trims to an empty string.
    QCOMPARE(TrimText(QStringLiteral("   ")), QString());
  }

  void asciiCaseRuleTouchesOnlyAsciiLetters() {
    // Only a–z and A–Z change case. É and é pass through, and AsciiSameText treats them as
    // different and does not ignore a trailing blank.
    QCOMPARE(AsciiUpper(QStringLiteral("abz.Éé1")), QStringLiteral("ABZ.Éé1"));
    QCOMPARE(AsciiLower(QStringLiteral("ABZ.Éé1")), QStringLiteral("abz.Éé1"));
    QVERIFY(AsciiSameText(QStringLiteral("Brennoc.EXE"), QStringLiteral("brennoc.exe")));
    QVERIFY(!AsciiSameText(QStringLiteral("é"), QStringLiteral("É")));
    QVERIFY(!AsciiSameText(QStringLiteral("brennoc.exe "), QStringLiteral("brennoc.exe")));
  }

  void pathParts_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("nameNoExt");
    QTest::addColumn<QString>("backupFolder");
    // Columns: the folder part, the file name without its extension, and the backup folder, which
    // is the folder joined with "Backup", or just "Backup" when the folder is empty.
    QTest::newRow("absolute") << "/data/main.db" << "/data" << "main" << "/data/Backup";
    // The root keeps its "/" and the backup folder is "/Backup", not "//Backup".
    QTest::newRow("root") << "/main.db" << "/" << "main" << "/Backup";
    QTest::newRow("bare") << "main.db" << "" << "main" << "Backup";
    QTest::newRow("relative") << "db/store" << "db" << "store" << "db/Backup";
    QTest::newRow("two dots") << "/a/archive.2023.db" << "/a" << "archive.2023" << "/a/Backup";
    // Only '/' separates: a backslash or colon stays inside the name.
    QTest::newRow("backslash is a character") << "/a/x\\y:z.db" << "/a" << "x\\y:z" << "/a/Backup";
    // For ".mp4" the whole name counts as the extension, leaving an empty name, which matches
    // ExtensionOf(".mp4") below.
    QTest::newRow("dot file") << "/a/.mp4" << "/a" << "" << "/a/Backup";
    // The folder part keeps one slash, "a/", yet the backup folder is "a/Backup" because joining
    // does not double the separator.
    QTest::newRow("doubled slash") << "a//main.db" << "a/" << "main" << "a/Backup";
  }
  void pathParts() {
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, nameNoExt);
    QFETCH(QString, backupFolder);
    QCOMPARE(FolderPart(path), folder);
    QCOMPARE(NameWithoutExt(path), nameNoExt);
    QCOMPARE(BackupFolderOf(path), backupFolder);
  }

  void extensions() {
    // The extension starts at the last dot and includes it: "name." gives ".", and no dot gives an
    // empty string.
    QCOMPARE(ExtensionOf(QStringLiteral("clip.final.MP4")), QStringLiteral(".MP4"));
    QCOMPARE(ExtensionOf(QStringLiteral(".mp4")), QStringLiteral(".mp4"));
    QCOMPARE(ExtensionOf(QStringLiteral("name.")), QStringLiteral("."));
    QCOMPARE(ExtensionOf(QStringLiteral("README")), QString());
  }

  void joinNeverDoublesTheSeparator() {
    QCOMPARE(JoinPath(QStringLiteral("/a/"), QStringLiteral("b")), QStringLiteral("/a/b"));
    QCOMPARE(JoinPath(QStringLiteral("/a"), QStringLiteral("b")), QStringLiteral("/a/b"));
    // A trailing ':' is not a separator, so a '/' is still added.
    QCOMPARE(JoinPath(QStringLiteral("a:"), QStringLiteral("b")), QStringLiteral("a:/b"));
  }

  void joinRejectsNul() {
    const QString bad = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    try {
      JoinPath(QStringLiteral("/x"), bad);
      QFAIL("no error");
    } catch (const EError& e) {
      QCOMPARE(e.Kind(), QStringLiteral("EInOutArgumentException"));
      // The message is a fixed text, CR LF, then the offending part in brackets.
      QCOMPARE(e.Message(), QStringLiteral("Invalid characters in path\r\n[") + bad + "]");
    }
    // BackupFolderOf rejects a NUL in the path in the same way.
    QVERIFY_THROWS_EXCEPTION(EError, BackupFolderOf(QStringLiteral("/x") + QChar(0) + "/m.db"));
  }

  void existence() {
    QTemporaryDir dir;
    QFile f(dir.filePath("f"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QVERIFY(QFile::link(dir.filePath("f"), dir.filePath("lf")));
    QVERIFY(QFile::link(dir.filePath("missing"), dir.filePath("broken")));
    QVERIFY(QFile::link(dir.path(), dir.filePath("ld")));
    // FileExists follows links: a link to a file counts, while a broken link, a folder and an
    // empty path do not. FolderExists follows a link to a folder.
    QVERIFY(FileExists(dir.filePath("f")));
    QVERIFY(FileExists(dir.filePath("lf")));
    QVERIFY(!FileExists(dir.filePath("broken")));
    QVERIFY(!FileExists(dir.path()));
    QVERIFY(!FileExists(QString()));
    QVERIFY(FolderExists(dir.path()));
    QVERIFY(FolderExists(dir.filePath("ld")));
    QVERIFY(!FolderExists(dir.filePath("f")));
    QVERIFY(!FolderExists(dir.filePath("broken")));
  }

  void timePatterns() {
    const TDateTime t = ToDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 45)));
    QCOMPARE(FormatDateTime(kLogTimePattern, t), QStringLiteral("14:07:09"));
    QCOMPARE(FormatDateTime(kListTimePattern, t), QStringLiteral("2024-03-05 14:07:09"));
    QCOMPARE(FormatDateTime(kDbTimePattern, t), QStringLiteral("2024-03-05 14:07:09.045"));
    QCOMPARE(FormatDateTime(kBackupStampPattern, t), QStringLiteral("20240305_140709"));
    // Day count 0 is midnight on 1899-12-30.
    QCOMPARE(FormatDateTime(kDbTimePattern, 0), QStringLiteral("1899-12-30 00:00:00.000"));
    const TDateTime midnight = ToDateTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0, 1)));
    QCOMPARE(FormatDateTime(kBackupStampPattern, midnight), QStringLiteral("20240101_000001"));
  }

  void timeSeparatorIsUsedForEveryColon() {
    SetTimeSeparator(QLatin1Char('.'));
    const TDateTime t = ToDateTime(QDateTime(QDate(2024, 3, 5), QTime(9, 5, 3)));
    QCOMPARE(FormatDateTime(kLogTimePattern, t), QStringLiteral("09.05.03"));
    QCOMPARE(FormatDateTime(kDbTimePattern, t), QStringLiteral("2024-03-05 09.05.03.000"));
  }

  void millisecondsSurviveTheRoundTrip() {
    // Day counts around 45000 still carry whole milliseconds exactly.
    for (int ms : {0, 1, 499, 500, 999}) {
      const QDateTime dt(QDate(2031, 12, 31), QTime(23, 59, 59, ms));
      QCOMPARE(ToQDateTime(ToDateTime(dt)), dt);
    }
  }
};

QTEST_GUILESS_MAIN(TestCore)
#include "test_core.moc"
