// vorrelin-import as a real child process: the dry run's lines and log, the arguments, the exit
// codes. The full import against a database is tested with the update run.
#include <QtTest>

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <pty.h>
#include <unistd.h>

#include "core/datetime.h"
#include "core/paths.h"
#include "scan/folderwalk.h"
#include "scan/mediaduration.h"
#include "scan/videofacts.h"

using namespace vorrelin;

namespace {

// Built from the VORRELIN_BIN_DIR macro; initTestCase stops the whole run early when nothing
// executable lies at this path, so the later tests do not each fail on a missing program.
const QString kImporter = QStringLiteral(VORRELIN_BIN_DIR "/cli/vorrelin-import");
// The whole of stderr expected in every invalidFolder row, before its trailing line break.
const QString kInvalidFolder = QStringLiteral("请先选择有效的视频文件夹。");

// ExitCode keeps -1 when the child timed out or did not exit normally, so any QCOMPARE of the exit
// code then fails instead of passing on stale values.
struct TResult {
  int ExitCode = -1;
  QString Out;
  QString Err;
};

// Waits up to 120000 ms. On a timeout or a crash it kills and reaps the child so none outlives the
// test, and returns the default TResult with empty streams. Both streams are read only after the
// child has ended and are decoded as UTF-8.
TResult RunImporter(const QStringList& AArgs) {
  QProcess process;
  process.start(kImporter, AArgs);
  TResult result;
  if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
    process.kill();
    process.waitForFinished();
    return result;
  }
  result.ExitCode = process.exitCode();
  result.Out = QString::fromUtf8(process.readAllStandardOutput());
  result.Err = QString::fromUtf8(process.readAllStandardError());
  return result;
}

// Parent folders are made first. The default content is 10 bytes, which gives the "10 B" size and
// the 0 playing time checked in dryRunListsTheRecords. A failed open records the failure and
// returns from this helper only.
void WriteFile(const QString& APath, const QByteArray& AData = QByteArrayLiteral("not a clip")) {
  QDir().mkpath(QFileInfo(APath).path());
  QFile file(APath);
  QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(APath));
  file.write(AData);
}

// The committed clips, by name.
QStringList Clips() {
  QStringList clips;
  // Walks the test data folder recursively and keeps only files whose extension IsVideoExt
  // accepts. Sorting gives a stable order.
  QDirIterator it(QStringLiteral(VORRELIN_TEST_DATA), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (IsVideoExt(ExtensionOf(FileNamePart(path)))) clips << path;
  }
  clips.sort();
  return clips;
}

// A log line: the "hh:nn:ss" stamp (any time separator), two blanks, the text.
QRegularExpression LogLine(const QString& AText) {
  // The unescaped "." matches any separator, so stamps like "09.05.03" pass as well. The text is
  // escaped and the pattern is anchored at both ends, so a line must be exactly the stamp, two
  // blanks and the text.
  return QRegularExpression(QStringLiteral("^\\d\\d.\\d\\d.\\d\\d  ") +
                            QRegularExpression::escape(AText) + QLatin1Char('$'));
}

void CheckLog(const QString& AOutput, const QStringList& ATexts) {
  QStringList lines = AOutput.split(QLatin1Char('\n'));
  // Splitting "a\nb\n" yields "a", "b", "": the final empty element proves the output ended with a
  // line break. It is removed before the line count is compared.
  QCOMPARE(lines.takeLast(), QString());  // ends with a line break
  QCOMPARE(lines.size(), ATexts.size());
  for (int i = 0; i < lines.size(); ++i)
    QVERIFY2(LogLine(ATexts[i]).match(lines[i]).hasMatch(), qPrintable(lines[i]));
}

}  // namespace

class TestCli : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void dryRunListsTheRecords();
  void usageErrors_data();
  void usageErrors();
  void invalidFolder_data();
  void invalidFolder();
  void nothingFound_data();
  void nothingFound();
  void missingDatabaseFails();
  void progressOnATerminal();
  void helpAndVersion();
};

void TestCli::initTestCase() { QVERIFY2(QFileInfo(kImporter).isExecutable(), qPrintable(kImporter)); }

