// The folder walk and the scan worker on real folders, with this test's event loop as the UI
// thread.
#include <QtTest>

#include <QDirIterator>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <climits>
#include <linux/capability.h>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/errors.h"
#include "core/paths.h"
#include "scan/folderwalk.h"
#include "scan/scanthread.h"
#include "withoutdacoverride.h"

using namespace vorrelin;

namespace {

void WriteFile(const QString& APath, const QByteArray& AData = QByteArrayLiteral("not a clip")) {
  QDir().mkpath(QFileInfo(APath).path());
  QFile file(APath);
  QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(APath));
  file.write(AData);
}

// Files v0.mkv ... v<ACount - 1>.mkv in ADir.
void WriteNumbered(const QTemporaryDir& ADir, int ACount) {
  for (int i = 0; i < ACount; ++i) WriteFile(ADir.filePath(QStringLiteral("v%1.mkv").arg(i)));
}

void Symlink(const QString& ATarget, const QString& ALink) {
  QVERIFY2(::symlink(QFile::encodeName(ATarget).constData(), QFile::encodeName(ALink).constData()) == 0,
           qPrintable(ALink));
}

// The files below AFolder, in the order the file system lists them (no sorting), a subfolder's
// files at its place; names in ASkip are not videos. Each path is shown below AShown.
QStringList ListingOrder(const QString& AFolder, const QString& AShown, const QStringList& ASkip) {
  QStringList paths;
  QDirIterator it(AFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    it.next();
    const QString shown = AShown + QLatin1Char('/') + it.fileName();
    if (it.fileInfo().isDir()) paths += ListingOrder(it.filePath(), shown, ASkip);
    else if (!ASkip.contains(it.fileName())) paths << shown;
  }
  return paths;
}

QStringList PathsOf(const QList<TVideoFileInfo>& AFiles) {
  QStringList paths;
  for (const TVideoFileInfo& info : AFiles) paths << info.FullPath;
  return paths;
}

// One worker run: records what reaches the UI thread, in order, and checks on the way that
// every hand-over and the termination notice run on this thread.
class TScanRun {
 public:
  // Called after a record has been stored, with its 1-based number; may throw.
  std::function<void(const TVideoFileInfo&, int)> OnFile;
  // Called after a total has been stored, with the 1-based number of the call; may throw.
  std::function<void(qint32, int)> OnFinished;

  QList<TVideoFileInfo> Files;
  QList<qint32> Totals;
  int Notices = 0;
  bool FinishedAtNotice = false;
  bool OffUiThread = false;
  std::unique_ptr<TScanThread> Thread;

  void Create(const QString& ADir) {
    Thread = std::make_unique<TScanThread>(
        ADir,
        [this](const TVideoFileInfo& AInfo) {
          CheckUiThread();
          Files << AInfo;
          if (OnFile) OnFile(AInfo, int(Files.size()));
        },
        [this](qint32 ATotal) {
          CheckUiThread();
          Totals << ATotal;
          if (OnFinished) OnFinished(ATotal, int(Totals.size()));
        });
    Thread->SetOnTerminate([this] {
      CheckUiThread();
      ++Notices;
      FinishedAtNotice = Thread->isFinished();
      FLoop.quit();
    });
  }

  // Starts the created worker and runs this thread's event loop until it has finished.
  void Start() {
    QTimer::singleShot(120000, &FLoop, [this] { FLoop.quit(); });
    Thread->start();
    FLoop.exec();
    QVERIFY2(Thread->wait(QDeadlineTimer(120000)), "the worker did not end");
    QCOMPARE(Notices, 1);
    QVERIFY2(!FinishedAtNotice, "the worker counted as finished before its termination notice");
    QVERIFY2(!OffUiThread, "a hand-over ran off the UI thread");
  }

  void Run(const QString& ADir) {
    Create(ADir);
    Start();
  }

 private:
  void CheckUiThread() {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) OffUiThread = true;
  }

  QEventLoop FLoop;
};

}  // namespace