void TestCli::dryRunListsTheRecords() {
  QTemporaryDir tmp;
  const QString root = tmp.filePath(QStringLiteral("clips"));
  const QStringList clips = Clips();
  QVERIFY(QDir().mkpath(root));
  for (const QString& clip : clips)
    QVERIFY(QFile::copy(clip, root + QStringLiteral("/(3)EX") + FileNamePart(clip)));
  // These three fake videos, one of them two folders deep, plus notes.txt, make the expected count
  // clips + 3: the .txt file is skipped and the nested file is found.
  WriteFile(root + QStringLiteral("/a.mkv"));
  WriteFile(root + QStringLiteral("/sub/deeper/(12)SF100.MP4"));
  WriteFile(root + QStringLiteral("/sub/notes.txt"));
  WriteFile(root + QStringLiteral("/z.avi"));

  // Blanks around the folder are trimmed, as the window trims its field.
  const TResult result = RunImporter({QStringLiteral("--dry-run"), QStringLiteral("  ") + root + QStringLiteral("/ \t")});
  QCOMPARE(result.ExitCode, 0);

  // The expected records come from the same library calls in ListVideoFiles order. The test
  // therefore checks that the program joins them exactly this way, rather than checking the values
  // themselves.
  const QStringList paths = ListVideoFiles(root + QLatin1Char('/'));
  QCOMPARE(paths.size(), clips.size() + 3);
  QString expected;
  for (const QString& path : paths) {
    const QString name = NameWithoutExt(path);
    // One record per file: name without extension, the ExtractExpressNo result, full path,
    // formatted size, playing time and creation time in kListTimePattern, joined by tabs and
    // ending with '\n'.
    expected += QStringList{name, ExtractExpressNo(name), path, FormatFileSize(QFileInfo(path).size()),
                            QString::number(GetVideoDuration(path)),
                            FormatDateTime(kListTimePattern, GetFileCreateTime(path))}
                    .join(QLatin1Char('\t')) +
                QLatin1Char('\n');
  }
  QCOMPARE(result.Out, expected);
  // Pins one record by hand: "(12)SF100" yields "SF100", and a 10-byte non-clip shows "10 B" and a
  // playing time of 0.
  QVERIFY(result.Out.contains(QStringLiteral("(12)SF100\tSF100\t") + root + QStringLiteral("/sub/deeper/(12)SF100.MP4\t10 B\t0\t")));
  for (const QString& clip : clips)  // real clips have a playing time
    QVERIFY2(GetVideoDuration(clip) > 0, qPrintable(clip));
  // In a dry run the log goes to stderr: the start line holding the folder as passed, then the
  // count line with paths.size().
  CheckLog(result.Err, {QStringLiteral("开始扫描：") + root + QLatin1Char('/'),
                        QStringLiteral("扫描完成，共找到 %1 个视频文件。").arg(paths.size())});
}

void TestCli::usageErrors_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("reason");
  // Every row expects exit code 2, an empty stdout, and a stderr that starts with
  // "vorrelin-import: ", the reason and a line break, then contains the usage text.
  QTest::newRow("no folder") << QStringList{} << QStringLiteral("FOLDER is missing");
  QTest::newRow("dry run, no folder") << QStringList{QStringLiteral("--dry-run")} << QStringLiteral("FOLDER is missing");
  QTest::newRow("unknown option") << QStringList{QStringLiteral("--fast"), QStringLiteral("/tmp")}
                                  << QStringLiteral("unknown option: --fast");
  QTest::newRow("db without path") << QStringList{QStringLiteral("/tmp"), QStringLiteral("--db")}
                                   << QStringLiteral("option --db needs a PATH");
  QTest::newRow("two folders") << QStringList{QStringLiteral("/tmp"), QStringLiteral("/usr")}
                               << QStringLiteral("only one FOLDER may be given: /usr");
}

void TestCli::usageErrors() {
  QFETCH(QStringList, args);
  QFETCH(QString, reason);
  const TResult result = RunImporter(args);
  QCOMPARE(result.ExitCode, 2);
  QCOMPARE(result.Out, QString());
  QVERIFY2(result.Err.startsWith(QStringLiteral("vorrelin-import: ") + reason + QLatin1Char('\n')), qPrintable(result.Err));
  QVERIFY(result.Err.contains(QStringLiteral("usage: vorrelin-import")));
}

void TestCli::invalidFolder_data() {
  QTest::addColumn<bool>("dryRun");
  QTest::addColumn<QString>("folder");
  for (const bool dryRun : {true, false}) {
    const char* mode = dryRun ? "dry run" : "import";
    // Both modes get the same four rows. The "a file" row uses the importer binary itself as an
    // existing path that is not a folder.
    QTest::addRow("%s, missing", mode) << dryRun << QStringLiteral("/nonexistent-vorrelin-folder");
    QTest::addRow("%s, blanks only", mode) << dryRun << QStringLiteral(" \t ");
    QTest::addRow("%s, empty", mode) << dryRun << QString();
    QTest::addRow("%s, a file", mode) << dryRun << QStringLiteral(VORRELIN_BIN_DIR "/cli/vorrelin-import");
  }
}

void TestCli::invalidFolder() {
  QFETCH(bool, dryRun);
  QFETCH(QString, folder);
  QStringList args{folder};
  if (dryRun) args.prepend(QStringLiteral("--dry-run"));
  const TResult result = RunImporter(args);
  QCOMPARE(result.ExitCode, 2);
  QCOMPARE(result.Out, QString());
  // Exactly one line: no log and no usage text, unlike usageErrors, although the exit code is also
  // 2.
  QCOMPARE(result.Err, kInvalidFolder + QLatin1Char('\n'));
}

void TestCli::nothingFound_data() {
  QTest::addColumn<bool>("dryRun");
  QTest::newRow("dry run") << true;
  QTest::newRow("import") << false;
}

void TestCli::nothingFound() {
  // No video files: the count line with 0, no database work (the database need not exist).
  QFETCH(bool, dryRun);
  QTemporaryDir tmp;
  // The folder name starts with '-'; passing it after "--" makes the program take it as the
  // FOLDER, not an option.
  const QString root = tmp.filePath(QStringLiteral("-folder"));
  WriteFile(root + QStringLiteral("/notes.txt"));
  QStringList args{QStringLiteral("--db"), tmp.filePath(QStringLiteral("none.db")), QStringLiteral("--"), root};
  if (dryRun) args.prepend(QStringLiteral("--dry-run"));
  const TResult result = RunImporter(args);
  QCOMPARE(result.ExitCode, 0);
  const QStringList log{QStringLiteral("开始扫描：") + root, QStringLiteral("扫描完成，共找到 0 个视频文件。")};
  // The streams swap by mode: a dry run keeps stdout for records and logs to stderr, while an
  // import logs to stdout.
  if (dryRun) {
    QCOMPARE(result.Out, QString());
    CheckLog(result.Err, log);
  } else {
    QCOMPARE(result.Err, QString());
    CheckLog(result.Out, log);
  }
}

void TestCli::missingDatabaseFails() {
  // Without --db the database is main.db beside the program; there is none in the build tree.
  QTemporaryDir tmp;
  WriteFile(tmp.filePath(QStringLiteral("a.mkv")));
  const QString defaultDb = QStringLiteral(VORRELIN_BIN_DIR "/cli/main.db");
  // With a main.db beside the program, the run could reach the database, so the failure path
  // cannot be tested.
  if (QFileInfo::exists(defaultDb)) QSKIP("a main.db lies beside the program");
  const TResult result = RunImporter({tmp.path()});
  // Exit code 1 marks a failure at run time, as opposed to 2 for bad arguments or folders.
  QCOMPARE(result.ExitCode, 1);
  CheckLog(result.Out, {QStringLiteral("开始扫描：") + tmp.path(), QStringLiteral("扫描完成，共找到 1 个视频文件。"),
                        QStringLiteral("更新失败：数据库文件不存在（") + defaultDb + QStringLiteral("）")});
}

void TestCli::progressOnATerminal() {
  // stderr on a pseudo-terminal: the progress line appears there and is cleared before every
  // log line; stdout (a pipe) gets the records alone.
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) QSKIP("no pseudo-terminal here");
  QTemporaryDir tmp;
  WriteFile(tmp.filePath(QStringLiteral("a.mkv")));
  WriteFile(tmp.filePath(QStringLiteral("b.mkv")));
  QProcess process;
  // The modifier runs in the child after fork and before exec, so only the child's stderr is the
  // terminal; stdout stays a QProcess pipe.
  process.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
  process.start(kImporter, {QStringLiteral("--dry-run"), tmp.path()});
  const bool finished = process.waitForFinished(120000);
  ::close(slave);
  QByteArray err;
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) err.append(buffer, n);
  ::close(master);
  QVERIFY(finished);
  QCOMPARE(process.exitCode(), 0);
  QCOMPARE(process.readAllStandardOutput().count('\n'), 2);
  const QString text = QString::fromUtf8(err);
  // "\r\033[K" is a carriage return followed by the erase-to-end-of-line sequence, and starts each
  // progress update.
  QVERIFY2(text.contains(QStringLiteral("\r\033[K正在扫描... 0")), qPrintable(text));
  const qsizetype count = text.indexOf(QStringLiteral("扫描完成，共找到 2 个视频文件。"));
  QVERIFY(count > 0);
  // The progress line was cleared right before the count line: only its stamp lies between.
  const qsizetype clear = text.lastIndexOf(QStringLiteral("\r\033[K"), count);
  QVERIFY(clear > 0);
  // Skips the 4 characters of "\r\033[K" (CR, ESC, '[', 'K'). Only a stamp and two blanks may
  // remain, proving that no progress text was left before the log line.
  const QString between = text.mid(clear + 4, count - clear - 4);
  QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d.\\d\\d.\\d\\d  $")).match(between).hasMatch(),
           qPrintable(between));
}

void TestCli::helpAndVersion() {
  const TResult help = RunImporter({QStringLiteral("--help")});
  QCOMPARE(help.ExitCode, 0);
  QCOMPARE(help.Err, QString());
  // Help goes to stdout with exit 0. The words checked are the options and the three exit-code
  // rows.
  for (const char* word : {"--dry-run", "--db PATH", "--help", "--version", "exit codes:", "  0  ", "  1  ", "  2  "})
    QVERIFY2(help.Out.contains(QLatin1String(word)), word);

  const TResult version = RunImporter({QStringLiteral("--version")});
  QCOMPARE(version.ExitCode, 0);
  QCOMPARE(version.Out, QStringLiteral("vorrelin-import " VORRELIN_VERSION "\n"));
}

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