class TestScanThread : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void walkRejectsABadStart_data();
  void walkRejectsABadStart();
  void deliversInListingOrder();
  void factsOfAClip();
  void joinsPathsAsGiven_data();
  void joinsPathsAsGiven();
  void followsLinks();
  void skipsAFolderItCannotList();
  void undecodableNames();
  void skipsFoldersBeyondThePathLimit();
  void fileGoneAfterTheWalk();
  void stopAfterThreeOfTen();
  void onFileRaises();
  void onFinishedRaises_data();
  void onFinishedRaises();
  void stopBeforeStart();
  void nothingToHandOver_data();
  void nothingToHandOver();
  void deletedWhileRunning();
  void procedureProcessingEventsRunsOnce();
};

void TestScanThread::walkRejectsABadStart_data() {
  QTest::addColumn<QString>("folder");
  QTest::addColumn<QString>("kind");
  QTest::newRow("empty") << QString() << QString::fromLatin1(kEInOutArgument);
  QTest::newRow("nul") << QString::fromUtf8("/tmp\0x", 6) << QString::fromLatin1(kEInOutArgument);
  QTest::newRow("missing") << QStringLiteral("/nonexistent-vorrelin-folder")
                           << QString::fromLatin1(kEDirectoryNotFound);
  QTest::newRow("a file") << QStringLiteral("/etc/hostname") << QString::fromLatin1(kEDirectoryNotFound);
}

void TestScanThread::walkRejectsABadStart() {
  QFETCH(QString, folder);
  QFETCH(QString, kind);
  try {
    ListVideoFiles(folder);
    QFAIL("no error");
  } catch (const EError& e) {
    QCOMPARE(e.Kind(), kind);
  }
}

void TestScanThread::deliversInListingOrder() {
  QTemporaryDir tmp;
  const QString root = tmp.path();
  // Enough names in each folder that the file system's order is not the creation order.
  const QStringList names = {QStringLiteral("a.mp4"), QStringLiteral("z.mp4"), QStringLiteral("m.avi"),
                             QStringLiteral("c.MKV"), QStringLiteral(".hidden.wmv"),
                             QStringLiteral("x.MP4"), QStringLiteral("movie.part1.mkv"),
                             QStringLiteral(".mp4"), QStringLiteral("k.webm")};
  const QStringList skip = {QStringLiteral("notes.txt"), QStringLiteral("README"),
                            QStringLiteral("name."), QStringLiteral("clip.mp4.bak")};
  for (const QString& name : names + skip) WriteFile(root + QLatin1Char('/') + name);
  for (const QString& name : names) WriteFile(root + QStringLiteral("/sub/") + name);
  WriteFile(root + QStringLiteral("/sub/.hiddenfolder/h.flv"));
  WriteFile(root + QStringLiteral("/one/two/three/four/deep.ts"));
  WriteFile(root + QStringLiteral("/b sub/y.m2ts"));
  QDir().mkpath(root + QStringLiteral("/empty"));

  const QStringList expected = ListingOrder(root, root, skip);
  QCOMPARE(expected.size(), 2 * names.size() + 3);
  QCOMPARE(ListVideoFiles(root), expected);

  TScanRun run;
  run.Run(root);
  QCOMPARE(PathsOf(run.Files), expected);
  QCOMPARE(run.Totals, QList<qint32>{qint32(expected.size())});
  QVERIFY(expected.contains(root + QStringLiteral("/one/two/three/four/deep.ts")));

  for (const TVideoFileInfo& info : run.Files) {
    const QString name = QFileInfo(info.FullPath).fileName();
    if (name == QLatin1String(".mp4")) QCOMPARE(info.FileNameNoExt, QString());
    if (name == QLatin1String("movie.part1.mkv")) QCOMPARE(info.FileNameNoExt, QStringLiteral("movie.part1"));
    if (name == QLatin1String(".hidden.wmv")) QCOMPARE(info.FileNameNoExt, QStringLiteral(".hidden"));
    QCOMPARE(info.SizeBytes, qint64(10));
    QVERIFY(info.CreateTime > 0);
    QCOMPARE(info.DurationSec, 0);
  }
}

void TestScanThread::factsOfAClip() {
  // A committed clip: its complete record, express number and playing time included.
  QTemporaryDir tmp;
  QStringList clips;
  QDirIterator it(QStringLiteral(VORRELIN_TEST_DATA), {QStringLiteral("*.mp4")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) clips << it.next();
  if (clips.isEmpty()) QSKIP("no MP4 clip under tests/data");
  clips.sort();
  const QString clip = FileNamePart(clips.first());
  const QString copy = tmp.filePath(QStringLiteral("(12)AB123 ") + clip);
  QVERIFY(QFile::copy(clips.first(), copy));

  TScanRun run;
  run.Run(tmp.path());
  QCOMPARE(run.Files.size(), 1);
  const TVideoFileInfo& info = run.Files.first();
  QCOMPARE(info.FullPath, copy);
  QCOMPARE(info.FileNameNoExt, QFileInfo(copy).completeBaseName());
  QCOMPARE(info.ExpressNo, QStringLiteral("AB123 ") + QFileInfo(clip).completeBaseName());
  QCOMPARE(info.SizeBytes, QFileInfo(copy).size());
  QVERIFY(info.CreateTime > 0);
  QVERIFY2(info.DurationSec > 0, qPrintable(clip));
  QCOMPARE(run.Totals, QList<qint32>{1});
}

void TestScanThread::joinsPathsAsGiven_data() {
  QTest::addColumn<QString>("dir");       // below the temporary folder, which is the current one
  QTest::addColumn<QString>("expected");  // the path handed over
  QTest::newRow("trailing slash") << QStringLiteral("@/tree/") << QStringLiteral("@/tree/sub/v.mp4");
  QTest::newRow("double slash kept") << QStringLiteral("@//tree") << QStringLiteral("@//tree/sub/v.mp4");
  QTest::newRow("relative") << QStringLiteral("tree") << QStringLiteral("tree/sub/v.mp4");
  QTest::newRow("relative trailing slash") << QStringLiteral("tree/") << QStringLiteral("tree/sub/v.mp4");
  QTest::newRow("dot") << QStringLiteral("./tree/sub/..") << QStringLiteral("./tree/sub/../sub/v.mp4");
  QTest::newRow("current folder") << QStringLiteral(".") << QStringLiteral("./tree/sub/v.mp4");
}

void TestScanThread::joinsPathsAsGiven() {
  QFETCH(QString, dir);
  QFETCH(QString, expected);
  QTemporaryDir tmp;
  WriteFile(tmp.filePath(QStringLiteral("tree/sub/v.mp4")));
  const QString saved = QDir::currentPath();
  QVERIFY(QDir::setCurrent(tmp.path()));
  dir.replace(QLatin1Char('@'), tmp.path());
  expected.replace(QLatin1Char('@'), tmp.path());

  TScanRun run;
  run.Run(dir);
  QDir::setCurrent(saved);
  QCOMPARE(PathsOf(run.Files), QStringList{expected});
  QVERIFY(run.Files.first().SizeBytes > 0);  // the relative path reached the facts
}

void TestScanThread::followsLinks() {
  QTemporaryDir outside;
  WriteFile(outside.filePath(QStringLiteral("o.mp4")));
  QTemporaryDir tmp;
  const QString root = tmp.path();
  WriteFile(root + QStringLiteral("/real.mp4"), QByteArrayLiteral("12345"));
  Symlink(root + QStringLiteral("/real.mp4"), root + QStringLiteral("/filelink.mp4"));
  Symlink(outside.path(), root + QStringLiteral("/folderlink"));
  Symlink(root + QStringLiteral("/missing"), root + QStringLiteral("/broken.mp4"));
  Symlink(root + QStringLiteral("/missing"), root + QStringLiteral("/broken-folder"));
  QDir().mkpath(root + QStringLiteral("/sub"));
  Symlink(QStringLiteral(".."), root + QStringLiteral("/sub/up"));   // back to the start folder
  Symlink(QStringLiteral("."), root + QStringLiteral("/sub/self"));  // back to itself
  WriteFile(root + QStringLiteral("/sub/s.mkv"));
  // A FIFO never reaches the facts: reading it would wait for a writer.
  QCOMPARE(::mkfifo(QFile::encodeName(root + QStringLiteral("/pipe.mp4")).constData(), 0600), 0);

  TScanRun run;
  run.Run(root);
  QStringList paths = PathsOf(run.Files);
  paths.sort();
  QCOMPARE(paths, (QStringList{root + QStringLiteral("/broken.mp4"), root + QStringLiteral("/filelink.mp4"),
                               root + QStringLiteral("/folderlink/o.mp4"), root + QStringLiteral("/real.mp4"),
                               root + QStringLiteral("/sub/s.mkv")}));
  QCOMPARE(run.Totals, QList<qint32>{5});
  for (const TVideoFileInfo& info : run.Files) {
    if (info.FullPath.endsWith(QLatin1String("/filelink.mp4"))) QCOMPARE(info.SizeBytes, qint64(5));
    if (info.FullPath.endsWith(QLatin1String("/broken.mp4"))) {
      // The facts fail for a broken link: the reduced record.
      QCOMPARE(info.FileNameNoExt, QStringLiteral("broken"));
      QCOMPARE(info.CreateTime, 0.0);
      QCOMPARE(info.SizeBytes, qint64(0));
    }
  }
}

void TestScanThread::skipsAFolderItCannotList() {
  QTemporaryDir tmp;
  const QString root = tmp.path();
  WriteFile(root + QStringLiteral("/a.mp4"));
  WriteFile(root + QStringLiteral("/locked/hidden.mp4"));
  WriteFile(root + QStringLiteral("/open/b.mp4"));
  const QByteArray locked = QFile::encodeName(root + QStringLiteral("/locked"));
  QCOMPARE(::chmod(locked.constData(), 0), 0);
  {
    TWithoutDacOverride withoutOverride;
    DIR* probe = ::opendir(locked.constData());
    if (probe != nullptr) {
      ::closedir(probe);
      ::chmod(locked.constData(), 0700);
      QSKIP("this process can list a folder with mode 000 (root with the override it cannot drop)");
    }
    TScanRun run;
    run.Run(root);
    ::chmod(locked.constData(), 0700);
    QStringList paths = PathsOf(run.Files);
    paths.sort();
    QCOMPARE(paths, (QStringList{root + QStringLiteral("/a.mp4"), root + QStringLiteral("/open/b.mp4")}));
    QCOMPARE(run.Totals, QList<qint32>{2});
  }
}

void TestScanThread::undecodableNames() {
  // Names that are not UTF-8 cannot be held as text without losing their bytes, so the path
  // would name no file or another one: such files and folders are left out, the walk goes on.
  QTemporaryDir tmp;
  const QByteArray root = QFile::encodeName(tmp.path());
  QCOMPARE(::mkdir((root + "/bad\xfe").constData(), 0700), 0);
  for (const QByteArray& name :
       {QByteArray("/bad\xfe/in.mp4"), QByteArray("/\xff\xc3.mkv"), QByteArray("/good.mp4")}) {
    FILE* file = std::fopen((root + name).constData(), "w");
    QVERIFY(file != nullptr);
    std::fclose(file);
  }
  TScanRun run;
  run.Run(tmp.path());
  QCOMPARE(run.Files.size(), 1);
  QCOMPARE(run.Files.first().FullPath, tmp.path() + QStringLiteral("/good.mp4"));
  QCOMPARE(run.Totals, QList<qint32>{1});
}

void TestScanThread::skipsFoldersBeyondThePathLimit() {
  // A chain of folders whose paths outgrow PATH_MAX: the folders that the system could not open
  // by path contribute nothing, as a folder that cannot be listed.
  QTemporaryDir tmp;
  const QByteArray level(200, 'd');
  std::vector<int> chain{::open(QFile::encodeName(tmp.path()).constData(), O_RDONLY | O_DIRECTORY)};
  qsizetype bytes = QFile::encodeName(tmp.path()).size();
  QStringList reachable;
  QString path = tmp.path();
  while (bytes + 1 + level.size() + 7 < PATH_MAX + 400) {
    QCOMPARE(::mkdirat(chain.back(), level.constData(), 0700), 0);
    chain.push_back(::openat(chain.back(), level.constData(), O_RDONLY | O_DIRECTORY));
    QVERIFY(chain.back() >= 0);
    bytes += 1 + level.size();
    path += QLatin1Char('/') + QString::fromLatin1(level);
    ::close(::openat(chain.back(), "v.mkv", O_CREAT | O_WRONLY, 0600));
    if (bytes < PATH_MAX) reachable << path + QStringLiteral("/v.mkv");
  }
  QVERIFY(bytes >= PATH_MAX);
  const QStringList listed = ListVideoFiles(tmp.path());
  // Clean up from the deepest folder, which QTemporaryDir cannot reach by path.
  for (std::size_t i = chain.size() - 1; i > 0; --i) {
    ::unlinkat(chain[i], "v.mkv", 0);
    ::close(chain[i]);
    ::unlinkat(chain[i - 1], level.constData(), AT_REMOVEDIR);
  }
  ::close(chain.front());
  QCOMPARE(listed, reachable);
}

void TestScanThread::fileGoneAfterTheWalk() {
  // The first hand-over deletes the other file. That file's record is reduced, which also shows
  // that the worker waited in the hand-over instead of gathering the next facts meanwhile.
  QTemporaryDir tmp;
  WriteFile(tmp.filePath(QStringLiteral("(7)first.mp4")));
  WriteFile(tmp.filePath(QStringLiteral("(8)second.mp4")));
  TScanRun run;
  run.OnFile = [&](const TVideoFileInfo& AInfo, int ANumber) {
    if (ANumber != 1) return;
    QThread::msleep(50);
    const QString other = FileNamePart(AInfo.FullPath) == QLatin1String("(7)first.mp4")
                              ? tmp.filePath(QStringLiteral("(8)second.mp4"))
                              : tmp.filePath(QStringLiteral("(7)first.mp4"));
    QVERIFY(QFile::remove(other));
  };
  run.Run(tmp.path());
  QCOMPARE(run.Files.size(), 2);
  QVERIFY(run.Files[0].CreateTime > 0);
  QVERIFY(!run.Files[0].ExpressNo.isEmpty());
  const TVideoFileInfo& gone = run.Files[1];
  QVERIFY(gone.FullPath.startsWith(tmp.path() + QLatin1Char('/')));
  QCOMPARE(gone.FileNameNoExt, NameWithoutExt(gone.FullPath));
  QCOMPARE(gone.ExpressNo, QString());
  QCOMPARE(gone.SizeBytes, qint64(0));
  QCOMPARE(gone.CreateTime, 0.0);
  QCOMPARE(gone.DurationSec, 0);
  QCOMPARE(run.Totals, QList<qint32>{2});
}

void TestScanThread::stopAfterThreeOfTen() {
  QTemporaryDir tmp;
  WriteNumbered(tmp, 10);
  TScanRun run;
  run.OnFile = [&](const TVideoFileInfo&, int ANumber) {
    if (ANumber == 3) run.Thread->Terminate();
  };
  run.Run(tmp.path());
  QCOMPARE(run.Files.size(), 3);
  QCOMPARE(run.Totals, QList<qint32>{10});
  QVERIFY(!run.Thread->FatalException());
}

void TestScanThread::onFileRaises() {
  QTemporaryDir tmp;
  WriteNumbered(tmp, 4);
  TScanRun run;
  run.OnFile = [](const TVideoFileInfo&, int ANumber) {
    if (ANumber == 2) throw EError(QStringLiteral("EAbort"), QStringLiteral("list full"));
  };
  run.Run(tmp.path());
  QCOMPARE(run.Files.size(), 2);
  QCOMPARE(run.Totals, QList<qint32>{0});
  // The body ended with the error of the hand-over.
  QVERIFY(run.Thread->FatalException());
  try {
    std::rethrow_exception(run.Thread->FatalException());
  } catch (const EError& e) {
    QCOMPARE(e.Message(), QStringLiteral("list full"));
  }
}

void TestScanThread::onFinishedRaises_data() {
  QTest::addColumn<bool>("missing");
  QTest::addColumn<QList<qint32>>("totals");
  QTest::newRow("with the total") << false << QList<qint32>{2, 0};
  QTest::newRow("missing folder") << true << QList<qint32>{0, 0};
}

void TestScanThread::onFinishedRaises() {
  QFETCH(bool, missing);
  QFETCH(QList<qint32>, totals);
  QTemporaryDir tmp;
  WriteFile(tmp.filePath(QStringLiteral("a.mkv")));
  WriteFile(tmp.filePath(QStringLiteral("b.mkv")));
  TScanRun run;
  run.OnFinished = [](qint32, int) { throw std::runtime_error("end failed"); };
  run.Run(missing ? tmp.filePath(QStringLiteral("nothing")) : tmp.path());
  QCOMPARE(run.Totals, totals);
  QCOMPARE(run.Files.size(), missing ? 0 : 2);
  QVERIFY(run.Thread->FatalException());
}

void TestScanThread::stopBeforeStart() {
  QTemporaryDir tmp;
  WriteFile(tmp.filePath(QStringLiteral("a.mkv")));
  TScanRun run;
  run.Create(tmp.path());
  run.Thread->Terminate();
  run.Start();
  QVERIFY(run.Files.isEmpty());
  QVERIFY(run.Totals.isEmpty());
  QCOMPARE(run.Notices, 1);
}

void TestScanThread::nothingToHandOver_data() {
  QTest::addColumn<QString>("setup");
  QTest::newRow("empty folder") << QStringLiteral("empty");
  QTest::newRow("no video files") << QStringLiteral("other");
  QTest::newRow("folder removed before the run") << QStringLiteral("removed");
  QTest::newRow("empty path") << QStringLiteral("path");
  QTest::newRow("a file, not a folder") << QStringLiteral("file");
}

void TestScanThread::nothingToHandOver() {
  QFETCH(QString, setup);
  QTemporaryDir tmp;
  QString dir = tmp.filePath(QStringLiteral("scan"));
  QDir().mkpath(dir);
  if (setup == QLatin1String("other")) {
    WriteFile(dir + QStringLiteral("/notes.txt"));
    WriteFile(dir + QStringLiteral("/sub/README"));
  }
  if (setup == QLatin1String("path")) dir.clear();
  if (setup == QLatin1String("file")) {
    WriteFile(tmp.filePath(QStringLiteral("clip.mp4")));
    dir = tmp.filePath(QStringLiteral("clip.mp4"));
  }
  TScanRun run;
  run.Create(dir);
  if (setup == QLatin1String("removed")) {
    WriteFile(dir + QStringLiteral("/a.mp4"));
    QVERIFY(QDir(dir).removeRecursively());
  }
  run.Start();
  QVERIFY(run.Files.isEmpty());
  QCOMPARE(run.Totals, QList<qint32>{0});
  QVERIFY(!run.Thread->FatalException());
}

void TestScanThread::deletedWhileRunning() {
  // The owner frees a worker that is still running, outside its event loop and while the worker
  // waits in a hand-over: the worker stops before its next file and the wait runs its hand-overs,
  // so nothing deadlocks.
  // The UI thread may serve a short burst of hand-overs before its event loop sees the quit, so
  // the tree is far larger than one burst.
  constexpr int kCount = 3000;
  QTemporaryDir tmp;
  WriteNumbered(tmp, kCount);
  TScanRun run;
  QEventLoop firstFile;
  run.OnFile = [&](const TVideoFileInfo&, int ANumber) {
    if (ANumber == 1) firstFile.quit();
  };
  run.Create(tmp.path());
  run.Thread->start();
  firstFile.exec();
  run.Thread.reset();
  QVERIFY2(run.Files.size() < kCount, qPrintable(QString::number(run.Files.size())));
  QCOMPARE(run.Totals, QList<qint32>{kCount});
  QCOMPARE(run.Notices, 0);  // no notice into an owner that is freeing the worker
}

void TestScanThread::procedureProcessingEventsRunsOnce() {
  // A procedure that processes events (the window logs, and the update run runs inside the
  // end-of-scan hand-over) must not see its own hand-over, or any other, run a second time.
  QTemporaryDir tmp;
  WriteNumbered(tmp, 50);
  TScanRun run;
  int depth = 0;
  int nested = 0;
  run.OnFile = [&](const TVideoFileInfo&, int) {
    nested = std::max(nested, ++depth);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    --depth;
  };
  run.OnFinished = [&](qint32, int) {
    nested = std::max(nested, ++depth);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    --depth;
  };
  run.Run(tmp.path());
  QCOMPARE(nested, 1);
  QCOMPARE(run.Files.size(), 50);
  QStringList paths;
  for (const TVideoFileInfo& info : run.Files) paths << info.FullPath;
  QCOMPARE(QSet<QString>(paths.begin(), paths.end()).size(), 50);
  QCOMPARE(run.Totals, QList<qint32>{50});
}

QTEST_GUILESS_MAIN(TestScanThread)
#include "test_scanthread.moc"
